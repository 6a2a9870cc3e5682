// The program-file reader: any bytes as the content of a user preset file, through the framework's
// reader (header, name, "FPCh" chunk or "FxCk" value list) into the plug-in's state reader and the
// preset slot it updates. Every parameter stays within its range; nothing else may go wrong.
// One instance serves every input (creating one per input would leave the fuzzer a few inputs a
// second); each input starts from the defaults in every parameter and in the current slot.
// Seeds: tests/fuzz/corpus/fuzz_program_file (the user preset fixtures and cut ones).
#include <cstddef>
#include <cstdint>
#include <span>

#include "plugin/create_instance.h"
#include "plugin/tavrik_corvel.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

TavrikCorvel& Plugin() {
  static TavrikCorvel* plugin = [] {
    TavrikCorvel* p = CreatePluginInstance(tc::fw::InstanceInfo{});
    p->HostInitialise();
    return p;
  }();
  return *plugin;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tc::fuzz::UseScratchUserFolder();
  Plugin();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TavrikCorvel& plugin = Plugin();
  plugin.DefaultParamValues();
  plugin.RunParameterChangePass(tc::fw::kReset);
  plugin.ModifyCurrentPreset("Empty");

  plugin.LoadProgramFromBytes(std::span<const std::uint8_t>(data, size));
  tc::fuzz::CheckParameters(plugin);
  // The slot the load updated, recalled again as the page's preset menu would.
  plugin.RestorePreset(plugin.GetCurrentPresetIdx());
  tc::fuzz::CheckParameters(plugin);
  return 0;
}
