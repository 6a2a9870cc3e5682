// Parameter changes: processing settings, crossover re-centring, Link I/O, exclusive Solo, and
// notifications raised on the audio thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "tests/plugin/plugin_test_support.h"

namespace tc::plugintest {
namespace {

constexpr double kNepersPerDb = 0.11512925464970229;  // ln(10) / 20

// A plug-in with a page loaded in a recording web view.
struct EditorFixture : PluginFixture {
  EditorFixture() {
    plugin->EditorAttach(&view);
    plugin->EditorPageLoaded();
    view.scripts.clear();
    host.informed.clear();
  }
  ~EditorFixture() { plugin->EditorDetach(); }
  // The page's values in order: (index, normalised value) of every SPVFD call.
  std::vector<std::pair<int, double>> PageValues() const {
    std::vector<std::pair<int, double>> values;
    for (const std::string& script : view.scripts) {
      int index = 0;
      double value = 0.0;
      if (std::sscanf(script.c_str(), "SPVFD(%d, %lf)", &index, &value) == 2) values.emplace_back(index, value);
    }
    return values;
  }
  RecordingWebView view;
};

TEST(ParameterChangeTest, CrossoversRecentreTheMiddleBands) {
  struct Case {
    double low, mid, high;
    int band1Hz;
    double band1Q;
    int band2Hz;
    double band2Q;
  } cases[] = {
      {100, 1000, 8000, 550, 1.6363636363636365, 4500, 1.5555555555555556},
      {200, 1000, 8000, 600, 1.3333333333333333, 4500, 1.5555555555555556},
      {101, 1000, 8000, 550, 1.6330608537693005, 4500, 1.5555555555555556},  // 899 / 550.5
      {40, 6000, 16000, 3020, 1.9735099337748345, 11000, 0.9090909090909091},
      {500, 500, 6000, 500, 0.0, 3250, 1.6923076923076923},
  };
  PluginFixture f;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.low) + "/" + std::to_string(c.mid) + "/" + std::to_string(c.high));
    f.setPlain(kLowCrossFreq, c.low);
    f.setPlain(kMidCrossFreq, c.mid);
    f.setPlain(kHighCrossFreq, c.high);
    f.startOfBlock();
    TavrikCorvel& p = *f.plugin;
    EXPECT_EQ(Probe::crossover(p, 0).getFrequency(), static_cast<int>(c.low));
    EXPECT_EQ(Probe::shelf(p, 0).getFrequency(), static_cast<int>(c.low));
    EXPECT_EQ(Probe::crossover(p, 3).getFrequency(), static_cast<int>(c.high));
    EXPECT_EQ(Probe::shelf(p, 3).getFrequency(), static_cast<int>(c.high));
    for (eqBand* band : {&Probe::crossover(p, 1), &Probe::shelf(p, 1)}) {
      EXPECT_EQ(band->getFrequency(), c.band1Hz);
      EXPECT_DOUBLE_EQ(eqBandProbe::q(*band), c.band1Q);
    }
    for (eqBand* band : {&Probe::crossover(p, 2), &Probe::shelf(p, 2)}) {
      EXPECT_EQ(band->getFrequency(), c.band2Hz);
      EXPECT_DOUBLE_EQ(eqBandProbe::q(*band), c.band2Q);
    }
  }
  // The exact centre gives the Q, the truncated one the frequency.
  f.setPlain(kMidCrossFreq, 1000.0);
  f.setPlain(kLowCrossFreq, 101.0);
  f.startOfBlock();
  EXPECT_EQ(eqBandProbe::q(Probe::crossover(*f.plugin, 1)), 899.0 / 550.5);
  // A value from the page arrives normalised; its plain value may fall just short of the whole
  // number shown, and frequencies are truncated.
  f.set(kLowCrossFreq, 200.0);
  EXPECT_NEAR(f.param(kLowCrossFreq).Value(), 200.0, 1e-9);
  // The processing takes the change up at the start of its next block, not before.
  EXPECT_EQ(Probe::crossover(*f.plugin, 0).getFrequency(), 101);
  f.startOfBlock();
  EXPECT_EQ(Probe::crossover(*f.plugin, 0).getFrequency(), static_cast<int>(f.param(kLowCrossFreq).Value()));
}

