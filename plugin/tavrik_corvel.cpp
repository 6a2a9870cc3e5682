// Construction and destruction of the plug-in object: the configuration record, the 51
// parameters, the per-band processing objects and the factory presets.
#include "plugin/tavrik_corvel.h"

#include <cstdio>
#include <string>

#include "plugin/editor_bridge.h"
#include "product_info.h"

using tc::fw::Param;

void EqBandDeleter::operator()(eqBand* band) const noexcept {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
  delete band;
#pragma GCC diagnostic pop
}

// The deliverable's version (product_info.h: the VST3 build's, or the AAX build's 1.0.3).
constexpr int kVendorVersion = tc::fw::PackVersion(TC_VERSION_MAJOR, TC_VERSION_MINOR, TC_VERSION_PATCH);
#if TC_AAX_BUILD
// The AAX deliverable has a narrower range of editor sizes.
constexpr int kEditorMinWidth = 540, kEditorMinHeight = 360, kEditorMaxWidth = 2160, kEditorMaxHeight = 1440;
#else
// Outside the AAX build, the smallest editor is a third of the 1080 x 720 default (360 x 240) and
// the largest is three times it (3240 x 2160).
constexpr int kEditorMinWidth = 360, kEditorMinHeight = 240, kEditorMaxWidth = 3240, kEditorMaxHeight = 2160;
#endif

// With plugDoesChunks on, the host saves and restores state through WriteStateChunk and
// ReadStateChunk. The latency starts at 0, and ResetProcessing later sets it from the oversampler.
tc::fw::Config MakeTavrikCorvelConfig() {
  return tc::fw::Config{.nParams = kParamCount,
                        .nPresets = kFactoryPresetCount,
                        .channelIOStr = "1-1 2-2",
                        .pluginName = "TavrikCorvel",
                        .productName = "TavrikCorvel",
                        .mfrName = "Tavrik",
                        .vendorVersion = kVendorVersion,
                        .uniqueID = kPluginCode,
                        .mfrID = kManufacturerCode,
                        .latency = 0,
                        .plugDoesMidiIn = false,
                        .plugDoesMidiOut = false,
                        .plugDoesMPE = false,
                        .plugDoesChunks = true,
                        .plugType = 0,
                        .plugHasUI = true,
                        .plugWidth = 1080,
                        .plugHeight = 720,
                        .plugMinWidth = kEditorMinWidth,
                        .plugMaxWidth = kEditorMaxWidth,
                        .plugMinHeight = kEditorMinHeight,
                        .plugMaxHeight = kEditorMaxHeight,
                        .plugHostResize = false,
                        // Bundle and app group identifiers are macOS-only; empty elsewhere.
                        .bundleID = "",
                        .appGroupID = ""};
}

// Parameters are initialised before the factory presets are made, because the presets and the
// default slot are built from the parameter table. The two editor callbacks capture this and run
// only when the editor is set up.
TavrikCorvel::TavrikCorvel(const tc::fw::InstanceInfo& info) : PluginBase(info, MakeTavrikCorvelConfig()) {
  InitParameters();
  SetEditorInitFunc([this] { LoadEditorPage(); });
  SetEditorBackgroundFunc([this] { return tc::editor::PageBackground(uiMode); });
  // Returns kUIModeAuto (0) when there is no preferences file. The call also creates the user
  // preset folder if it is missing.
  uiMode = ReadPreferences();

  for (int b = 0; b < kBandCount; ++b) {
    // The objects are created with new and reset because EqBandPtr carries its own deleter.
    crossoverFilters[b].reset(new eqBand());
    dynamicShelves[b].reset(new eqBand());
    // The automatic attack and release ranges match the Attack (1..1000 ms) and Release
    // (50..5000 ms) parameter ranges.
    compressors[b] = std::make_unique<compBand>(1, 1000, 50, 5000);
    // Each band gets two uninitialised buffers of 65536 doubles, 4 MiB in all across the four
    // bands; ResetProcessing zero-fills the part that blocks use. bandChannels stays valid after
    // later push_backs because only the unique_ptrs move, not the arrays they own.
    for (int c = 0; c < kMaxChannelCount; ++c) {
      bandBuffers[b].push_back(std::make_unique_for_overwrite<double[]>(kBandBufferFrames));
      bandChannels[b][c] = bandBuffers[b].back().get();
    }
  }

  // The crossovers follow kCrossoverTypes at order 4: low-pass, two band-passes, then high-pass.
  for (int b = 0; b < kBandCount; ++b) crossoverFilters[b]->setType(kCrossoverTypes[b]);
  for (auto& crossover : crossoverFilters) {
    crossover->setEnabled(true);
    crossover->setOrder(kCrossoverOrder);
  }
  // The shelves follow kShelfTypes at order 2; PlaceBand sets their frequencies and Q later.
  for (int b = 0; b < kBandCount; ++b) dynamicShelves[b]->setType(kShelfTypes[b]);
  for (auto& shelf : dynamicShelves) {
    shelf->setOrder(kShelfOrder);
    shelf->setEnabled(true);
  }

  MakeFactoryPresets();
}

