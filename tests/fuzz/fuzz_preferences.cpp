// "preferences.json": any bytes as the file's content, read as an instance reads it at start-up,
// and the mode read written back as the page's choice would write it. Whatever the file holds,
// the mode written reads back; nothing else may go wrong. One instance serves every input.
// Seeds: tests/fuzz/corpus/fuzz_preferences.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "plugin/create_instance.h"
#include "plugin/tavrik_corvel.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

TavrikCorvel& Plugin() {
  static TavrikCorvel* plugin = CreatePluginInstance(tc::fw::InstanceInfo{});
  return *plugin;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::filesystem::create_directories(tc::fuzz::UseScratchUserFolder());
  Plugin();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream file(tc::fuzz::UseScratchUserFolder() + "/preferences.json", std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  TavrikCorvel& plugin = Plugin();
  const int mode = plugin.ReadPreferences();
  plugin.WritePreferences(mode);
  if (plugin.ReadPreferences() != mode) tc::fuzz::Fail("the written mode does not read back");
  return 0;
}
