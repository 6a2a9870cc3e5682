// The VST3 module's entry: GetPluginFactory with the registration of TavrikCorvel, its create
// function, and the Linux module hooks. The module exports these three names and nothing else.

#include "platform/framework/config.h"
#include "platform/vst3/interfaces/audio_processor.h"
#include "platform/vst3/module_entry.h"
#include "platform/vst3/plugin_factory.h"
#include "plugin/create_instance.h"
#include "plugin/tavrik_corvel.h"

namespace {

using namespace tc::vst3;

// The class factory's create function: one TavrikCorvel (made, and its timer started, by
// CreatePluginInstance) as a single-component effect; the factory then asks it for the
// interface the host wants. The context is not used.
FUnknown* CreateVST3Instance(void* /*context*/) {
    return MakeSingleComponentEffect(CreatePluginInstance(tc::fw::InstanceInfo{}));
}

// The class ID: the words 0xF2AEE70D and 0x00DE4F4E, then the maker's and the plug-in's codes
// ("Tvrk", "kP3x"), laid out as VST3 lays out class IDs on this platform (on Linux each word most
// significant byte first).
constexpr TuidBytes kClassId =
    makeTuid(0xF2AEE70D, 0x00DE4F4E, tc::fw::FourCC("Tvrk"), tc::fw::FourCC("kP3x"));

const ModuleDescription kModule{
    .vendor = "Tavrik",
    .url = "https://www.tavrik.audio",
    .email = "support@tavrik.audio",
    .factoryFlags = PFactoryInfo::kUnicode,
    .classId = kClassId,
    .cardinality = PClassInfo::kManyInstances,
    .category = kVstAudioEffectClass,
    .name = "TavrikCorvel",
    .classFlags = kSimpleModeSupported,
    .subCategories = PlugType::kFxDynamics,
    .classVendor = "",
    .version = "1.0.4",
    .sdkVersion = kVstVersionString,
    .create = &CreateVST3Instance,
};

}  // namespace

extern "C" {

TC_VST3_EXPORT IPluginFactory* GetPluginFactory() { return AcquirePluginFactory(kModule); }
TC_VST3_EXPORT bool ModuleEntry(void* sharedLibraryHandle) { return EnterModule(sharedLibraryHandle); }
TC_VST3_EXPORT bool ModuleExit() { return ExitModule(); }

}  // extern "C"