TEST(ParameterChangeTest, BandFieldsReachTheirObjects) {
  PluginFixture f;
  TavrikCorvel& p = *f.plugin;
  const int b = 2;
  f.set(BandParam(b, kBandSource), kSourceSide);
  f.set(BandParam(b, kBandAttack), 25.5);
  f.set(BandParam(b, kBandRelease), 300.0);
  f.set(BandParam(b, kBandThreshold), -12.5);
  f.set(BandParam(b, kBandRatio), 10.0);
  f.set(BandParam(b, kBandKnee), 0.25);
  f.set(BandParam(b, kBandExpand), 1.0);
  f.set(BandParam(b, kBandGain), -4.5);
  f.set(BandParam(b, kBandBypass), 1.0);
  f.startOfBlock();
  const compBand& comp = Probe::compressor(p, b);
  EXPECT_EQ(Probe::shelf(p, b).getSource(), kSourceSide);
  EXPECT_EQ(compBandTestAccess::attackMs(comp), 25.5);
  EXPECT_EQ(compBandTestAccess::releaseMs(comp), 300.0);
  EXPECT_DOUBLE_EQ(compBandTestAccess::thresholdNp(comp), -12.5 * kNepersPerDb);
  EXPECT_DOUBLE_EQ(compBandTestAccess::slope(comp), 9.0 / -19.0);
  EXPECT_DOUBLE_EQ(compBandTestAccess::kneeNp(comp), 3.0 * kNepersPerDb);  // Knee 0.25: 3 dB wide
  EXPECT_TRUE(Probe::bandExpand(p, b));
  EXPECT_EQ(Probe::bandGainDb(p, b), -4.5);
  EXPECT_TRUE(Probe::bandBypass(p, b));
  EXPECT_TRUE(Probe::shelf(p, b).isBypassed());
  // Nothing leaks into the other bands.
  EXPECT_FALSE(Probe::bandExpand(p, 1));
  EXPECT_EQ(Probe::shelf(p, 3).getSource(), kSourceStereo);

  for (int index : {kAutoAttackRelease, kAutoRatio, kAutoThreshold}) f.set(index, 1.0);
  f.startOfBlock();
  for (int band = 0; band < 4; ++band) {
    EXPECT_TRUE(compBandTestAccess::autoAttack(Probe::compressor(p, band)));
    EXPECT_TRUE(compBandTestAccess::autoRelease(Probe::compressor(p, band)));
    EXPECT_TRUE(compBandTestAccess::autoRatio(Probe::compressor(p, band)));
    EXPECT_TRUE(compBandTestAccess::autoThreshold(Probe::compressor(p, band)));
  }

  // "Bypass" (the master switch) and "Oversampling" change no processing setting here.
  f.set(kBypass, 1.0);
  f.set(kOversampling, kOversampling2X);
  f.startOfBlock();
  EXPECT_TRUE(Probe::resetPending(p));
  EXPECT_EQ(Probe::oversamplingRate(p), 1);
}

TEST(ParameterChangeTest, LinkIOMirrorsInputOnOutput) {
  EditorFixture f;
  TavrikCorvel& p = *f.plugin;

  f.set(kInputLevel, 6.0);
  f.startOfBlock();
  EXPECT_EQ(Probe::inputGain(p), 1.9952623149688522);
  EXPECT_DOUBLE_EQ(f.param(kOutputLevel).Value(), -6.0);
  EXPECT_DOUBLE_EQ(Probe::outputGain(p), 0.5011872336272791);
  const auto informed = f.host.informed;
  ASSERT_EQ(informed.size(), 2u);
  EXPECT_EQ(informed[0].first, kInputLevel);
  EXPECT_EQ(informed[1].first, kOutputLevel);
  EXPECT_DOUBLE_EQ(informed[1].second, 1.0 - f.param(kInputLevel).GetNormalized());
  // The page hears of Output level once, from OnParameterChangeForEditor.
  ASSERT_EQ(f.PageValues().size(), 1u);
  EXPECT_EQ(f.PageValues()[0].first, kOutputLevel);

  // Off: Input moves alone.
  f.set(kLinkIO, 0.0);
  f.set(kInputLevel, 4.5);
  EXPECT_DOUBLE_EQ(f.param(kOutputLevel).Value(), -6.0);
  // On again: Output follows at once; off again: it stays.
  f.set(kLinkIO, 1.0);
  EXPECT_DOUBLE_EQ(f.param(kOutputLevel).Value(), -4.5);
  f.set(kLinkIO, 0.0);
  EXPECT_DOUBLE_EQ(f.param(kOutputLevel).Value(), -4.5);
  f.startOfBlock();
  EXPECT_DOUBLE_EQ(Probe::outputGain(p), std::exp(-4.5 * 0.1151292546497));

  // With Link I/O on, a page edit of any parameter is followed by one page update of Output.
  f.set(kLinkIO, 1.0);
  f.view.scripts.clear();
  f.plugin->EditorMessageFromPage(R"({"msg":"SPVFUI","paramIdx":15,"value":0.5})");
  ASSERT_EQ(f.PageValues().size(), 1u);
  EXPECT_EQ(f.PageValues()[0].first, kOutputLevel);
}

