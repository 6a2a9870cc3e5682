// The exports of every VST3 module built with tc_add_vst3_bundle: GetPluginFactory with the class
// of the module's entry file (kThisModule), and the module hooks (Linux: ModuleEntry, ModuleExit;
// Windows: InitDll, ExitDll). A module exports these three names and nothing else.

#include <atomic>

#include "platform/vst3/module_entry.h"
#include "platform/vst3/plugin_factory.h"

// Marks the module's exported entry points. On Linux the build also limits exports to these
// names; on Windows a DLL that marks any export exports those alone.
#if defined(_WIN32)
#define TC_VST3_EXPORT __declspec(dllexport)
#else
#define TC_VST3_EXPORT __attribute__((visibility("default")))
#endif

namespace {

// The host calls the module hooks around the module's use, each possibly more than once. Nothing
// needs setting up; an exit without an entry is refused.
std::atomic<int> gModuleEntries{0};

bool EnterModule() {
  ++gModuleEntries;
  return true;
}

bool ExitModule() {
  int entries = gModuleEntries.load();
  while (entries > 0) {
    if (gModuleEntries.compare_exchange_weak(entries, entries - 1)) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" {

TC_VST3_EXPORT tc::vst3::IPluginFactory* GetPluginFactory() {
  return tc::vst3::AcquirePluginFactory(tc::vst3::kThisModule);
}
#if defined(_WIN32)
TC_VST3_EXPORT bool InitDll() { return EnterModule(); }
TC_VST3_EXPORT bool ExitDll() { return ExitModule(); }
#else
TC_VST3_EXPORT bool ModuleEntry(void* /*sharedLibraryHandle*/) { return EnterModule(); }
TC_VST3_EXPORT bool ModuleExit() { return ExitModule(); }
#endif

}  // extern "C"
