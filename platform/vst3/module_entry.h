#pragma once
// What a module's entry file builds its three exports and its class's create function from:
//
//   extern "C" TC_VST3_EXPORT IPluginFactory* GetPluginFactory() { return AcquirePluginFactory(kModule); }
//   extern "C" TC_VST3_EXPORT bool ModuleEntry(void* handle) { return EnterModule(handle); }
//   extern "C" TC_VST3_EXPORT bool ModuleExit() { return ExitModule(); }
//
// with kModule a ModuleDescription (plugin_factory.h) whose create function returns
// MakeSingleComponentEffect(new plug-in).

#include "platform/framework/plugin_base.h"
#include "platform/vst3/interfaces/funknown.h"

// Marks the module's exported entry points (the build also limits exports to these names).
#define TC_VST3_EXPORT __attribute__((visibility("default")))

namespace tc::vst3 {

// Starts the new plug-in's timer and presents it as a single-component effect; returns its
// IAudioProcessor (one reference, for the factory). Takes ownership of `plugin`, which is
// destroyed (timer stopped first) when anything here throws.
FUnknown* MakeSingleComponentEffect(fw::PluginBase* plugin);

// ModuleEntry and ModuleExit of Linux: the host calls them around the module's use, each possibly
// more than once. Nothing needs setting up; ExitModule refuses an exit without an entry.
bool EnterModule(void* sharedLibraryHandle);
bool ExitModule();

}  // namespace tc::vst3
