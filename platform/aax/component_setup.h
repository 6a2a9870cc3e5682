#pragma once
// The setup record of one processing component: what a description tells the host about a
// channel configuration. Starts from the defaults below; the plug-in fills in its values.

#include <string>

#include "platform/aax/aax_types.h"

struct AAX_ComponentSetup {
  AAX_EStemFormat mInputStemFormat = AAX_eStemFormat_Mono;
  AAX_EStemFormat mOutputStemFormat = AAX_eStemFormat_Mono;
  int mNumAuxOutputStems = 0;
  AAX_EStemFormat mHybridInputStemFormat = AAX_eStemFormat_None;
  AAX_EStemFormat mHybridOutputStemFormat = AAX_eStemFormat_None;
  AAX_CTypeID mManufacturerID = 0;
  AAX_CTypeID mProductID = 0;
  AAX_CTypeID mPluginID = 0;      // native type ID
  AAX_CTypeID mAudiosuiteID = 0;  // AudioSuite type ID
  bool mCanBypass = true;
  bool mNeedsTransport = false;
  std::string mTransportNodeName = "Transport";
  bool mNeedsGlobalMIDI = false;
  bool mNeedsInputMIDI = false;
  bool mNeedsOutputMIDI = false;
  int mNumAdditionalInputMIDINodes = 0;
  int mNumMeters = 0;
  bool mHasSideChainInput = false;
  int mLatency = 0;
};
