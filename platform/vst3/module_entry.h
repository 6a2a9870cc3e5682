#pragma once
// What a module's entry file provides, and what it builds its class's create function from. The
// module's exports (module_exports.cpp, compiled into every module by tc_add_vst3_bundle) are
// GetPluginFactory over kThisModule and the module hooks: ModuleEntry and ModuleExit on Linux,
// InitDll and ExitDll on Windows. An entry file defines
//
//   const tc::vst3::ModuleDescription tc::vst3::kThisModule{...};
//
// whose create function returns MakeSingleComponentEffect(new plug-in).

#include "platform/framework/plugin_base.h"
#include "platform/vst3/interfaces/funknown.h"
#include "platform/vst3/plugin_factory.h"

namespace tc::vst3 {

// The module's one class and its factory's information; defined by the module's entry file.
extern const ModuleDescription kThisModule;

// Starts the new plug-in's timer and presents it as a single-component effect; returns its
// IAudioProcessor (one reference, for the factory). Takes ownership of `plugin`, which is
// destroyed (timer stopped first) when anything here throws.
FUnknown* MakeSingleComponentEffect(fw::PluginBase* plugin);

}  // namespace tc::vst3