TEST(ParameterChangeTest, SoloIsExclusive) {
  EditorFixture f;
  TavrikCorvel& p = *f.plugin;
  f.set(BandParam(0, kBandSolo), 1.0);
  f.host.informed.clear();
  f.view.scripts.clear();

  f.set(BandParam(2, kBandSolo), 1.0);
  std::vector<int> informedIndices;
  for (const auto& [index, value] : f.host.informed) {
    informedIndices.push_back(index);
    if (index != 22) {
      EXPECT_EQ(value, 0.0);
    }
  }
  // The host hears of the Solo that really went off (band 1's); the page is sent all three.
  EXPECT_EQ(informedIndices, (std::vector<int>{22, 2}));
  const auto page = f.PageValues();
  std::vector<int> pageIndices;
  for (const auto& [index, value] : page) pageIndices.push_back(index);
  EXPECT_EQ(pageIndices, (std::vector<int>{2, 12, 32, kOutputLevel}));
  f.startOfBlock();
  for (int b = 0; b < 4; ++b) {
    EXPECT_EQ(Probe::bandSolo(p, b), b == 2);
    EXPECT_EQ(Probe::shelf(p, b).isSolo(), b == 2);
    EXPECT_EQ(f.param(BandParam(b, kBandSolo)).Value(), b == 2 ? 1.0 : 0.0);
  }

  // Switching a Solo off touches no other band.
  f.host.informed.clear();
  f.set(BandParam(2, kBandSolo), 0.0);
  ASSERT_EQ(f.host.informed.size(), 1u);
  EXPECT_EQ(f.host.informed[0].first, 22);
  f.startOfBlock();
  EXPECT_FALSE(Probe::bandSolo(p, 2));
}

// The host hears of the changes the plug-in makes itself, each one that moves a value, and never
// of a value it set or restored itself.
TEST(ParameterChangeTest, HostHearsOnlyChangesOfThePluginsOwnMaking) {
  EditorFixture f;
  const auto informedIndices = [&] {
    std::vector<int> indices;
    for (const auto& [index, value] : f.host.informed) indices.push_back(index);
    f.host.informed.clear();
    return indices;
  };
  const auto normalized = [&](int index, double plain) { return f.param(index).ToNormalized(plain); };
  // Input level from the page, with Link I/O on: the edit and the Output level it moves.
  f.plugin->EditorMessageFromPage(
      nlohmann::json{{"msg", "SPVFUI"}, {"paramIdx", kInputLevel}, {"value", normalized(kInputLevel, 6.0)}}.dump());
  EXPECT_EQ(informedIndices(), (std::vector<int>{kInputLevel, kOutputLevel}));
  // The host sets Input level: Output level, moved by the plug-in, is reported; Input is not.
  f.plugin->HostSetParameter(kInputLevel, normalized(kInputLevel, 3.0));
  EXPECT_EQ(informedIndices(), (std::vector<int>{kOutputLevel}));
  // The host restores values it saved (as hosts do when a window opens): Output level, then Input
  // level, then a band's Solo on (the others already off). Nothing moves but what the host set:
  // nothing is reported.
  f.plugin->HostSetParameter(kOutputLevel, normalized(kOutputLevel, -4.0));
  f.plugin->HostSetParameter(kInputLevel, normalized(kInputLevel, 4.0));
  f.plugin->HostSetParameter(BandParam(2, kBandSolo), 1.0);
  f.plugin->HostSetParameter(BandParam(2, kBandSolo), 1.0);
  EXPECT_EQ(informedIndices(), std::vector<int>{});
}

