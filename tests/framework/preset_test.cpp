// Preset slots: making them, recalling them by index and by name.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <string>

#include "tests/framework/test_plugin.h"

namespace tc::fw {
namespace {

using testing::EditorFixture;
using testing::TestPlugin;

// Switch, Mode, Level, Time, Freq, Link, Out
constexpr std::array<double, testing::kTestParamCount> kDrumBus = {1, 2, -9.9, 20, 250, 0, 3};
constexpr std::array<double, testing::kTestParamCount> kBass = {0, 1, 4, 5, 80, 0, -2};

struct PresetFixture : EditorFixture {
  PresetFixture() {
    EXPECT_TRUE(plugin.MakeDefaultPreset());
    EXPECT_TRUE(plugin.MakePreset("Drum Bus", kDrumBus));
    EXPECT_TRUE(plugin.MakePreset("Bass Control", kBass));
  }
};

TEST(PresetTest, SlotsFillInOrder) {
  TestPlugin plugin;
  EXPECT_EQ(plugin.NPresets(), testing::kTestPresetCount);
  EXPECT_FALSE(plugin.IsPresetInitialised(0));
  EXPECT_EQ(plugin.GetCurrentPresetIdx(), 0);

  ASSERT_TRUE(plugin.MakeDefaultPreset());
  EXPECT_EQ(plugin.GetPresetName(0), "Empty");
  ByteChunk defaults;
  plugin.WriteStateChunk(defaults);
  EXPECT_EQ(*plugin.GetPresetChunk(0), defaults);

  ASSERT_TRUE(plugin.MakePreset("Drum Bus", kDrumBus));
  EXPECT_EQ(plugin.GetPresetName(1), "Drum Bus");
  const ByteChunk& raw = *plugin.GetPresetChunk(1);
  ASSERT_EQ(raw.Size(), 8 * testing::kTestParamCount);
  for (int i = 0; i < testing::kTestParamCount; ++i) {
    double v = 0;
    raw.GetDouble(v, 8 * i);
    EXPECT_EQ(v, kDrumBus[i]);  // stored as given, -9.9 as its nearest double
  }

  const std::array<double, 3> tooFew = {1, 2, 3};
  EXPECT_FALSE(plugin.MakePreset("Short", tooFew));
  EXPECT_TRUE(plugin.MakePreset("Third", kBass));
  EXPECT_TRUE(plugin.MakePreset("Fourth", kBass));
  EXPECT_FALSE(plugin.MakePreset("Fifth", kBass));  // all four slots taken
  EXPECT_FALSE(plugin.MakeDefaultPreset());
}

TEST(PresetTest, NamesAreCutTo255BytesAndMadeValidUtf8) {
  TestPlugin plugin;
  plugin.MakePreset(std::string(300, 'a'), kBass);
  plugin.MakePreset(std::string(254, 'b') + "\xC3\xA9", kBass);  // a 2-byte letter across the cut
  plugin.MakePreset("bad \xFF name", kBass);
  EXPECT_EQ(plugin.GetPresetName(0), std::string(255, 'a'));
  EXPECT_EQ(plugin.GetPresetName(1), std::string(254, 'b'));
  EXPECT_EQ(plugin.GetPresetName(2), "bad \xEF\xBF\xBD name");
}

TEST(PresetTest, RestoringARawSlotSetsValuesMakesItCurrentAndUpdatesThePage) {
  PresetFixture f;
  ASSERT_TRUE(f.plugin.RestorePreset(1));
  EXPECT_EQ(f.plugin.GetCurrentPresetIdx(), 1);
  const std::vector<double> expected(kDrumBus.begin(), kDrumBus.end());
  EXPECT_EQ(f.plugin.Values(), expected);
  // One recall pass, then every value to the page, normalised.
  ASSERT_GE(f.view.scripts.size(), static_cast<std::size_t>(testing::kTestParamCount));
  const std::vector<std::string> tail(f.view.scripts.end() - testing::kTestParamCount, f.view.scripts.end());
  EXPECT_EQ(tail[0], "SPVFD(0, 1.000000)");
  EXPECT_EQ(tail[1], "SPVFD(1, 1.000000)");
  EXPECT_EQ(tail[2], "SPVFD(2, 0.225000)");
  EXPECT_EQ(tail[4], "SPVFD(4, 0.725565)");  // ln(250/40) / ln(500/40)
}

TEST(PresetTest, RestoringTheDefaultSlotBringsBackEveryDefault) {
  PresetFixture f;
  f.plugin.RestorePreset(1);
  ASSERT_TRUE(f.plugin.RestorePreset(0));
  EXPECT_EQ(f.plugin.Values(), (std::vector<double>{0, 0, 0, 10, 100, 1, 0}));
  EXPECT_EQ(f.plugin.GetCurrentPresetIdx(), 0);
}

TEST(PresetTest, RestoreByNameMatchesExactlyOrDoesNothing) {
  PresetFixture f;
  ASSERT_TRUE(f.plugin.RestorePreset(std::string_view("Bass Control")));
  EXPECT_EQ(f.plugin.GetCurrentPresetIdx(), 2);
  const std::vector<double> bass(kBass.begin(), kBass.end());

  for (const char* name : {"", "bass control", "Bass Control ", "Nope"}) {
    f.view.scripts.clear();
    f.plugin.ClearRecords();
    EXPECT_FALSE(f.plugin.RestorePreset(std::string_view(name))) << name;
    EXPECT_EQ(f.plugin.Values(), bass) << name;
    EXPECT_EQ(f.plugin.GetCurrentPresetIdx(), 2);
    EXPECT_TRUE(f.view.scripts.empty());
    EXPECT_TRUE(f.plugin.Records().empty());
  }
}

TEST(PresetTest, BadIndicesFreeSlotsAndFailedReadsChangeNothingVisible) {
  PresetFixture f;
  for (const int idx : {-1, 3, 4, 1000}) {  // 3 is a free slot
    EXPECT_FALSE(f.plugin.RestorePreset(idx)) << idx;
  }
  // A slot whose first value reads as a negative text length: the state reader reports failure,
  // so the current slot stays and the page hears nothing.
  TestPlugin plugin;
  testing::RecordingWebView view;
  plugin.EditorAttach(&view);
  plugin.EditorPageLoaded();
  view.scripts.clear();
  std::array<double, testing::kTestParamCount> odd = kBass;
  odd[0] = std::bit_cast<double>(std::uint64_t{0x3FF00000FFFFFFFF});
  plugin.MakePreset("Odd", odd);
  EXPECT_FALSE(plugin.RestorePreset(0));
  EXPECT_EQ(plugin.GetCurrentPresetIdx(), 0);
  EXPECT_TRUE(view.scripts.empty());
}

TEST(PresetTest, DefaultValuesStoreDefaultsOnly) {
  PresetFixture f;
  f.plugin.RestorePreset(1);
  f.plugin.ClearRecords();
  f.view.scripts.clear();
  f.host.events.clear();
  f.plugin.DefaultParamValues();
  EXPECT_EQ(f.plugin.Values(), (std::vector<double>{0, 0, 0, 10, 100, 1, 0}));
  EXPECT_TRUE(f.plugin.Records().empty());
  EXPECT_TRUE(f.view.scripts.empty());
  EXPECT_TRUE(f.host.events.empty());
  EXPECT_EQ(f.plugin.GetCurrentPresetIdx(), 1);
}

TEST(PresetTest, ModifyCurrentPresetTakesTheStateAndANonEmptyName) {
  PresetFixture f;
  f.plugin.RestorePreset(2);
  f.plugin.GetParam(testing::kTime)->Set(333);
  f.plugin.ModifyCurrentPreset("Renamed");
  EXPECT_EQ(f.plugin.GetPresetName(2), "Renamed");
  f.plugin.ModifyCurrentPreset("");
  EXPECT_EQ(f.plugin.GetPresetName(2), "Renamed");
  f.plugin.GetParam(testing::kTime)->Set(1);
  f.plugin.RestorePreset(2);
  EXPECT_EQ(f.plugin.GetParam(testing::kTime)->Value(), 333);
}

}  // namespace
}  // namespace tc::fw
