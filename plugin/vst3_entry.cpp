// The VST3 module's entry: the registration of TavrikCorvel and its create function. The module's
// exports (GetPluginFactory and the module hooks) are platform/vst3/module_exports.cpp's.

#include "platform/framework/config.h"
#include "platform/vst3/interfaces/audio_processor.h"
#include "platform/vst3/module_entry.h"
#include "plugin/create_instance.h"
#include "plugin/tavrik_corvel.h"
#include "product_info.h"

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
// significant byte first; on Windows as a COM GUID: 0D E7 AE F2 DE 00 4E 4F, then the two codes).
constexpr TuidBytes kClassId = makeTuid(0xF2AEE70D, 0x00DE4F4E, kManufacturerCode, kPluginCode);
}  // namespace

namespace tc::vst3 {

const ModuleDescription kThisModule{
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
    .version = TC_VERSION_TEXT,
    .sdkVersion = kVstVersionString,
    .create = &CreateVST3Instance,
};

}  // namespace tc::vst3