// Notifications lost to a full queue are made good at the next tick, with only the values the host
// does not have: the Output level the plug-in moved, not the Input level the host automated.
TEST(ParameterChangeTest, AFullQueueIsMadeGoodWithoutEchoes) {
  EditorFixture f;
  std::thread audio([&] {
    std::vector<double> left(1), right(1);
    double* channels[2] = {left.data(), right.data()};
    for (int block = 0; block < 20000; ++block) {
      const fw::ParamChangePoint change{kInputLevel, (block % 100) / 100.0, 0};
      f.plugin->HostProcessBlock(channels, channels, 1, std::span(&change, 1));
    }
  });
  audio.join();
  f.host.informed.clear();
  f.plugin->TimerTick();
  // What the queue held first, then the values it lost: the host ends up with the present Output
  // level and hears nothing of Input level.
  double lastOutput = -1.0;
  for (const auto& [index, value] : f.host.informed) {
    EXPECT_NE(index, kInputLevel);
    if (index == kOutputLevel) lastOutput = value;
  }
  EXPECT_DOUBLE_EQ(lastOutput, f.param(kOutputLevel).GetNormalized());
}

// Host automation on the audio thread: the couplings' host notifications and page updates reach
// host and page on the main thread only, when the timer next ticks.
TEST(ParameterChangeTest, AudioThreadNotificationsArriveOnTheMainThread) {
  EditorFixture f;
  f.set(BandParam(1, kBandSolo), 1.0);
  f.host.informed.clear();
  f.host.latencies.clear();
  f.host.threads.clear();
  f.view.scripts.clear();
  f.view.threads.clear();

  std::thread audio([&] {
    std::vector<double> left = Noise(512, 1), right = Noise(512, 2);
    double* channels[2] = {left.data(), right.data()};
    const fw::ParamChangePoint changes[] = {
        {BandParam(3, kBandSolo), 1.0, 10},
        {kInputLevel, f.param(kInputLevel).ToNormalized(3.0), 20},
        {kOversampling, f.param(kOversampling).ToNormalized(kOversampling2X), 30},
    };
    f.plugin->HostProcessBlock(channels, channels, 512, changes);
    f.plugin->HostProcessBlock(channels, channels, 512);
  });
  audio.join();

  // The values are in place at once; nothing has reached host or page yet.
  EXPECT_EQ(f.param(BandParam(1, kBandSolo)).Value(), 0.0);
  EXPECT_DOUBLE_EQ(f.param(kOutputLevel).Value(), -3.0);
  EXPECT_EQ(Probe::oversamplingRate(*f.plugin), 2);
  EXPECT_TRUE(f.host.informed.empty());
  EXPECT_TRUE(f.host.latencies.empty());
  EXPECT_TRUE(f.view.scripts.empty());

  f.plugin->TimerTick();
  const auto mainThread = std::this_thread::get_id();
  EXPECT_TRUE(std::all_of(f.host.threads.begin(), f.host.threads.end(), [&](auto id) { return id == mainThread; }));
  EXPECT_TRUE(std::all_of(f.view.threads.begin(), f.view.threads.end(), [&](auto id) { return id == mainThread; }));
  std::vector<int> informed;
  for (const auto& [index, value] : f.host.informed) informed.push_back(index);
  // Solo 4's coupling clears Solos 1 to 3, of which only Solo 2 was on: the host hears of that
  // one; Input level's moves Output level.
  for (int index : {12, static_cast<int>(kOutputLevel)}) {
    EXPECT_NE(std::find(informed.begin(), informed.end(), index), informed.end()) << index;
  }
  for (int index : {2, 22}) EXPECT_EQ(std::find(informed.begin(), informed.end(), index), informed.end()) << index;
  EXPECT_EQ(f.host.latencies, std::vector<int>{5});
  bool pageGotSolo2 = false;
  for (const auto& [index, value] : f.PageValues()) pageGotSolo2 = pageGotSolo2 || (index == 12 && value == 0.0);
  EXPECT_TRUE(pageGotSolo2);
}

}  // namespace
}  // namespace tc::plugintest
