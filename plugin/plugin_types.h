#pragma once
// Names shared by the plug-in class, its tests and the editor page: the identifying codes, the
// band layout and parameter indices, the choices some parameters take, the page's message tags,
// and fixed sizes. The page's scripts repeat some of these numbers; page.constants
// (tests/page/constants.test.mjs) holds them to the values here.

#include <cstdint>
#include <string_view>

#include "dsp/band_types.h"
#include "platform/framework/config.h"

// The four-character codes of the plug-in and of its maker (the VST3 class ID, the configuration,
// program files, the AAX description).
inline constexpr std::uint32_t kPluginCode = tc::fw::FourCC("kP3x");
inline constexpr std::uint32_t kManufacturerCode = tc::fw::FourCC("Tvrk");

inline constexpr int kBandCount = 4;
inline constexpr int kBandParamCount = 10;  // parameters per band block
inline constexpr int kFactoryPresetCount = 8;
// Channels of the widest configuration ("1-1 2-2": mono or stereo).
inline constexpr int kMaxChannelCount = 2;

// User presets are program files with this ending in the user preset folder.
inline constexpr std::string_view kPresetExtension = ".fxp";

// Length of each band buffer channel; a host block is processed in slices no longer than this.
inline constexpr int kBandBufferFrames = 65536;

// Each band's crossover (which isolates it for its detector and its solo) and dynamic shelf
// (which applies its gain to the full-band signal): their filter types and orders.
inline constexpr FilterType kCrossoverTypes[kBandCount] = {kButterworthLowPass, kButterworthBandPass,
                                                           kButterworthBandPass, kButterworthHighPass};
inline constexpr FilterType kShelfTypes[kBandCount] = {kButterworthLowShelf, kButterworthBandShelf,
                                                       kButterworthBandShelf, kButterworthHighShelf};
inline constexpr int kCrossoverOrder = 4;
inline constexpr int kShelfOrder = 2;

// Where a band's crossover and shelf sit, for the crossover frequencies low, mid and high (Hz):
// the lowest band's corner at low, the highest's at high; a middle band at the arithmetic centre
// between its two crossovers (truncated to whole hertz), with the width over the exact centre as
// its Q (the band designs take their width as frequency x Q in hertz).
struct BandPlace {
  int frequency = 0;
  double q = 0.0;
  bool hasQ = false;
};
inline BandPlace PlaceOfBand(int band, double low, double mid, double high) {
  if (band == 0) return {static_cast<int>(low), 0.0, false};
  if (band == kBandCount - 1) return {static_cast<int>(high), 0.0, false};
  const double lo = band == 1 ? low : mid;
  const double hi = band == 1 ? mid : high;
  const double width = hi - lo;
  const double centre = lo + width * 0.5;
  return {static_cast<int>(centre), width / centre, true};
}

// Host parameter index (also the VST3 parameter ID). Band fields are offsets within a band's
// block: band b's field f is at kBandParamCount * b + f. The global parameters follow the last
// band's block.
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
  kInputLevel = kBandCount * kBandParamCount,
  kOutputLevel,
  kLinkIO,
  kBypass,
  kLowCrossFreq,
  kMidCrossFreq,
  kHighCrossFreq,
  kAutoAttackRelease,
  kAutoRatio,
  kAutoThreshold,
  kOversampling,
};
inline constexpr int kParamCount = kOversampling + 1;

constexpr int BandParam(int band, int field) { return kBandParamCount * band + field; }

// The indices hosts, saved states and the page know the parameters by.
static_assert(kBandGain + 1 == kBandParamCount, "a band's block holds its ten fields");
static_assert(kInputLevel == 40 && kOversampling == 50 && kParamCount == 51);
// Three crossovers (low, mid, high) split the spectrum into four bands: the filter types of the
// constructor and the crossover settings of OnParameterChange are written for them.
static_assert(kBandCount == 4);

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

// Arbitrary-message tags of the page protocol (kMsgTagParamConfig, -1, is the framework's). The
// band curves take one tag per band from the lowest band up; the shelves' curve follows them.
enum MsgTag : int {
  kMsgTagPlugInfo = -2,
  kMsgTagResizeEditor = -99,
  kMsgTagBandCurveLow = 90,
  kMsgTagBandCurveLowMid,
  kMsgTagBandCurveHighMid,
  kMsgTagBandCurveHigh,
  kMsgTagEqCurve,
  kMsgTagLoadFactoryPreset = 100,
  kMsgTagLoadUserPreset = 101,
  kMsgTagSaveUserPreset = 102,
  kMsgTagUserPresetList = 200,
  kMsgTagPreferences = 999,
};

// The curves OnPeriodicTick sends: one per band, then the shelves' combined curve.
inline constexpr int kCurveCount = kBandCount + 1;
// The tag of curve k: band k's for k below kBandCount, the shelves' for k = kBandCount.
constexpr int CurveTag(int curve) { return kMsgTagBandCurveLow + curve; }

static_assert(CurveTag(kBandCount - 1) == kMsgTagBandCurveHigh && CurveTag(kBandCount) == kMsgTagEqCurve);
static_assert(kMsgTagBandCurveLow == 90 && kMsgTagEqCurve == 94, "the page knows the curves by these tags");
