#pragma once
// Names shared by the plug-in class, its tests and the editor page: parameter indices, the
// choices some parameters take, the page's message tags, and fixed sizes.

#include <cstdint>

#include "dsp/band_types.h"
#include "platform/framework/config.h"

// The four-character codes of the plug-in and of its maker (the VST3 class ID, the configuration,
// program files, the AAX description).
inline constexpr std::uint32_t kPluginCode = tc::fw::FourCC("kP3x");
inline constexpr std::uint32_t kManufacturerCode = tc::fw::FourCC("Tvrk");

inline constexpr int kParamCount = 51;
inline constexpr int kBandCount = 4;
inline constexpr int kBandParamCount = 10;  // parameters per band block
inline constexpr int kFactoryPresetCount = 8;

// Length of each band buffer channel; a host block is processed in slices no longer than this.
inline constexpr int kBandBufferFrames = 65536;

// Host parameter index (also the VST3 parameter ID). Band fields are offsets within a band's
// block: band b's field f is at kBandParamCount * b + f.
enum ParamIndex : int {
  kBandSource = 0,
  kBandBypass = 1,
  kBandSolo = 2,
  kBandAttack = 3,
  kBandRelease = 4,
  kBandThreshold = 5,
  kBandRatio = 6,
  kBandKnee = 7,
  kBandExpand = 8,
  kBandGain = 9,
  kInputLevel = 40,
  kOutputLevel = 41,
  kLinkIO = 42,
  kBypass = 43,
  kLowCrossFreq = 44,
  kMidCrossFreq = 45,
  kHighCrossFreq = 46,
  kAutoAttackRelease = 47,
  kAutoRatio = 48,
  kAutoThreshold = 49,
  kOversampling = 50,
};

constexpr int BandParam(int band, int field) { return kBandParamCount * band + field; }

enum OversamplingChoice : int {
  kOversamplingNone = 0,
  kOversampling2X = 1,
  kOversampling4X = 2,
  kOversamplingAuto = 3,
};

// The editor's colour mode, stored in "preferences.json" under "dark".
enum UIMode : int {
  kUIModeAuto = 0,
  kUIModeLight = 1,
  kUIModeDark = 2,
};

// Arbitrary-message tags of the page protocol (kMsgTagParamConfig, -1, is the framework's).
enum MsgTag : int {
  kMsgTagPlugInfo = -2,
  kMsgTagResizeEditor = -99,
  kMsgTagBandCurveLow = 90,
  kMsgTagBandCurveLowMid = 91,
  kMsgTagBandCurveHighMid = 92,
  kMsgTagBandCurveHigh = 93,
  kMsgTagEqCurve = 94,
  kMsgTagLoadFactoryPreset = 100,
  kMsgTagLoadUserPreset = 101,
  kMsgTagSaveUserPreset = 102,
  kMsgTagUserPresetList = 200,
  kMsgTagPreferences = 999,
};
