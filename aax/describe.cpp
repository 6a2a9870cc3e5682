/*
 * Registers the plug-in with an AAX host. DescribeAAXEffect gets a descriptor from the host's
 * collection and adds names and a category. It turns each parsed channel configuration into a
 * component setup through DescribeAAXComponent, then adds the two creation callbacks before adding
 * the effect. Errors from descriptor calls are ORed into one result, so any failure leaves it
 * nonzero. CreateAAXEffectParameters is the callback that wraps a new plug-in instance for the
 * host.
 */
#include "aax/describe.h"

#include <string>
#include <string_view>
#include <vector>

#include "platform/aax/plugin_effect.h"
#include "plugin/create_instance.h"
#include "plugin/tavrik_corvel.h"

namespace {

// Type IDs by channel configuration (mono, stereo).
constexpr AAX_CTypeID kNativeTypeIds[] = {AAX_FourCC("IEF1"), AAX_FourCC("IEF2")};
// Entry i of both arrays goes with parsed channel configuration i, so at most two components are
// described.
constexpr AAX_CTypeID kAudioSuiteTypeIds[] = {AAX_FourCC("IEA1"), AAX_FourCC("IEA2")};

// Wraps CreateAAXEffectParameters in a function returning void*, the form passed to AddProcPtr
// below.
void* CreateEffectParametersProc() { return CreateAAXEffectParameters(); }

}  // namespace

void DescribeAAXComponent(const tc::fw::ChannelConfig& config, AAX_CTypeID nativeTypeId, AAX_CTypeID audioSuiteTypeId,
                          AAX_ComponentSetup& setup) {
  // Only the first bus sets the main stem format; an empty bus list gives a channel count of 0.
  const int inputChannels = config.inputBuses.empty() ? 0 : config.inputBuses.front();
  const int outputChannels = config.outputBuses.empty() ? 0 : config.outputBuses.front();
  setup.mInputStemFormat = StemFormatForChannelCount(inputChannels);
  setup.mOutputStemFormat = StemFormatForChannelCount(outputChannels);
  // Buses after the first count as auxiliary outputs: output buses {2, 2, 2} give two aux stems.
  setup.mNumAuxOutputStems = config.outputBuses.empty() ? 0 : static_cast<int>(config.outputBuses.size()) - 1;
  setup.mHybridInputStemFormat = AAX_eStemFormat_None;
  setup.mHybridOutputStemFormat = AAX_eStemFormat_None;
  setup.mManufacturerID = kManufacturerCode;
  setup.mProductID = kPluginCode;
  setup.mPluginID = nativeTypeId;
  setup.mAudiosuiteID = audioSuiteTypeId;
  setup.mCanBypass = true;
  setup.mNeedsTransport = true;
  setup.mNeedsGlobalMIDI = false;
  setup.mNeedsInputMIDI = false;
  setup.mNeedsOutputMIDI = false;
  setup.mNumAdditionalInputMIDINodes = 0;
  setup.mNumMeters = 0;
  setup.mHasSideChainInput = false;
  setup.mLatency = 0;
}

AAX_Result DescribeAAXEffect(AAX_ICollection* collection) {
  if (collection == nullptr) return AAX_ERROR_NULL_OBJECT;
  AAX_IEffectDescriptor* descriptor = collection->NewDescriptor();
  if (descriptor == nullptr) return AAX_ERROR_NULL_OBJECT;

  const tc::fw::Config config = MakeTavrikCorvelConfig();
  AAX_Result err = AAX_SUCCESS;

  // One name per line of the plug-in name; an empty line ends the list.
  std::string_view names = config.pluginName;
  // Splits on newlines: "A\nB" adds A then B, and "A\n\nB" stops after A. Only AddName's result
  // counts toward err.
  while (!names.empty()) {
    const std::size_t end = names.find('\n');
    const std::string line(names.substr(0, end));
    if (line.empty()) break;
    err |= descriptor->AddName(line.c_str());
    collection->AddPackageName(line.c_str());
    if (end == std::string_view::npos) break;
    names.remove_prefix(end + 1);
  }

  err |= descriptor->AddCategory(kAAXCategory);

  const std::vector<tc::fw::ChannelConfig> configs = tc::fw::ParseChannelIO(config.channelIOStr);
  constexpr std::size_t kTypeIdCount = std::size(kNativeTypeIds);
  // Configurations past the end of the type-ID arrays are left out.
  for (std::size_t i = 0; i < configs.size() && i < kTypeIdCount; ++i) {
    AAX_ComponentSetup setup;
    DescribeAAXComponent(configs[i], kNativeTypeIds[i], kAudioSuiteTypeIds[i], setup);
    err |= descriptor->AddProcessingComponent(setup);
    TC_AAX_ASSERT_SUCCESS(err);
  }

  err |= descriptor->AddProcPtr(&CreateEffectParametersProc, kAAX_ProcPtrID_Create_EffectParameters);
  err |= descriptor->AddProcPtr(&tc::aax::CreateEffectGUI, kAAX_ProcPtrID_Create_EffectGUI);

  // The effect is added only when every earlier call succeeded; the manufacturer name and version
  // below are set either way.
  if (err == AAX_SUCCESS) {
    err = collection->AddEffect(kAAXEffectId, descriptor);
    TC_AAX_ASSERT_SUCCESS(err);
  } else {
    TC_AAX_ASSERT_SUCCESS(err);
  }

  collection->SetManufacturerName(kAAXManufacturerName);
  // The package version is the configured version, packed the same way (0x10003 for 1.0.3).
  collection->SetPackageVersion(static_cast<std::uint32_t>(config.vendorVersion));
  return err;
}

AAX_CEffectParameters* CreateAAXEffectParameters() {
  return new tc::aax::AAXPluginEffect(CreatePluginInstance(tc::fw::InstanceInfo{}));
}
