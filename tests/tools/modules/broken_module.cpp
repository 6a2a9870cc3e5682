// Modules that break the Linux VST3 module contract, one way each, chosen by a compile definition:
//   TC_BROKEN_NO_FACTORY    exports ModuleEntry and ModuleExit but no GetPluginFactory
//   TC_BROKEN_NO_ENTRY      exports GetPluginFactory and ModuleExit but no ModuleEntry
//   TC_BROKEN_ENTRY_FAILS   ModuleEntry returns false
//   TC_BROKEN_NULL_FACTORY  GetPluginFactory returns no factory
// On Windows the hooks are InitDll and ExitDll (which a module may leave out).

#include "platform/vst3/interfaces/plugin_factory.h"

#if defined(_WIN32)
#define TC_EXPORT extern "C" __declspec(dllexport)
#define TC_MODULE_ENTRY InitDll()
#define TC_MODULE_EXIT ExitDll()
#else
#define TC_EXPORT extern "C" __attribute__((visibility("default")))
#define TC_MODULE_ENTRY ModuleEntry(void*)
#define TC_MODULE_EXIT ModuleExit()
#endif

#ifndef TC_BROKEN_NO_ENTRY
TC_EXPORT bool TC_MODULE_ENTRY {
#ifdef TC_BROKEN_ENTRY_FAILS
  return false;
#else
  return true;
#endif
}
#endif

TC_EXPORT bool TC_MODULE_EXIT { return true; }

#ifndef TC_BROKEN_NO_FACTORY
TC_EXPORT tc::vst3::IPluginFactory* GetPluginFactory() { return nullptr; }
#endif