// The channel pointers are nulled before their buffers are freed, so no pointer in bandChannels is
// left pointing at freed memory.
TavrikCorvel::~TavrikCorvel() {
  // The timer must not reach a half-destroyed object.
  StopTimer();
  for (int b = 0; b < kBandCount; ++b) {
    crossoverFilters[b].reset();
    dynamicShelves[b].reset();
    compressors[b].reset();
  }
  for (int b = kBandCount - 1; b >= 0; --b) {
    for (auto& channel : bandChannels[b]) channel = nullptr;
    bandBuffers[b].clear();
  }
}

// The names set here ("Source 1" to "Gain 4", "Input level", and so on) are the keys the state
// document matches by. ReadStateChunk skips a name it does not know, so renaming a parameter makes
// saved states lose that value.
void TavrikCorvel::InitParameters() {
  const std::vector<std::string> sourceTexts = {"Stereo", "Mid", "Side"};
  const std::vector<std::string> oversamplingTexts = {"None", "2X", "4X", "Auto"};

  // Both levels span ±18 dB. With Link I/O on, ApplyLinkIO makes Output level the negative of
  // Input level, so +6 gives -6.
  GetParam(kInputLevel)->InitDouble("Input level", 0.0, -18.0, 18.0, 0.1, "dB", Param::kFlagMeta);
  GetParam(kOutputLevel)->InitDouble("Output level", 0.0, -18.0, 18.0, 0.1, "dB", Param::kFlagMeta);
  GetParam(kLinkIO)->InitBool("Link I/O", true, "", Param::kFlagNone, "", "off", "on");
  GetParam(kBypass)->InitBool("Bypass", false, "", Param::kFlagNone, "", "off", "on");

  // Names are numbered b + 1, so they run from 1 to 4.
  for (int b = 0; b < kBandCount; ++b) {
    char number[8];
    std::snprintf(number, sizeof number, "%d", b + 1);
    const std::string n = number;
    // The choice index is the stored value: 0 Stereo, 1 Mid, 2 Side, as in the preset rows.
    GetParam(BandParam(b, kBandSource))->InitEnum("Source " + n, kSourceStereo, sourceTexts);
    GetParam(BandParam(b, kBandBypass))->InitBool("Bypass " + n, false, "", Param::kFlagNone, "", "off", "on");
    GetParam(BandParam(b, kBandSolo))->InitBool("Solo " + n, false, "", Param::kFlagNone, "", "off", "on");
    // These ranges match the compressors' automatic ranges given in the constructor (1 to 1000 ms
    // and 50 to 5000 ms); change both together.
    GetParam(BandParam(b, kBandAttack))->InitMilliseconds("Attack " + n, 10.0, 1.0, 1000.0);
    GetParam(BandParam(b, kBandRelease))->InitMilliseconds("Release " + n, 100.0, 50.0, 5000.0);
    GetParam(BandParam(b, kBandThreshold))->InitDouble("Threshold " + n, 0.0, -60.0, 0.0, 0.1, "dB");
    GetParam(BandParam(b, kBandRatio))->InitDouble("Ratio " + n, 1.0, 1.0, 20.0, 0.1, "");
    GetParam(BandParam(b, kBandKnee))->InitDouble("Knee " + n, 0.5, 0.0, 1.0, 0.1, "");
    GetParam(BandParam(b, kBandExpand))->InitBool("Expand " + n, false, "", Param::kFlagNone, "", "off", "on");
    GetParam(BandParam(b, kBandGain))->InitDouble("Gain " + n, 0.0, -9.0, 9.0, 0.1, "dB");
  }

  // The ranges only touch at 500 and 6000, so low ≤ mid ≤ high always holds. With the defaults 100
  // and 1000, band 1 sits at centre 550 with Q 900/550 ≈ 1.64.
  GetParam(kLowCrossFreq)->InitFrequency("Low cross freq.", 100.0, 40.0, 500.0, 1.0);
  GetParam(kMidCrossFreq)->InitFrequency("Mid cross freq.", 1000.0, 500.0, 6000.0, 1.0);
  GetParam(kHighCrossFreq)->InitFrequency("High cross freq.", 8000.0, 6000.0, 16000.0, 1.0);
  GetParam(kAutoAttackRelease)->InitBool("Auto attack & release", false, "", Param::kFlagNone, "", "off", "on");
  GetParam(kAutoRatio)->InitBool("Auto ratio", false, "", Param::kFlagNone, "", "off", "on");
  GetParam(kAutoThreshold)->InitBool("Auto threshold", false, "", Param::kFlagNone, "", "off", "on");
  // The text order must follow OversamplingChoice: None 0, 2X 1, 4X 2, Auto 3.
  GetParam(kOversampling)->InitEnum("Oversampling", kOversamplingNone, oversamplingTexts);
}

