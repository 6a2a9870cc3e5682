// The live response curves: the 120-point grid, the level rule, and what each 60 ms tick sends.
#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <random>

#include "plugin/editor_bridge.h"
#include "tests/plugin/editor_test_support.h"

namespace tc::editor_test {
namespace {

using editor::CurveGrid;

TEST(CurveGridTest, ThirtyAccumulatedPointsPerDecade) {
  const auto& grid = CurveGrid();
  ASSERT_EQ(grid.size(), 120u);
  // Grid points as the double holds them (factor accumulated by adding 0.3).
  const std::pair<int, double> checkpoints[] = {
      {0, 10.0},
      {1, 13.0},
      {7, 30.999999999999996},
      {10, 39.99999999999999},
      {29, 97.00000000000001},
      {30, 100.0},
      {37, 309.99999999999994},
      {59, 970.0000000000001},
      {60, 1000.0},
      {89, 9700.000000000002},
      {90, 10000.0},
      {119, 97000.00000000001},
  };
  for (const auto& [index, hz] : checkpoints) EXPECT_EQ(grid[index], hz) << "point " << index;
  EXPECT_TRUE(std::is_sorted(grid.begin(), grid.end()));
}

TEST(CurveLevelTest, LevelsAreRoundedDownToATenthOfADecibel) {
  const double floorAmplitude = editor::BandFloorAmplitude();
  EXPECT_EQ(std::bit_cast<std::uint64_t>(floorAmplitude), 0x3EE4F8B588E36E38u);
  EXPECT_EQ(floorAmplitude, std::exp(-100 * 0.1151292546497));

  // Band points: v -> value; 20 log10 of v rounded toward minus infinity, never below -100.
  const std::pair<double, double> band[] = {
      {0.0, -100.0},
      {-0.5, -100.0},
      {NAN, -100.0},
      {1e-9, -100.0},
      {floorAmplitude, -100.0},  // exactly -100 dB: not -100.1
      {0.001, -60.0},
      {0.25, -12.1},
      {0.5, -6.1},  // -6.0206 rounds down
      {0.99, -0.1},
      {1.0, 0.0},
      {2.0, 6.0},  // 6.0206 rounds down
  };
  for (const auto& [v, level] : band) EXPECT_EQ(editor::BandCurveLevel(v), level) << "v = " << v;

  // EQ points take the magnitude of the product and have no floor.
  EXPECT_EQ(editor::EqCurveLevel(-0.5), -6.1);
  EXPECT_EQ(editor::EqCurveLevel(1e-6), -120.0);
  EXPECT_EQ(editor::EqCurveLevel(0.0), -INFINITY);
}

std::vector<double> Curve(const ArbitraryMessage& message) {
  std::vector<double> values;
  for (const auto& v : nlohmann::json::parse(message.text)) values.push_back(v.is_null() ? -INFINITY : v.get<double>());
  return values;
}

// The five curve messages of one tick, checked for their tags and length.
std::vector<std::vector<double>> Tick(EditorFixture& f) {
  f.view.scripts.clear();
  f.plugin->TimerTick();
  const auto messages = ArbitraryMessages(f.view.scripts);
  EXPECT_EQ(messages.size(), f.view.scripts.size()) << "a tick sends the curves and nothing else";
  std::vector<std::vector<double>> curves;
  if (messages.size() != 5) {
    ADD_FAILURE() << messages.size() << " messages in one tick";
    return curves;
  }
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(messages[k].tag, kMsgTagBandCurveLow + k);
    curves.push_back(Curve(messages[k]));
    EXPECT_EQ(curves.back().size(), 120u);
  }
  return curves;
}

void Process(EditorFixture& f, int blocks, const std::function<double()>& signal) {
  constexpr int kFrames = 512;
  std::vector<double> left(kFrames), right(kFrames), outLeft(kFrames), outRight(kFrames);
  double* in[2] = {left.data(), right.data()};
  double* out[2] = {outLeft.data(), outRight.data()};
  for (int b = 0; b < blocks; ++b) {
    for (int i = 0; i < kFrames; ++i) left[i] = right[i] = signal();
    f.plugin->HostProcessBlock(in, out, kFrames);
  }
}

TEST(CurveTickTest, BeforeAnyAudioBandsSitAtTheFloorAndTheShelvesAreFlat) {
  EditorFixture f;
  f.Open();
  f.view.scripts.clear();
  f.plugin->TimerTick();
  const auto messages = ArbitraryMessages(f.view.scripts);
  ASSERT_EQ(messages.size(), 5u);
  std::string floorCurve = "[";
  for (int i = 0; i < 120; ++i) floorCurve += i == 0 ? "-100.0" : ",-100.0";
  floorCurve += "]";
  for (int band = 0; band < 4; ++band) {
    EXPECT_EQ(messages[band].tag, kMsgTagBandCurveLow + band);
    EXPECT_EQ(messages[band].text, floorCurve);
  }
  EXPECT_EQ(messages[4].tag, kMsgTagEqCurve);
  for (const double level : Curve(messages[4])) {
    EXPECT_LE(level, 0.0);
    EXPECT_GE(level, -0.1);
  }
}

// The tags of the curve messages recorded since the last look (all five in order, or none), and
// the texts of the last five.
struct SentCurves {
  int count = 0;
  std::vector<std::string> texts;
};
SentCurves TakeCurves(EditorFixture& f) {
  const auto messages = ArbitraryMessages(f.view.scripts);
  f.view.scripts.clear();
  SentCurves sent;
  for (const auto& message : messages) {
    if (message.tag < kMsgTagBandCurveLow || message.tag > kMsgTagEqCurve) continue;
    // A tick sends the five curves whole, in tag order, or nothing.
    EXPECT_EQ(message.tag, kMsgTagBandCurveLow + sent.count % 5);
    ++sent.count;
    sent.texts.push_back(message.text);
  }
  EXPECT_EQ(sent.count % 5, 0) << "curves of a tick left out";
  if (sent.texts.size() > 5) sent.texts.erase(sent.texts.begin(), sent.texts.end() - 5);
  return sent;
}

// What a tick sends as the curves change or stay: the five curves when any one of them changed
// since the page was last sent them (all five, also those that did not), nothing otherwise.
TEST(CurveTickTest, ATickSendsTheFiveCurvesOnlyWhenOneOfThemChanged) {
  EditorFixture f;
  f.Open();
  std::mt19937 random(5);
  std::uniform_real_distribution<double> noise(-0.5, 0.5);
  std::vector<std::string> last;
  struct Step {
    const char* what;
    std::function<void()> act;
    bool sends;
  };
  const Step steps[] = {
      {"the first tick of the page", [] {}, true},
      {"nothing changed", [] {}, false},
      {"noise processed", [&] { Process(f, 20, [&] { return noise(random); }); }, true},
      {"nothing processed since", [] {}, false},
      {"a value set again",
       [&] { f.plugin->SetParameterValue(kLowCrossFreq, f.plugin->HostGetParameterNormalized(kLowCrossFreq)); }, false},
      // Bands 1 and 2 take the new crossover; the shelves are flat, so the EQ curve stays.
      {"Low cross freq. moved", [&] { f.plugin->SetParameterValue(kLowCrossFreq, 0.8); }, true},
      {"nothing changed", [] {}, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    f.view.scripts.clear();
    f.plugin->TimerTick();
    const SentCurves sent = TakeCurves(f);
    EXPECT_EQ(sent.count, step.sends ? 5 : 0);
    if (std::string(step.what) == "Low cross freq. moved") {
      ASSERT_EQ(sent.texts.size(), 5u);
      EXPECT_NE(sent.texts[0], last[0]);
      EXPECT_EQ(sent.texts[4], last[4]) << "the EQ curve did not change, and is sent with the others";
    }
    if (sent.count > 0) last = sent.texts;
  }
}

// While no one can see the page (the host hid or minimised the editor's window) the tick neither
// computes nor sends curves; shown again, the page gets the curves of that moment at once, before
// any tick.
TEST(CurveTickTest, NothingWhileThePageIsHiddenAndTheLatestAtOnceWhenShown) {
  EditorFixture f;
  using Probe = TavrikCorvelProbe;
  std::mt19937 random(9);
  std::uniform_real_distribution<double> noise(-0.5, 0.5);
  const auto tickTimes = [&](int ticks) {
    for (int i = 0; i < ticks; ++i) f.plugin->TimerTick();
  };

  // Closed: nothing computed.
  const std::uint64_t atStart = Probe::curveSetsComputed(*f.plugin);
  tickTimes(3);
  EXPECT_EQ(Probe::curveSetsComputed(*f.plugin), atStart);

  // A page loaded while its view is hidden gets no curves until it is shown.
  f.plugin->EditorAttach(&f.view);
  f.plugin->EditorVisibilityChanged(false);
  f.plugin->EditorPageLoaded();
  f.view.scripts.clear();
  tickTimes(3);
  EXPECT_EQ(TakeCurves(f).count, 0);
  EXPECT_EQ(Probe::curveSetsComputed(*f.plugin), atStart);
  f.plugin->EditorVisibilityChanged(true);
  const SentCurves onShow = TakeCurves(f);
  EXPECT_EQ(onShow.count, 5) << "at once, without a tick";
  tickTimes(1);
  EXPECT_EQ(TakeCurves(f).count, 0) << "the page has the latest";

  // Hidden while the audio goes on: nothing, however much changes.
  f.plugin->EditorVisibilityChanged(false);
  const std::uint64_t atHide = Probe::curveSetsComputed(*f.plugin);
  for (int i = 0; i < 3; ++i) {
    Process(f, 10, [&] { return noise(random); });
    f.plugin->SetParameterValue(kMidCrossFreq, 0.2 * i);
    tickTimes(1);
  }
  EXPECT_EQ(TakeCurves(f).count, 0);
  EXPECT_EQ(Probe::curveSetsComputed(*f.plugin), atHide);
  // Shown: the curves of now, at once; the next tick has nothing new.
  f.plugin->EditorVisibilityChanged(true);
  const SentCurves latest = TakeCurves(f);
  ASSERT_EQ(latest.count, 5);
  EXPECT_NE(latest.texts, onShow.texts);
  tickTimes(1);
  EXPECT_EQ(TakeCurves(f).count, 0);
  // Hidden and shown with nothing changed: the page gets them again all the same; a report of a
  // state it is already in changes nothing.
  f.plugin->EditorVisibilityChanged(false);
  f.plugin->EditorVisibilityChanged(true);
  EXPECT_EQ(TakeCurves(f).texts, latest.texts);
  f.plugin->EditorVisibilityChanged(true);
  EXPECT_EQ(TakeCurves(f).count, 0);

  // A page loaded afresh has none of the curves: the first tick sends them, unchanged as they are.
  f.plugin->EditorDetach();
  f.Open();
  f.view.scripts.clear();
  tickTimes(1);
  EXPECT_EQ(TakeCurves(f).texts, latest.texts);
}

TEST(CurveTickTest, BandCurvesShowEachBandsDetectorThroughItsCrossover) {
  EditorFixture f;
  f.Open();
  std::mt19937 random(7);
  std::uniform_real_distribution<double> noise(-0.5, 0.5);
  Process(f, 40, [&] { return noise(random); });
  const auto curves = Tick(f);
  ASSERT_EQ(curves.size(), 5u);
  // Band b peaks inside its own range of the grid: below 100 Hz, 100 Hz..1 kHz, 1..8 kHz, above
  // 8 kHz (crossovers at their defaults), at a level a detector of this noise can reach.
  const std::pair<int, int> passband[4] = {{0, 30}, {30, 60}, {60, 90}, {89, 120}};
  for (int band = 0; band < 4; ++band) {
    const auto& curve = curves[band];
    const auto top = std::max_element(curve.begin(), curve.end());
    const int at = static_cast<int>(top - curve.begin());
    EXPECT_GE(at, passband[band].first) << "band " << band + 1;
    EXPECT_LT(at, passband[band].second) << "band " << band + 1;
    EXPECT_GT(*top, -40.0) << "band " << band + 1;
    EXPECT_LT(*top, 0.0) << "band " << band + 1;
    // The crossover's skirts: far outside the band (10 kHz, or 10 Hz) the level is far below its top.
    const int far = band < 2 ? 90 : 0;
    EXPECT_LT(curve[far], *top - 30.0) << "band " << band + 1;
  }

  // Silence: the peaks fall, and the curves with them.
  Process(f, 400, [] { return 0.0; });
  const auto quiet = Tick(f);
  for (int band = 0; band < 4; ++band) {
    EXPECT_LT(*std::max_element(quiet[band].begin(), quiet[band].end()),
              *std::max_element(curves[band].begin(), curves[band].end()) - 20.0);
  }
}

TEST(CurveTickTest, EqCurveShowsTheShelfGains) {
  EditorFixture f;
  f.Open();
  // Gain 1 +6 dB (low shelf at 100 Hz), Gain 4 -6 dB (high shelf at 8 kHz), from the page.
  const auto setGain = [&](int paramIdx, double dB) {
    f.plugin->EditorMessageFromPage(
        nlohmann::json{{"msg", "SPVFUI"}, {"paramIdx", paramIdx}, {"value", (dB + 9) / 18}}.dump());
  };
  setGain(BandParam(0, kBandGain), 6.0);
  setGain(BandParam(3, kBandGain), -6.0);
  // The processing passes write the gains into the shelves (which glide to them).
  Process(f, 50, [] { return 0.0; });
  const auto curves = Tick(f);
  ASSERT_EQ(curves.size(), 5u);
  const auto& eq = curves[4];
  EXPECT_NEAR(eq[0], 6.0, 0.15) << "10 Hz";
  EXPECT_NEAR(eq[60], 0.0, 0.15) << "1 kHz";
  EXPECT_NEAR(eq[93], -6.0, 0.5) << "19 kHz";
  for (const double level : eq) {
    EXPECT_GE(level, -6.6);
    EXPECT_LE(level, 6.0);
  }
}

// The tick draws its curves on designs of its own, from the parameter values and the gains the
// audio thread published. They show exactly what the processing's own designs answer once the
// processing has taken the values up: moved crossovers, compressing bands, every shelf at a
// gain of its own, at 2X (the processing rate is twice the host's).
TEST(CurveTickTest, CurvesAreTheResponsesOfTheDesignsThatPlay) {
  EditorFixture f;
  f.Open();
  const auto set = [&](int paramIdx, double plain) {
    f.plugin->SetParameterValue(paramIdx, f.plugin->GetParam(paramIdx)->ToNormalized(plain));
  };
  set(kOversampling, kOversampling2X);
  set(kLowCrossFreq, 180.0);
  set(kMidCrossFreq, 2300.0);
  set(kHighCrossFreq, 9100.0);
  for (int b = 0; b < kBandCount; ++b) {
    set(BandParam(b, kBandThreshold), -36.0 + 6.0 * b);
    set(BandParam(b, kBandRatio), 12.0);
    set(BandParam(b, kBandGain), -3.0 + 2.0 * b);
  }
  set(BandParam(2, kBandExpand), 1.0);
  std::mt19937 random(3);
  std::uniform_real_distribution<double> noise(-0.7, 0.7);
  Process(f, 30, [&] { return noise(random); });
  const auto curves = Tick(f);
  ASSERT_EQ(curves.size(), 5u);

  TavrikCorvel& p = *f.plugin;
  using Probe = TavrikCorvelProbe;
  const auto& grid = editor::CurveGrid();
  for (int band = 0; band < kBandCount; ++band) {
    const double peak = Probe::compressor(p, band).getBlockPeak();
    EXPECT_GT(peak, 0.0);
    for (std::size_t i = 0; i < grid.size(); ++i) {
      ASSERT_EQ(curves[band][i], editor::BandCurveLevel(Probe::crossover(p, band).getMagnitude(grid[i]) * peak))
          << "band " << band + 1 << ", " << grid[i] << " Hz";
    }
  }
  for (std::size_t i = 0; i < grid.size(); ++i) {
    double product = 1.0;
    for (int band = 0; band < kBandCount; ++band) product *= Probe::shelf(p, band).getMagnitude(grid[i]);
    ASSERT_EQ(curves[4][i], editor::EqCurveLevel(product)) << grid[i] << " Hz";
  }
  // The shelves really sit at gains of their own (not at 0 dB), and the rate is the oversampled one.
  EXPECT_NE(Probe::shelfGainDb(p, 0), Probe::shelfGainDb(p, 3));
  EXPECT_EQ(eqBandProbe::sampleRate(Probe::shelf(p, 0)), 96000);
}

}  // namespace
}  // namespace tc::editor_test
