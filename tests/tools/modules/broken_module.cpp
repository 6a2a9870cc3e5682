// Modules that break the Linux VST3 module contract, one way each, chosen by a compile definition:
//   TC_BROKEN_NO_FACTORY    exports ModuleEntry and ModuleExit but no GetPluginFactory
//   TC_BROKEN_NO_ENTRY      exports GetPluginFactory and ModuleExit but no ModuleEntry
//   TC_BROKEN_ENTRY_FAILS   ModuleEntry returns false
//   TC_BROKEN_NULL_FACTORY  GetPluginFactory returns no factory

#include "platform/vst3/interfaces/plugin_factory.h"

#define TC_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef TC_BROKEN_NO_ENTRY
TC_EXPORT bool ModuleEntry(void*) {
#ifdef TC_BROKEN_ENTRY_FAILS
    return false;
#else
    return true;
#endif
}
#endif

TC_EXPORT bool ModuleExit() { return true; }

#ifndef TC_BROKEN_NO_FACTORY
TC_EXPORT tc::vst3::IPluginFactory* GetPluginFactory() { return nullptr; }
#endif