namespace {

// Each row holds exactly kParamCount (51) values: four band rows of ten, then eleven globals. A
// shorter initialiser would leave the remaining values at zero.
struct FactoryPreset {
  const char* name;
  std::array<double, kParamCount> values;
};

// Plain values in ParamIndex order: per band Source, Bypass, Solo, Attack, Release, Threshold,
// Ratio, Knee, Expand, Gain; then Input level, Output level, Link I/O, Bypass, the three crossover
// frequencies, Auto attack & release, Auto ratio, Auto threshold, Oversampling.
// clang-format off
const FactoryPreset kFactoryPresets[] = {
  {"All Auto (Adjust Input)", {
    0, 0, 0, 10, 100,   0.0, 1, 1.0, 0, 0,
    0, 0, 0, 10, 100,   0.0, 1, 0.5, 0, 0,
    2, 0, 0, 10, 100,  -7.0, 1, 0.0, 1, 0,
    2, 0, 0, 10, 100,   0.0, 1, 0.0, 1, 0,
    0, 0, 1, 0, 120, 1000, 8000, 1, 1, 1, 0}},
  {"Nice Master", {
    0, 0, 0, 10, 100, -14.0, 4, 1.0, 0, 0,
    0, 0, 0, 10, 100, -12.0, 4, 0.5, 0, 0,
    2, 0, 0, 10, 100,  -7.0, 4, 0.0, 1, 0,
    2, 0, 0, 10, 100,  -7.0, 4, 0.0, 1, 0,
    0, 0, 1, 0, 120, 1000, 8000, 1, 0, 0, 0}},
  {"Drum Bus", {
    0, 0, 0, 10, 100, -20.0, 8, 1.0, 0, 0,
    0, 0, 0, 10, 100, -12.0, 4, 0.5, 0, 0,
    0, 1, 0, 10, 100,   0.0, 1, 0.5, 0, 0,
    2, 0, 0, 10, 100,  -9.9, 4, 0.0, 1, 0,
    0, 0, 1, 0, 80, 800, 6000, 1, 0, 0, 0}},
  {"Bass Control", {
    1, 0, 0, 10, 100, -16.0, 1, 0.5, 0, 0,
    1, 1, 0, 10, 100,   0.0, 1, 1.0, 0, 0,
    0, 1, 0, 10, 100,   0.0, 1, 0.5, 0, 0,
    0, 1, 0, 10, 100,   0.0, 1, 0.5, 0, 0,
    0, 0, 1, 0, 250, 800, 6000, 1, 1, 0, 0}},
  {"Vocals Sweetener", {
    0, 1, 0, 10, 100,   0.0, 1, 0.5, 0, 0,
    0, 0, 0, 10, 100, -12.0, 1, 0.5, 0, 0,
    0, 0, 0, 10, 100,  -5.3, 1, 0.5, 0, 0,
    0, 0, 0, 10, 100, -19.0, 1, 0.5, 0, 0,
    0, 0, 1, 0, 100, 500, 6000, 1, 1, 0, 0}},
  {"Guitar Bus", {
    0, 0, 0, 10, 100, -12.0, 1, 0.5, 0, 0,
    2, 0, 0, 10, 100,  -6.0, 1, 0.5, 1, 0,
    0, 0, 0, 10, 100,  -6.0, 1, 0.5, 0, 0,
    0, 1, 0, 10, 100,   0.0, 1, 0.5, 0, 0,
    0, 0, 1, 0, 150, 1500, 6000, 1, 1, 0, 0}},
  {"Keyboards Enhance", {
    0, 1, 0, 10, 100,   0.0, 1, 0.5, 0, 0,
    0, 0, 0, 10, 100, -23.0, 1, 0.5, 0, 0,
    0, 1, 0, 10, 100,   0.0, 1, 0.5, 0, 0,
    2, 0, 0, 10, 100, -23.0, 1, 0.5, 1, 0,
    0, 0, 1, 0, 200, 1000, 6000, 1, 1, 0, 0}},
};
// clang-format on

}  // namespace

// One default slot plus the seven table entries makes the kFactoryPresetCount (8) presets.
void TavrikCorvel::MakeFactoryPresets() {
  // Slot 0: the state document of the defaults, named "Empty".
  MakeDefaultPreset();
  // These presets are stored as raw doubles. ReadStateChunk recognises them only because the first
  // value (Source 1) is a whole number, so its low four bytes read as a text length of 0.
  for (const FactoryPreset& preset : kFactoryPresets) MakePreset(preset.name, preset.values);
}
