// The configuration record, the 51 parameters, and what the first all-parameter pass sets up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/plugin/plugin_test_support.h"

namespace tc::plugintest {
namespace {

using fw::Param;
using Type = Param::Type;
using Shape = Param::Shape;

// One expected parameter, compared field by field against the framework's Param: index, name,
// type, default, range, step, whether stepped, label, shape, unit, flags and the display texts of
// an enum or bool.
struct ParamRow {
  int index;
  std::string name;
  Type type;
  double defaultValue, min, max, step;
  bool stepped;
  const char* label;
  Shape shape;
  int unit;
  int flags;
  std::vector<std::string> texts;  // display texts for 0, 1, ...
};

// Short aliases so each row fits on one line.
constexpr int kCustom = Param::kUnitCustom, kMs = Param::kUnitMilliseconds, kHz = Param::kUnitFrequency;
// Display texts shared by every bool row, for 0 and 1.
const std::vector<std::string> kOffOn = {"off", "on"};

// Ten rows for band b at indices 10*b to 10*b+9, each name ending in b+1. For example, b = 2 gives
// "Threshold 3" at index 25.
std::vector<ParamRow> BandRows(int b) {
  const std::string n = std::to_string(b + 1);
  // Captures n by reference; every call happens inside the return statement below, while n still
  // exists.
  auto name = [&](const char* prefix) { return prefix + n; };
  const int base = 10 * b;
  return {
      {base + 0,
       name("Source "),
       Type::kEnum,
       0,
       0,
       2,
       1,
       true,
       "",
       Shape::kLinear,
       kCustom,
       0,
       {"Stereo", "Mid", "Side"}},
      {base + 1, name("Bypass "), Type::kBool, 0, 0, 1, 1, true, "", Shape::kLinear, kCustom, 0, kOffOn},
      {base + 2, name("Solo "), Type::kBool, 0, 0, 1, 1, true, "", Shape::kLinear, kCustom, 0, kOffOn},
      {base + 3, name("Attack "), Type::kDouble, 10, 1, 1000, 1, false, "ms", Shape::kLinear, kMs, 0, {}},
      {base + 4, name("Release "), Type::kDouble, 100, 50, 5000, 1, false, "ms", Shape::kLinear, kMs, 0, {}},
      {base + 5, name("Threshold "), Type::kDouble, 0, -60, 0, 0.1, false, "dB", Shape::kLinear, kCustom, 0, {}},
      {base + 6, name("Ratio "), Type::kDouble, 1, 1, 20, 0.1, false, "", Shape::kLinear, kCustom, 0, {}},
      {base + 7, name("Knee "), Type::kDouble, 0.5, 0, 1, 0.1, false, "", Shape::kLinear, kCustom, 0, {}},
      {base + 8, name("Expand "), Type::kBool, 0, 0, 1, 1, true, "", Shape::kLinear, kCustom, 0, kOffOn},
      {base + 9, name("Gain "), Type::kDouble, 0, -9, 9, 0.1, false, "dB", Shape::kLinear, kCustom, 0, {}},
  };
}

// The four bands' 40 rows in index order, then the eleven globals at 40 to 50, 51 rows in all. The
// test looks each one up by its index field, not by its position here.
std::vector<ParamRow> GoldenTable() {
  std::vector<ParamRow> rows;
  for (int b = 0; b < 4; ++b) {
    // The vector BandRows returns lives for the whole loop, so the references stay valid while
    // each row is copied.
    for (ParamRow& row : BandRows(b)) rows.push_back(row);
  }
  // Only the two level rows carry flags 16; every other row expects 0.
  const std::vector<ParamRow> global = {
      {40, "Input level", Type::kDouble, 0, -18, 18, 0.1, false, "dB", Shape::kLinear, kCustom, 16, {}},
      {41, "Output level", Type::kDouble, 0, -18, 18, 0.1, false, "dB", Shape::kLinear, kCustom, 16, {}},
      {42, "Link I/O", Type::kBool, 1, 0, 1, 1, true, "", Shape::kLinear, kCustom, 0, kOffOn},
      {43, "Bypass", Type::kBool, 0, 0, 1, 1, true, "", Shape::kLinear, kCustom, 0, kOffOn},
      {44, "Low cross freq.", Type::kDouble, 100, 40, 500, 1, false, "Hz", Shape::kExponential, kHz, 0, {}},
      {45, "Mid cross freq.", Type::kDouble, 1000, 500, 6000, 1, false, "Hz", Shape::kExponential, kHz, 0, {}},
      {46, "High cross freq.", Type::kDouble, 8000, 6000, 16000, 1, false, "Hz", Shape::kExponential, kHz, 0, {}},
      {47, "Auto attack & release", Type::kBool, 0, 0, 1, 1, true, "", Shape::kLinear, kCustom, 0, kOffOn},
      {48, "Auto ratio", Type::kBool, 0, 0, 1, 1, true, "", Shape::kLinear, kCustom, 0, kOffOn},
      {49, "Auto threshold", Type::kBool, 0, 0, 1, 1, true, "", Shape::kLinear, kCustom, 0, kOffOn},
      {50, "Oversampling", Type::kEnum, 0, 0, 3, 1, true, "", Shape::kLinear, kCustom, 0, {"None", "2X", "4X", "Auto"}},
  };
  rows.insert(rows.end(), global.begin(), global.end());
  return rows;
}

// The record the plug-in hands to the framework, pinned value by value.
TEST(ConfigurationTest, RecordHandedToTheFramework) {
  // Declared before the plug-in, so it exists while the constructor runs and outlives the
  // instance.
  TempDataHome home;
  TavrikCorvel plugin{fw::InstanceInfo{}};
  const fw::Config& config = plugin.GetConfig();
  EXPECT_EQ(config.nParams, 51);
  EXPECT_EQ(config.nPresets, 8);
  EXPECT_EQ(config.channelIOStr, "1-1 2-2");
  EXPECT_EQ(config.pluginName, "TavrikCorvel");
  EXPECT_EQ(config.productName, "TavrikCorvel");
  EXPECT_EQ(config.mfrName, "Tavrik");
  EXPECT_EQ(config.vendorVersion, 0x00010004);
  // For 0x00010004 the text is "1.0.4" and the decimal form is 10004, i.e. 1*10000 + 0*100 + 4.
  EXPECT_EQ(fw::VersionText(config.vendorVersion), "1.0.4");
  EXPECT_EQ(fw::VersionDecimal(config.vendorVersion), 10004);
  EXPECT_EQ(config.uniqueID, 0x6B503378u);  // "kP3x"
  EXPECT_EQ(config.mfrID, 0x5476726Bu);     // "Tvrk"
  EXPECT_EQ(config.latency, 0);
  EXPECT_FALSE(config.plugDoesMidiIn);
  EXPECT_FALSE(config.plugDoesMidiOut);
  EXPECT_FALSE(config.plugDoesMPE);
  EXPECT_TRUE(config.plugDoesChunks);
  EXPECT_EQ(config.plugType, 0);
  EXPECT_TRUE(config.plugHasUI);
  EXPECT_EQ(config.plugWidth, 1080);
  EXPECT_EQ(config.plugHeight, 720);
  EXPECT_EQ(config.plugMinWidth, 360);
  EXPECT_EQ(config.plugMaxWidth, 3240);
  EXPECT_EQ(config.plugMinHeight, 240);
  EXPECT_EQ(config.plugMaxHeight, 2160);
  EXPECT_FALSE(config.plugHostResize);
  // The largest pair in "1-1 2-2" is 2-2, so both channel maxima are 2.
  EXPECT_EQ(plugin.MaxNInputChannels(), 2);
  EXPECT_EQ(plugin.MaxNOutputChannels(), 2);
  EXPECT_EQ(plugin.GetEditorWidth(), 1080);
  EXPECT_EQ(plugin.GetEditorHeight(), 720);
}

TEST(ParameterTableTest, EveryParameterMatchesTheGoldenTable) {
  TempDataHome home;
  TavrikCorvel plugin{fw::InstanceInfo{}};
  const std::vector<ParamRow> rows = GoldenTable();
  ASSERT_EQ(plugin.NParams(), 51);
  // Asserted, not expected, so a table or instance of the wrong size stops the test before the row
  // loop.
  ASSERT_EQ(rows.size(), 51u);
  for (const ParamRow& row : rows) {
    SCOPED_TRACE(row.name);
    const Param& p = *plugin.GetParam(row.index);
    EXPECT_EQ(p.GetName(), row.name);
    EXPECT_EQ(p.GetType(), row.type);
    EXPECT_EQ(p.GetDefault(), row.defaultValue);
    // A new instance holds each default as its value.
    EXPECT_EQ(p.Value(), row.defaultValue);
    EXPECT_EQ(p.GetMin(), row.min);
    EXPECT_EQ(p.GetMax(), row.max);
    EXPECT_EQ(p.GetStep(), row.step);
    EXPECT_EQ(p.IsStepped(), row.stepped);
    EXPECT_EQ(p.GetLabel(), row.label);
    EXPECT_EQ(p.GetShape(), row.shape);
    EXPECT_EQ(p.GetUnit(), row.unit);
    EXPECT_EQ(p.GetFlags(), row.flags);
    EXPECT_EQ(p.GetGroup(), "");
    // Asserted first so the text loop below checks exactly the texts the parameter has; non-enum,
    // non-bool rows have none.
    ASSERT_EQ(p.NDisplayTexts(), static_cast<int>(row.texts.size()));
    for (std::size_t v = 0; v < row.texts.size(); ++v)
      EXPECT_EQ(p.GetDisplayText(static_cast<double>(v)), row.texts[v]);
  }
  // Spot checks of the naming: 35 = 10*3 + 5 is band 4's Threshold, and 9 is band 1's Gain.
  EXPECT_EQ(plugin.GetParam(35)->GetName(), "Threshold 4");
  EXPECT_EQ(plugin.GetParam(9)->GetName(), "Gain 1");
}

// Normalised to plain through each shape: exponential for the crossovers (40 x (500/40)^0.5),
// linear elsewhere; stepped parameters round, the others keep any value in range.
TEST(ParameterTableTest, ConversionsFollowEachKindsShapeAndStep) {
  TempDataHome home;
  TavrikCorvel plugin{fw::InstanceInfo{}};
  // Worked values. High crossover at 0.5: 6000 * (16000/6000)^0.5 ≈ 9797.96. Input level: -18 +
  // 36*0.5 = 0. Release: 50 + 4950*0.5 = 2525. Source at 0.7: 0.7*2 = 1.4, which rounds to 1.
  struct Case {
    int index;
    double normalized;
    double plain;
  } cases[] = {
      {kLowCrossFreq, 0.5, 141.42135623730945},
      {kMidCrossFreq, 0.5, 1732.0508075688763},
      {kHighCrossFreq, 0.5, 9797.958971132712},
      {kInputLevel, 0.5, 0.0},
      {kInputLevel, 1.0, 18.0},
      {BandParam(0, kBandSource), 0.7, 1.0},   // 1.4 rounds to 1, "Mid"
      {BandParam(0, kBandSource), 0.75, 2.0},  // 1.5 rounds away from zero
      {kOversampling, 0.5, 2.0},               // 1.5 -> 2, "4X"
      {BandParam(2, kBandRelease), 0.5, 2525.0},
  };
  // Each case sets one parameter in place and reads its plain value back. A later case on the same
  // parameter overwrites the earlier one.
  for (const Case& c : cases) {
    SCOPED_TRACE(plugin.GetParam(c.index)->GetName() + " at " + std::to_string(c.normalized));
    plugin.GetParam(c.index)->SetNormalized(c.normalized);
    EXPECT_DOUBLE_EQ(plugin.GetParam(c.index)->Value(), c.plain);
  }
  // Exact equality, stricter than the tolerance of EXPECT_DOUBLE_EQ: the conversion must produce
  // these very doubles.
  EXPECT_EQ(plugin.GetParam(kLowCrossFreq)->Value(), 141.42135623730945);
  EXPECT_EQ(plugin.GetParam(kMidCrossFreq)->Value(), 1732.0508075688763);

  // Time parameters are not stepped: 10.5 ms stays 10.5.
  plugin.GetParam(BandParam(0, kBandAttack))->Set(10.5);
  // Step 1 does not apply because the parameter is not stepped, so 10.5 is kept.
  EXPECT_EQ(plugin.GetParam(BandParam(0, kBandAttack))->Value(), 10.5);
  EXPECT_EQ(plugin.GetParam(BandParam(0, kBandAttack))->GetDisplayString(10.0), "10");
  // Enum display text for value 3, the fourth entry.
  EXPECT_EQ(plugin.GetParam(kOversampling)->GetDisplayString(3.0), "Auto");
}

// The constructor sets the types and orders only; the first all-parameter pass configures every
// band object from the parameters' defaults.
TEST(ParameterTableTest, ConstructionThenInitialPassConfigureTheBandObjects) {
  TempDataHome home;
  TavrikCorvel plugin{fw::InstanceInfo{}};
  // Band 0 low-pass, bands 1 and 2 band-pass, band 3 high-pass; the shelves follow the same
  // pattern.
  const int crossoverTypes[] = {kButterworthLowPass, kButterworthBandPass, kButterworthBandPass, kButterworthHighPass};
  const int shelfTypes[] = {kButterworthLowShelf, kButterworthBandShelf, kButterworthBandShelf, kButterworthHighShelf};
  for (int b = 0; b < 4; ++b) {
    SCOPED_TRACE(b);
    eqBand& crossover = Probe::crossover(plugin, b);
    eqBand& shelf = Probe::shelf(plugin, b);
    EXPECT_EQ(crossover.getType(), crossoverTypes[b]);
    // Crossovers are order 4 and shelves order 2, both set by the constructor.
    EXPECT_EQ(eqBandProbe::order(crossover), 4);
    EXPECT_TRUE(crossover.isEnabled());
    EXPECT_EQ(shelf.getType(), shelfTypes[b]);
    EXPECT_EQ(eqBandProbe::order(shelf), 2);
    EXPECT_TRUE(shelf.isEnabled());
    EXPECT_EQ(Probe::bandBufferCount(plugin, b), 2u);
    // Each band has two buffers that must not alias.
    EXPECT_NE(Probe::bandBuffer(plugin, b, 0), Probe::bandBuffer(plugin, b, 1));
    // Still the band objects' own defaults.
    EXPECT_EQ(crossover.getFrequency(), 1000);
  }
  // The constructor's starting values, before the host has initialised anything.
  EXPECT_EQ(Probe::cachedChannels(plugin), -1);
  EXPECT_EQ(Probe::cachedBlockSize(plugin), 512);
  EXPECT_EQ(Probe::cachedSampleRate(plugin), 0);
  EXPECT_EQ(Probe::oversamplingRate(plugin), 1);
  EXPECT_EQ(Probe::postGain(plugin), 1.0);
  // A reset is already pending from construction.
  EXPECT_TRUE(Probe::resetPending(plugin));

  // Afterwards the pending mask has one bit per parameter index below kParamCount, all set.
  plugin.HostInitialise();
  // Every parameter is marked for the processing, which applies them at the start of its first
  // block.
  EXPECT_EQ(Probe::pendingChanges(plugin), (std::uint64_t{1} << kParamCount) - 1);
  // Applied directly instead of by processing a block, so no audio is needed to reach the
  // configured state.
  Probe::applyPendingChanges(plugin);
  EXPECT_EQ(Probe::crossover(plugin, 0).getFrequency(), 100);
  EXPECT_EQ(Probe::shelf(plugin, 0).getFrequency(), 100);
  // A middle band centres between its two crossovers, and its Q is their span over that centre.
  // Band 1: (100+1000)/2 = 550 and 900/550 ≈ 1.636. Band 2: (1000+8000)/2 = 4500 and 7000/4500 ≈
  // 1.556.
  EXPECT_EQ(Probe::crossover(plugin, 1).getFrequency(), 550);
  EXPECT_EQ(eqBandProbe::q(Probe::crossover(plugin, 1)), 1.6363636363636365);
  EXPECT_EQ(Probe::shelf(plugin, 1).getFrequency(), 550);
  EXPECT_EQ(eqBandProbe::q(Probe::shelf(plugin, 1)), 1.6363636363636365);
  EXPECT_EQ(Probe::crossover(plugin, 2).getFrequency(), 4500);
  EXPECT_EQ(eqBandProbe::q(Probe::crossover(plugin, 2)), 1.5555555555555556);
  EXPECT_EQ(Probe::crossover(plugin, 3).getFrequency(), 8000);
  EXPECT_EQ(Probe::shelf(plugin, 3).getFrequency(), 8000);
  for (int b = 0; b < 4; ++b) {
    const compBand& comp = Probe::compressor(plugin, b);
    EXPECT_EQ(compBandTestAccess::attackMs(comp), 10.0);
    EXPECT_EQ(compBandTestAccess::releaseMs(comp), 100.0);
    EXPECT_EQ(compBandTestAccess::thresholdNp(comp), 0.0);
    // Ratio 1 gives slope 0, and the 0 dB threshold gives 0 nepers.
    EXPECT_EQ(compBandTestAccess::slope(comp), 0.0);
    // The knee width in dB is 12 times Knee: 0.5 gives 6 dB here and 0.25 gives 3 dB elsewhere. It
    // is compared in nepers, within 1e-12.
    EXPECT_NEAR(compBandTestAccess::kneeNp(comp), 6.0 * 0.11512925464970229, 1e-12);  // Knee 0.5: 6 dB
    EXPECT_FALSE(compBandTestAccess::autoAttack(comp));
    EXPECT_EQ(Probe::shelf(plugin, b).getSource(), kSourceStereo);
  }
  // Both levels default to 0 dB, so both gains are exactly 1.
  EXPECT_EQ(Probe::inputGain(plugin), 1.0);
  EXPECT_EQ(Probe::outputGain(plugin), 1.0);
}

}  // namespace
}  // namespace tc::plugintest
