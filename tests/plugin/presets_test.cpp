// The eight factory presets: slots, stored values, recall by name and what the processing does
// with them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/plugin/plugin_test_support.h"

namespace tc::plugintest {
namespace {

// Holds the names of slots 1 to 7 in slot order, so the name for a slot is at index slot - 1; slot
// 0 is the "Empty" slot and has no entry here.
const char* const kNamedPresets[] = {"All Auto (Adjust Input)", "Nice Master", "Drum Bus",         "Bass Control",
                                     "Vocals Sweetener",        "Guitar Bus",  "Keyboards Enhance"};

// name -> 51 plain values, written by tests/plugin/fixtures/make_fixtures.py.
nlohmann::json PresetFixture() {
  // The file is found through FixturePath, so under TC_SOURCE_DIR or else the working directory;
  // nlohmann::json::parse throws on a missing or malformed file, and the test then fails with that
  // exception.
  std::ifstream file(FixturePath("factory_presets.json"));
  return nlohmann::json::parse(file);
}

// Collects every parameter's value in index order, so the result lines up position by position
// with the 51-value vectors of the fixture.
std::vector<double> Values(const TavrikCorvel& plugin) {
  std::vector<double> values;
  for (int i = 0; i < plugin.NParams(); ++i) values.push_back(plugin.GetParam(i)->Value());
  return values;
}

// Exact equality is intended: a slot's chunk holds the plain values as raw doubles, not values
// that went through normalisation.
TEST(FactoryPresetTest, SlotsHoldTheNamedValuesAsRawDoubles) {
  PluginFixture f;
  const nlohmann::json fixture = PresetFixture();
  ASSERT_EQ(f.plugin->NPresets(), 8);
  EXPECT_EQ(f.plugin->GetPresetName(0), "Empty");
  for (int slot = 1; slot < 8; ++slot) {
    const char* name = kNamedPresets[slot - 1];
    SCOPED_TRACE(name);
    EXPECT_TRUE(f.plugin->IsPresetInitialised(slot));
    EXPECT_EQ(f.plugin->GetPresetName(slot), name);
    const fw::ByteChunk& chunk = *f.plugin->GetPresetChunk(slot);
    // 408 bytes are 51 doubles of 8 bytes each, and value i is read at byte offset 8 * i.
    ASSERT_EQ(chunk.Size(), 408);
    const std::vector<double> expected = fixture.at(name).get<std::vector<double>>();
    ASSERT_EQ(expected.size(), 51u);
    for (int i = 0; i < 51; ++i) {
      double stored = 0.0;
      chunk.GetDouble(stored, 8 * i);
      EXPECT_EQ(stored, expected[static_cast<std::size_t>(i)]) << f.plugin->GetParam(i)->GetName();
    }
  }
}

TEST(FactoryPresetTest, RecallByNameSetsEveryValueAndTellsThePage) {
  PluginFixture f;
  RecordingWebView view;
  f.plugin->EditorAttach(&view);
  f.plugin->EditorPageLoaded();
  const nlohmann::json fixture = PresetFixture();
  for (int slot = 1; slot < 8; ++slot) {
    const char* name = kNamedPresets[slot - 1];
    SCOPED_TRACE(name);
    // Start from something else each time.
    ASSERT_TRUE(f.plugin->RestorePreset(slot == 1 ? 7 : slot - 1));
    view.scripts.clear();
    ASSERT_TRUE(f.plugin->RestorePreset(std::string_view(name)));
    EXPECT_EQ(Values(*f.plugin), fixture.at(name).get<std::vector<double>>());
    EXPECT_EQ(f.plugin->GetCurrentPresetIdx(), slot);
    int valueCalls = 0;
    // rfind with position 0 is true only for scripts that begin with "SPVFD(", so other scripts
    // sent to the page are not counted.
    for (const std::string& script : view.scripts) valueCalls += script.rfind("SPVFD(", 0) == 0 ? 1 : 0;
    EXPECT_GE(valueCalls, 51);  // every value, besides the Link I/O echoes of the change pass
  }
  // The loop ends on slot 7, "Keyboards Enhance".
  EXPECT_EQ(f.plugin->GetCurrentPresetIdx(), 7);
  ASSERT_TRUE(f.plugin->RestorePreset(std::string_view("Guitar Bus")));
  // "Guitar Bus" is the sixth name, so a recall by name also moves the current index to slot 6.
  EXPECT_EQ(f.plugin->GetCurrentPresetIdx(), 6);
  f.plugin->EditorDetach();
}

TEST(FactoryPresetTest, UnknownOrEmptyNameChangesNothing) {
  PluginFixture f;
  // This changes a value without applying it, so that a failed recall would show up as a
  // difference from `before`.
  f.plugin->GetParam(BandParam(1, kBandGain))->Set(3.3);
  const std::vector<double> before = Values(*f.plugin);
  // Name matching is exact: a change of case, a trailing space, an empty name and an unknown name
  // are all refused.
  for (const char* name : {"", "drum bus", "Drum Bus ", "Nothing"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(f.plugin->RestorePreset(std::string_view(name)));
    EXPECT_EQ(Values(*f.plugin), before);
    // The index stays 0 because nothing in this test ever restored a preset.
    EXPECT_EQ(f.plugin->GetCurrentPresetIdx(), 0);
  }
}

TEST(FactoryPresetTest, RecallReachesTheProcessing) {
  PluginFixture f;
  ASSERT_TRUE(f.plugin->RestorePreset(std::string_view("Bass Control")));
  // The processing only takes up the recalled values at the start of a block, so the probes below
  // need this step first.
  f.startOfBlock();
  TavrikCorvel& p = *f.plugin;
  EXPECT_EQ(Probe::shelf(p, 0).getSource(), kSourceMid);
  EXPECT_EQ(Probe::shelf(p, 1).getSource(), kSourceMid);
  EXPECT_FALSE(Probe::bandBypass(p, 0));
  for (int b = 1; b < 4; ++b) {
    EXPECT_TRUE(Probe::bandBypass(p, b));
    EXPECT_TRUE(Probe::shelf(p, b).isBypassed());
  }
  EXPECT_EQ(Probe::crossover(p, 0).getFrequency(), 250);
  EXPECT_EQ(Probe::crossover(p, 1).getFrequency(), 525);  // centre of 250 and 800
  EXPECT_TRUE(compBandTestAccess::autoRatio(Probe::compressor(p, 0)));
  EXPECT_TRUE(compBandTestAccess::autoAttack(Probe::compressor(p, 3)));
  EXPECT_FALSE(compBandTestAccess::autoThreshold(Probe::compressor(p, 2)));

  ASSERT_TRUE(f.plugin->RestorePreset(std::string_view("Drum Bus")));
  // The stored values change as soon as the recall returns, but the compressor's slope only
  // follows after the next startOfBlock.
  EXPECT_EQ(f.param(BandParam(3, kBandThreshold)).Value(), -9.9);
  EXPECT_EQ(f.param(BandParam(0, kBandRatio)).Value(), 8.0);
  f.startOfBlock();
  EXPECT_DOUBLE_EQ(compBandTestAccess::slope(Probe::compressor(p, 0)), -7.0 / 19.0);

  // Slot 0 brings every default back, Link I/O on included, and the processing follows.
  ASSERT_TRUE(f.plugin->RestorePreset(0));
  // Every value is compared exactly with its default, so slot 0 must store the defaults
  // themselves.
  for (int i = 0; i < 51; ++i) EXPECT_EQ(f.param(i).Value(), f.param(i).GetDefault()) << f.param(i).GetName();
  f.startOfBlock();
  EXPECT_EQ(Probe::crossover(p, 0).getFrequency(), 100);
  EXPECT_EQ(Probe::shelf(p, 0).getSource(), kSourceStereo);
  EXPECT_FALSE(Probe::bandBypass(p, 3));
  EXPECT_FALSE(compBandTestAccess::autoAttack(Probe::compressor(p, 3)));
}

}  // namespace
}  // namespace tc::plugintest
