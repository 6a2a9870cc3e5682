// TcTestEffect.vst3: the adapter's test plug-in built as a module the way the real one is (same
// factory, exports and bundle layout), for the tests that load it with dlopen.

#include "platform/framework/config.h"
#include "platform/vst3/interfaces/audio_processor.h"
#include "platform/vst3/module_entry.h"
#include "tests/vst3/test_effect.h"

namespace {

using namespace tc::vst3;

FUnknown* CreateTestEffect(void* /*context*/) { return MakeSingleComponentEffect(new testing::TestEffect()); }
}  // namespace

namespace tc::vst3 {

const ModuleDescription kThisModule{
    .vendor = "Tavrik",
    .url = "https://tavrik.example/test",
    .email = "test@tavrik.example",
    .factoryFlags = PFactoryInfo::kUnicode,
    .classId = makeTuid(0x54634566, 0x66656374, tc::fw::FourCC("Tvrk"), tc::fw::FourCC("tEff")),
    .cardinality = PClassInfo::kManyInstances,
    .category = kVstAudioEffectClass,
    .name = "TcTestEffect",
    .classFlags = kSimpleModeSupported,
    .subCategories = PlugType::kFx,
    .classVendor = "",
    .version = "1.0.4",
    .sdkVersion = kVstVersionString,
    .create = &CreateTestEffect,
};

}  // namespace tc::vst3
