#include "dsp/comp_band.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Reads and seeds the signal state that the public interface does not show: the effective
// envelope coefficients and the block statistics behind the automatic modes.
struct compBandTestAccess {
  static double attackCoeff(const compBand& c) { return c.attackCoeff; }
  static double releaseCoeff(const compBand& c) { return c.releaseCoeff; }
  static double autoThresholdLow(const compBand& c) { return c.autoThresholdLow; }
  static double meanPower(const compBand& c) { return c.meanPower; }
  static double peakPower(const compBand& c) { return c.peakPower; }
  static void seedStatistics(compBand& c, double mean, double peak) {
    c.meanPower = mean;
    c.peakPower = peak;
  }
  static void useBaselineKernels(compBand& c) { c.baselineKernelsOnly = true; }
};

namespace {

using Access = compBandTestAccess;

constexpr double kLn10 = 2.302585092994046;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

double dbToAmplitude(double dB) { return std::pow(10.0, dB / 20.0); }
double amplitudeToDb(double a) { return 20.0 * std::log10(a); }

// The one-pole time constant in ms that a coefficient k stands for at rateHz:
// k = exp(-1 / (ms * rateHz / 1000)).
double timeConstantMs(double k, double rateHz) { return -1000.0 / (std::log(k) * rateHz); }

// Static gain computer with a quadratic soft knee, in dB: Giannoulis, Massberg, Reiss,
// "Digital Dynamic Range Compressor Design - A Tutorial and Analysis", JAES 60(6) 2012, eq. 4.
// Returns the gain y_G - x_G for input level x, threshold t, knee width w and inverse ratio.
double textbookGainDb(double x, double t, double w, double inverseRatio) {
  const double over = x - t;
  if (2.0 * over < -w) return 0.0;
  if (w > 0.0 && 2.0 * std::fabs(over) <= w) {
    const double u = over + w / 2.0;
    return (inverseRatio - 1.0) * u * u / (2.0 * w);
  }
  return (inverseRatio - 1.0) * over;
}

// Several channels of samples, with the array of pointers that `process` takes.
struct Block {
  std::vector<std::vector<double>> data;
  std::vector<double*> ptrs;

  Block(int channels, int frames, double value = 0.0)
      : data(static_cast<size_t>(channels), std::vector<double>(static_cast<size_t>(frames), value)) {
    for (auto& ch : data) ptrs.push_back(ch.data());
  }
  int frames() const { return static_cast<int>(data[0].size()); }
  void fill(double value) {
    for (auto& ch : data) std::fill(ch.begin(), ch.end(), value);
  }
  void run(compBand& band) { band.process(ptrs.data(), frames()); }
};

// A stereo band as the plug-in sets it up: the constructor arguments of the plug-in, every
// setter called once. Without a sample rate the envelope coefficients are 0 and the envelope
// equals each sample's level, which shows the static curve sample by sample.
struct BandFixture : ::testing::Test {
  compBand band{1, 1000, 50, 5000};

  void SetUp() override {
    band.setAttack(10);
    band.setRelease(100);
    band.setThreshold(0);
    band.setRatio(1);
    band.setKnee(0);
    band.setChannels(2);
    band.setBlockSize(512);
  }

  // Gain applied to one stereo frame whose channels both hold `level` (mono sum = level).
  double gainAt(double level) {
    Block b(2, 1, level);
    b.run(band);
    return b.data[0][0] / level;
  }
};

// ---------------------------------------------------------------------------------------------
// Static curve

struct CurveCase {
  double ratio, thresholdDb, kneeDb, levelDb;
};
void PrintTo(const CurveCase& c, std::ostream* os) {
  *os << "ratio " << c.ratio << ", threshold " << c.thresholdDb << " dB, knee " << c.kneeDb << " dB, level "
      << c.levelDb << " dB";
}

class StaticCurve : public BandFixture, public ::testing::WithParamInterface<CurveCase> {};

// The ratio parameter maps linearly onto the slope, slope = (ratio - 1) / -19, so the textbook
// curve's ratio R is 19 / (20 - ratio): 1/R = (20 - ratio) / 19.
TEST_P(StaticCurve, MatchesTextbookSoftKnee) {
  const CurveCase c = GetParam();
  band.setRatio(c.ratio);
  band.setThreshold(c.thresholdDb);
  band.setKnee(c.kneeDb);
  const double expectedDb = textbookGainDb(c.levelDb, c.thresholdDb, c.kneeDb, (20.0 - c.ratio) / 19.0);
  EXPECT_NEAR(amplitudeToDb(gainAt(dbToAmplitude(c.levelDb))), expectedDb, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(HardAndSoftKnee, StaticCurve,
                         ::testing::Values(
                             // hard knee: below, at and above the threshold
                             CurveCase{4, -30, 0, -40}, CurveCase{4, -30, 0, -30}, CurveCase{4, -30, 0, -10},
                             CurveCase{20, -20, 0, 0}, CurveCase{10, -20, 0, 0}, CurveCase{19, -6, 0, 6},
                             CurveCase{2, -60, 0, -1},
                             // soft knee: below, at both edges, inside and above it
                             CurveCase{20, -20, 12, -27}, CurveCase{20, -20, 12, -26}, CurveCase{20, -20, 12, -23},
                             CurveCase{20, -20, 12, -20}, CurveCase{20, -20, 12, -16}, CurveCase{20, -20, 12, -14},
                             CurveCase{20, -20, 12, 0}, CurveCase{6, -40, 6, -38.5}, CurveCase{6, -40, 6, -20}));

// Worked numbers: threshold -20 dB, envelope 1.0 (0 Np, 2.3025851 Np over the threshold).
TEST_F(BandFixture, WorkedNumbers) {
  band.setThreshold(-20);
  band.setRatio(20);
  EXPECT_NEAR(gainAt(1.0), 0.1, 1e-12);  // the envelope is held at the threshold
  band.setRatio(10);
  EXPECT_NEAR(gainAt(1.0), 0.33598, 1e-5);  // gNp = -1.0906982, -9.47 dB
  EXPECT_NEAR(amplitudeToDb(gainAt(1.0)), -9.47, 0.005);
  // 12 dB knee = 1.3815511 Np; at the threshold y = W/8 = 0.1726939, gain 0.84140 (-1.5 dB).
  band.setRatio(20);
  band.setKnee(12);
  EXPECT_NEAR(gainAt(dbToAmplitude(-20)), 0.84140, 1e-5);
}

TEST_F(BandFixture, RatioOneLeavesSamplesUntouchedButStillMeasures) {
  band.setSampleRate(48000);
  band.setThreshold(-60);
  band.setKnee(12);
  Block b(2, 512, 0.9);
  b.run(band);
  for (const auto& ch : b.data)
    for (double s : ch) ASSERT_EQ(s, 0.9);
  EXPECT_EQ(band.getBlockGain(), 1.0);
  EXPECT_GT(band.getBlockPeak(), 0.0);
}

// The mono detector value is the channel sum times 0.5, also for one channel, so a mono band
// reaches the threshold at a level 6.02 dB higher than a stereo pair of the same level.
TEST_F(BandFixture, SingleChannelReachesDetectorHalved) {
  band.setThreshold(-20);
  band.setRatio(20);
  const double level = dbToAmplitude(-17);  // 3 dB over the threshold in stereo
  EXPECT_NEAR(amplitudeToDb(gainAt(level)), -3.0, 1e-9);

  band.setChannels(1);
  Block mono(1, 1, level);
  mono.run(band);
  EXPECT_EQ(mono.data[0][0], level);  // reads -23.02 dB: below the threshold
  Block louder(1, 1, 2.0 * level);    // reads -17 dB, as the stereo pair did
  louder.run(band);
  EXPECT_NEAR(amplitudeToDb(louder.data[0][0] / (2.0 * level)), -3.0, 1e-9);
}

// blockGain is the smallest gain of the call and blockPeak the largest envelope; both start
// afresh with every call, an empty block included.
TEST_F(BandFixture, BlockGainAndPeakDescribeTheLastCall) {
  band.setThreshold(-20);
  band.setRatio(20);
  Block b(2, 4);
  const double levels[] = {0.05, 1.0, 0.5, 0.01};
  for (int i = 0; i < 4; ++i) b.data[0][i] = b.data[1][i] = levels[i];
  b.run(band);
  EXPECT_NEAR(band.getBlockGain(), 0.1, 1e-12);
  EXPECT_EQ(band.getBlockPeak(), 1.0);

  Block empty(2, 0);
  empty.run(band);
  EXPECT_EQ(band.getBlockGain(), 1.0);
  EXPECT_EQ(band.getBlockPeak(), 0.0);
}

// ---------------------------------------------------------------------------------------------
// Attack and release at 48 kHz: coefficient exp(-1 / (ms * 48)), so the envelope covers
// 1 - 1/e of a step after ms * 48 samples (one time constant).

class TimeConstant : public BandFixture, public ::testing::WithParamInterface<double> {};

TEST_P(TimeConstant, AttackReachesOneMinusInverseEAfterOneTimeConstant) {
  const double ms = GetParam();
  band.setSampleRate(48000);
  band.setAttack(ms);
  const int n = static_cast<int>(ms * 48);
  band.setBlockSize(n);
  Block step(2, n, 0.5);  // mono level 0.5, below the 0 dB threshold
  step.run(band);
  EXPECT_NEAR(band.getBlockPeak(), 0.5 * (1.0 - std::exp(-1.0)), 1e-10);
}

TEST_P(TimeConstant, ReleaseFallsToInverseEAfterOneTimeConstant) {
  const double ms = GetParam();
  band.setSampleRate(48000);
  band.setAttack(0);  // an instant attack charges the envelope to the first sample's level
  band.setRelease(ms);
  Block one(2, 1, 0.5);
  one.run(band);
  ASSERT_EQ(band.getBlockPeak(), 0.5);

  const int n = static_cast<int>(ms * 48);
  band.setBlockSize(n);
  Block silence(2, n - 1);
  silence.run(band);
  Block last(2, 1);
  last.run(band);  // the envelope after n samples of silence
  EXPECT_NEAR(band.getBlockPeak(), 0.5 * std::exp(-1.0), 1e-10);
}

INSTANTIATE_TEST_SUITE_P(At48kHz, TimeConstant, ::testing::Values(1.0, 10.0, 50.0, 250.0, 1000.0));

TEST_F(BandFixture, SampleRateIsTruncatedAndTakesEffectAtTheNextBlock) {
  band.setAttack(10);
  band.setSampleRate(44100.9);
  Block b(2, 8);
  b.run(band);
  EXPECT_NEAR(timeConstantMs(Access::attackCoeff(band), 44100), 10.0, 1e-9);
  EXPECT_NEAR(timeConstantMs(Access::releaseCoeff(band), 44100), 100.0, 1e-9);
}

// ---------------------------------------------------------------------------------------------
// Automatic attack and release: target = min + (max - min) * r with r = meanPower / peakPower,
// and the time is the midpoint of the lowest and highest target seen.

TEST_F(BandFixture, AutoTimesFollowTheWorkedNumbers) {
  band.setSampleRate(48000);
  band.setAutoAttack(true);
  band.setAutoRelease(true);
  Block empty(2, 0);
  auto attackMs = [&] { return timeConstantMs(Access::attackCoeff(band), 48000); };
  auto releaseMs = [&] { return timeConstantMs(Access::releaseCoeff(band), 48000); };
  // Times read back from coefficients near 1 carry a rounding error of about 1e-8 ms.
  constexpr double kMsTolerance = 1e-6;

  // Before any sample r is undefined: the midpoints of the initial pairs, finite.
  empty.run(band);
  EXPECT_NEAR(attackMs(), 500.5, kMsTolerance);
  EXPECT_NEAR(releaseMs(), 2525.0, kMsTolerance);

  // r = 0.5: targets 500.5 ms and 2525 ms.
  Access::seedStatistics(band, 0.5, 1.0);
  empty.run(band);
  EXPECT_NEAR(attackMs(), 500.5, kMsTolerance);
  EXPECT_NEAR(releaseMs(), 2525.0, kMsTolerance);

  // then r = 0.1: targets 100.9 ms and 545 ms; midpoints 300.7 ms and 1535 ms.
  Access::seedStatistics(band, 0.1, 1.0);
  empty.run(band);
  EXPECT_NEAR(attackMs(), 300.7, kMsTolerance);
  EXPECT_NEAR(releaseMs(), 1535.0, kMsTolerance);

  // Switched off, the set times apply; switched on again, the seen range is resumed.
  band.setAutoAttack(false);
  band.setAutoRelease(false);
  empty.run(band);
  EXPECT_NEAR(attackMs(), 10.0, kMsTolerance);
  EXPECT_NEAR(releaseMs(), 100.0, kMsTolerance);
  band.setAutoAttack(true);
  band.setAutoRelease(true);
  Access::seedStatistics(band, 0.3, 1.0);  // inside the seen range: nothing widens
  empty.run(band);
  EXPECT_NEAR(attackMs(), 300.7, kMsTolerance);
  EXPECT_NEAR(releaseMs(), 1535.0, kMsTolerance);
}

// A constant level has r = 1: the longest targets, 1000 ms and 5000 ms, and the envelope of
// the very block that measured it rises with the 1000 ms attack.
TEST_F(BandFixture, AutoTimesOfASteadySignalAreTheLongest) {
  band.setSampleRate(48000);
  band.setAutoAttack(true);
  band.setAutoRelease(true);
  Block steady(2, 512, 0.25);
  steady.run(band);
  EXPECT_NEAR(Access::meanPower(band) / Access::peakPower(band), 1.0, 1e-12);
  EXPECT_NEAR(band.getBlockPeak(), 0.25 * (1.0 - std::exp(-512.0 / 48000.0)), 1e-12);
  EXPECT_NEAR(timeConstantMs(Access::releaseCoeff(band), 48000), 5000.0, 1e-6);
}

// The followers keep peakPower >= meanPower, floor every squared sample at 1e-6 and run
// through channel 0 and then channel 1 as one sequence.
TEST_F(BandFixture, StatisticsFollowersKeepTheirOrder) {
  Block b(2, 3);
  b.data[0] = {0.0, 1.0, 0.0};  // squares floored: 1e-6, 1, 1e-6
  b.data[1] = {0.0, 0.0, 0.0};
  b.run(band);
  // The six powers 1e-6, 1, 1e-6 | 1e-6, 1e-6, 1e-6 in that order: the spike enters the mean
  // as 0.2 and the peak as 1, then both decay by 0.8 for four samples (0.2 * 0.8^4 = 0.08192,
  // 0.8^4 = 0.4096), plus the floors' small share.
  EXPECT_NEAR(Access::meanPower(band), 0.081920655936, 1e-15);
  EXPECT_NEAR(Access::peakPower(band), 0.4096005904, 1e-15);
  EXPECT_GE(Access::peakPower(band), Access::meanPower(band));
}

// ---------------------------------------------------------------------------------------------
// Automatic threshold: ln of the lowest target 0.1 * r seen; at most -20 dB, never rising.

TEST_F(BandFixture, AutoThresholdFallsAndNeverRises) {
  band.setRatio(20);  // slope -1: the envelope is held at the threshold
  band.setAutoThreshold(true);

  // Before any sample: ln 1000 = +60 dB, above any signal.
  band.setChannels(0);
  band.process(nullptr, 16);
  EXPECT_EQ(Access::autoThresholdLow(band), 1000.0);
  EXPECT_EQ(band.getBlockGain(), 1.0);

  // A steady level: r = 1, threshold -20 dB.
  band.setChannels(2);
  Block steady(2, 256, 1.0);
  steady.run(band);
  EXPECT_NEAR(steady.data[0][255], 0.1, 1e-12);

  // A burst lowers r and the threshold with it ...
  Block burst(2, 256, 0.01);
  burst.data[1][255] = 1.0;
  burst.run(band);
  const double low = Access::autoThresholdLow(band);
  EXPECT_LT(low, 0.1);
  // ... and a steady level afterwards does not raise it again.
  steady.fill(1.0);
  steady.run(band);
  EXPECT_EQ(Access::autoThresholdLow(band), low);
  EXPECT_NEAR(steady.data[0][255], low, 1e-12);
}

TEST_F(BandFixture, AutoThresholdWorkedNumber) {
  band.setAutoThreshold(true);
  band.setChannels(0);  // leaves the seeded statistics as they are
  Access::seedStatistics(band, 0.5, 1.0);
  band.process(nullptr, 1);
  // r = 0.5: 0.05, that is -2.9957323 Np (-26.02 dB).
  EXPECT_NEAR(std::log(Access::autoThresholdLow(band)), -2.9957323, 1e-7);
  EXPECT_NEAR(amplitudeToDb(Access::autoThresholdLow(band)), -26.02, 0.005);
}

// ---------------------------------------------------------------------------------------------
// Automatic ratio: slope -1, reference gain G0 = T/2, and a knee W = max(0, -(deviation + G0))
// set by the distance |gNp - G0| of the previous sample (the deviation is not smoothed).

TEST_F(BandFixture, AutoRatioKneeFollowsThePreviousSample) {
  band.setAutoRatio(true);
  band.setThreshold(-20);
  const double t = -20.0 * kLn10 / 20.0;
  const double g0 = t / 2.0;
  const double levelDb = -20.0;  // at the threshold: the knee alone decides the gain

  // First sample: deviation 0, W = -G0.
  const double w1 = -g0;
  const double g1Np = textbookGainDb(levelDb, -20.0, w1 * 20.0 / kLn10, 0.0) * kLn10 / 20.0;
  EXPECT_NEAR(std::log(gainAt(dbToAmplitude(levelDb))), g1Np, 1e-12);
  EXPECT_NEAR(g1Np, -0.1439116, 1e-7);

  // Second sample: W = -(|g1 - G0| + G0), much narrower.
  const double w2 = std::max(0.0, -(std::fabs(g1Np - g0) + g0));
  const double g2Np = textbookGainDb(levelDb, -20.0, w2 * 20.0 / kLn10, 0.0) * kLn10 / 20.0;
  EXPECT_NEAR(std::log(gainAt(dbToAmplitude(levelDb))), g2Np, 1e-12);
  EXPECT_NEAR(g2Np, -0.0179889, 1e-7);
}

TEST_F(BandFixture, AutoRatioAtZeroThresholdIsAHardLimiter) {
  band.setAutoRatio(true);
  band.setThreshold(0);
  for (double level : {0.5, 1.0, 2.0, 8.0, 0.25}) {
    const double out = level * gainAt(level);
    EXPECT_NEAR(out, std::min(level, 1.0), 1e-12) << "level " << level;
  }
}

TEST_F(BandFixture, MakeupGain) {
  band.setThreshold(-20);
  band.setRatio(20);
  band.setMakeupGain(6);
  EXPECT_NEAR(amplitudeToDb(gainAt(1.0)), -14.0, 1e-9);
  // Measured against the reference gain and the deviation: at -10 dB the gain equals G0,
  // its distance is 0 and so is the result in Np.
  band.setAutoMakeup(true);
  EXPECT_NEAR(gainAt(dbToAmplitude(-10)), 1.0, 1e-12);
  // However deep the reduction, the gain stays positive so that its logarithm is finite.
  band.setAutoMakeup(false);
  band.setMakeupGain(-10000);
  EXPECT_GT(gainAt(1.0), 0.0);
  EXPECT_TRUE(std::isfinite(std::log(band.getBlockGain())));
}

// ---------------------------------------------------------------------------------------------
// Against a reference: the detector and gain computer written out step by step, as the class
// comment and the formulas above describe them, one sample after the other, with the C
// library's log and exp per sample and the statistics followers one step per sample. `process`
// computes the same with its own logarithm and exponential, vectors of frames and four-sample
// steps of the followers; the results may differ by rounding only.

struct ReferenceBand {
  // Settings, as the setters store them.
  double attackMs = 10, releaseMs = 100, thresholdNp = 0, slope = 0, kneeNp = 0, makeupNp = 0;
  bool autoAttack = false, autoRelease = false, autoRatio = false, autoThreshold = false, autoMakeup = false;
  int channelCount = 2;
  int rate = 48000;
  // Ranges of the automatic times (the plug-in's).
  double attackMin = 1, attackMax = 1000, releaseMin = 50, releaseMax = 5000;
  // State.
  double meanPower = 0, peakPower = 0, envelope = 0, deviation = 0, autoThresholdLow = 1000;
  double attackTargetMax = 1, attackTargetMin = 1000, releaseTargetMax = 50, releaseTargetMin = 5000;
  double blockGain = 1, blockPeak = 0;

  static double level(double x) {
    const double m = std::fabs(x);
    return std::isnan(m) ? 0.0 : std::min(m, 1e150);
  }
  double coefficient(double ms) const {
    const double tau = ms * rate / 1000.0;
    return tau > 0.0 ? std::exp(-1.0 / tau) : 0.0;
  }

  void process(double* const* ch, int frames) {
    if (channelCount > 0 && frames > 0) {
      for (int c = 0; c < channelCount; ++c) {
        for (int i = 0; i < frames; ++i) {
          const double p = std::max(level(ch[c][i]) * level(ch[c][i]), 1e-6);
          meanPower += (p - meanPower) * 0.2;
          peakPower = std::max(peakPower + (p - peakPower) * 0.2, p);
        }
      }
    }
    const bool defined = peakPower > 0.0;
    const double r = defined ? meanPower / peakPower : 0.0;
    double attack = attackMs, release = releaseMs;
    if (autoAttack) {
      if (defined) {
        const double t = attackMin + (attackMax - attackMin) * r;
        attackTargetMax = std::max(attackTargetMax, t);
        attackTargetMin = std::min(attackTargetMin, t);
      }
      attack = attackTargetMin + (attackTargetMax - attackTargetMin) * 0.5;
    }
    if (autoRelease) {
      if (defined) {
        const double t = releaseMin + (releaseMax - releaseMin) * r;
        releaseTargetMax = std::max(releaseTargetMax, t);
        releaseTargetMin = std::min(releaseTargetMin, t);
      }
      release = releaseTargetMin + (releaseTargetMax - releaseTargetMin) * 0.5;
    }
    const double attackCoeff = coefficient(attack), releaseCoeff = coefficient(release);
    blockGain = 1.0;
    blockPeak = 0.0;
    for (int i = 0; i < frames; ++i) {
      double sum = 0.0;
      for (int c = 0; c < channelCount; ++c) sum += ch[c][i];
      const double x = level(sum * 0.5);
      const double k = x > envelope ? attackCoeff : releaseCoeff;
      envelope = (envelope - x) * k + x;
      if (envelope < 1e-30) envelope = 0.0;
      blockPeak = std::max(blockPeak, envelope);
      double t = thresholdNp;
      if (autoThreshold) {
        if (defined) autoThresholdLow = std::min(autoThresholdLow, 0.1 * r);
        t = std::log(autoThresholdLow);
      }
      const double levelNp = std::log(std::max(envelope, 1e-6));
      const double s = autoRatio ? -1.0 : slope;
      const double g0 = -0.5 * t * s;
      const double w = autoRatio ? std::max(0.0, -(deviation + g0)) : kneeNp;
      const double e = levelNp - t;
      const double y = e >= w / 2 ? e : e > -w / 2 ? (e + w / 2) * (e + w / 2) / (2 * w) : 0.0;
      const double gainNp = y * s;
      const double d = std::fabs(gainNp - g0);
      deviation = d;  // both smoothing coefficients are 0
      const double exponent = autoMakeup ? gainNp - (g0 + deviation) : gainNp + makeupNp;
      const double g = std::exp(std::max(exponent, std::log(1e-300)));
      blockGain = std::min(blockGain, g);
      for (int c = 0; c < channelCount; ++c) ch[c][i] *= g;
    }
  }
};

struct ReferenceCase {
  const char* name;
  int channels;
  double thresholdDb, ratio, kneeDb, makeupDb;
  bool autoAttack, autoRelease, autoRatio, autoThreshold, autoMakeup;
  double inputGain;  // applied to the pink noise (about -12 dB RMS)
};
void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }

class AgainstReference : public ::testing::TestWithParam<ReferenceCase> {};

// Largest difference from the reference, relative to the reference value, over 40 blocks of
// stereo pink noise in lengths from 1 to 1000 frames (beyond the work buffer of 512, and odd ones
// that leave partial vectors), for each channel sample, the block gain and peak and the
// statistics. Bound: 1e-13; measured: at most 1.1e-15 (five units in the last place). Both
// kernel sets (the baseline one and, where the processor has it, the AVX2 one) give the same
// bits.
TEST_P(AgainstReference, DiffersByRoundingOnly) {
  const ReferenceCase c = GetParam();
  ReferenceBand reference;
  compBand fast{1, 1000, 50, 5000}, baseline{1, 1000, 50, 5000};
  Access::useBaselineKernels(baseline);
  reference.channelCount = c.channels;
  reference.thresholdNp = c.thresholdDb * kLn10 / 20.0;
  reference.slope = (c.ratio - 1.0) / -19.0;
  reference.kneeNp = c.kneeDb * kLn10 / 20.0;
  reference.makeupNp = c.makeupDb * kLn10 / 20.0;
  reference.autoAttack = c.autoAttack;
  reference.autoRelease = c.autoRelease;
  reference.autoRatio = c.autoRatio;
  reference.autoThreshold = c.autoThreshold;
  reference.autoMakeup = c.autoMakeup;
  for (compBand* band : {&fast, &baseline}) {
    band->setAttack(reference.attackMs);
    band->setRelease(reference.releaseMs);
    band->setThreshold(c.thresholdDb);
    band->setRatio(c.ratio);
    band->setKnee(c.kneeDb);
    band->setMakeupGain(c.makeupDb);
    band->setAutoAttack(c.autoAttack);
    band->setAutoRelease(c.autoRelease);
    band->setAutoRatio(c.autoRatio);
    band->setAutoThreshold(c.autoThreshold);
    band->setAutoMakeup(c.autoMakeup);
    band->setChannels(c.channels);
    band->setSampleRate(reference.rate);
    band->setBlockSize(512);
  }

  // Pink noise (Paul Kellett's economy filter), one generator per channel.
  std::mt19937 generator(1234);
  std::uniform_real_distribution<double> white(-1.0, 1.0);
  double pink[3][3] = {};
  auto nextSample = [&](int channel) {
    const double w = white(generator);
    double* b = pink[channel];
    b[0] = 0.99765 * b[0] + w * 0.0990460;
    b[1] = 0.96300 * b[1] + w * 0.2965164;
    b[2] = 0.57000 * b[2] + w * 1.0526913;
    return (b[0] + b[1] + b[2] + w * 0.1848) * 0.2 * c.inputGain;
  };
  auto relative = [](double got, double want) {
    return want == 0.0 ? std::fabs(got) : std::fabs(got - want) / std::fabs(want);
  };

  const int lengths[] = {512, 1, 7, 513, 1000, 256, 3, 511, 64, 333};
  double worst = 0.0;
  for (int n = 0; n < 40; ++n) {
    const int frames = lengths[n % 10];
    Block ref(c.channels, frames);
    for (int i = 0; i < frames; ++i)
      for (int ch = 0; ch < c.channels; ++ch) ref.data[ch][i] = nextSample(ch);
    Block got = ref, alsoGot = ref;
    got.ptrs.clear();
    alsoGot.ptrs.clear();
    for (auto& ch : got.data) got.ptrs.push_back(ch.data());
    for (auto& ch : alsoGot.data) alsoGot.ptrs.push_back(ch.data());
    reference.process(ref.ptrs.data(), frames);
    got.run(fast);
    alsoGot.run(baseline);

    for (int ch = 0; ch < c.channels; ++ch) {
      for (int i = 0; i < frames; ++i) {
        worst = std::max(worst, relative(got.data[ch][i], ref.data[ch][i]));
        ASSERT_EQ(got.data[ch][i], alsoGot.data[ch][i]) << "block " << n << " frame " << i;
      }
    }
    worst = std::max(
        {worst, relative(fast.getBlockGain(), reference.blockGain), relative(fast.getBlockPeak(), reference.blockPeak),
         relative(Access::meanPower(fast), reference.meanPower), relative(Access::peakPower(fast), reference.peakPower),
         relative(Access::autoThresholdLow(fast), reference.autoThresholdLow)});
    ASSERT_EQ(fast.getBlockGain(), baseline.getBlockGain());
    ASSERT_EQ(fast.getBlockPeak(), baseline.getBlockPeak());
  }
  EXPECT_LT(worst, 1e-13);
}

INSTANTIATE_TEST_SUITE_P(Settings, AgainstReference,
                         ::testing::Values(
                             // name, channels, threshold, ratio, knee, makeup, auto attack, release, ratio, threshold,
                             // makeup, input gain
                             ReferenceCase{"PlugInBand", 2, -30, 4, 6, 0, false, false, false, false, false, 1.0},
                             ReferenceCase{"HardKneeLoud", 2, -10, 20, 0, 0, false, false, false, false, false, 4.0},
                             ReferenceCase{"WideKneeMakeup", 2, -40, 12, 12, 6, false, false, false, false, false, 1.0},
                             ReferenceCase{"Mono", 1, -30, 4, 6, 0, false, false, false, false, false, 1.0},
                             ReferenceCase{"ThreeChannels", 3, -30, 4, 6, 0, false, false, false, false, false, 1.0},
                             ReferenceCase{"Quiet", 2, -30, 4, 6, 0, false, false, false, false, false, 1e-4},
                             ReferenceCase{"AutoTimes", 2, -30, 4, 6, 0, true, true, false, false, false, 1.0},
                             ReferenceCase{"AutoThreshold", 2, 0, 10, 3, 0, false, false, false, true, false, 1.0},
                             ReferenceCase{"AutoRatio", 2, -24, 4, 6, 0, false, false, true, false, false, 1.0},
                             ReferenceCase{"AutoMakeup", 2, -30, 4, 6, 0, false, false, false, false, true, 1.0},
                             ReferenceCase{"AllAuto", 2, -30, 4, 6, 0, true, true, true, true, true, 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Finite results on every input, before any input, and with the limits of the caller.

struct Garbage {
  const char* name;
  double value;
};
void PrintTo(const Garbage& g, std::ostream* os) { *os << g.name << " (" << g.value << ")"; }

class FiniteOn : public BandFixture, public ::testing::WithParamInterface<Garbage> {
 protected:
  void allAuto(bool on) {
    band.setAutoAttack(on);
    band.setAutoRelease(on);
    band.setAutoRatio(on);
    band.setAutoThreshold(on);
  }
};

TEST_P(FiniteOn, AnyInputKeepsGainAndPeakFinite) {
  for (bool autoModes : {false, true}) {
    compBand fresh{1, 1000, 50, 5000};
    fresh.setAttack(10);
    fresh.setRelease(100);
    fresh.setThreshold(-30);
    fresh.setRatio(4);
    fresh.setKnee(6);
    fresh.setChannels(2);
    fresh.setSampleRate(48000);
    fresh.setAutoAttack(autoModes);
    fresh.setAutoRelease(autoModes);
    fresh.setAutoRatio(autoModes);
    fresh.setAutoThreshold(autoModes);
    Block b(2, 512, GetParam().value);
    for (int i = 0; i < 4; ++i) {
      b.fill(GetParam().value);
      b.run(fresh);
      EXPECT_TRUE(std::isfinite(fresh.getBlockGain())) << "auto " << autoModes;
      EXPECT_GT(fresh.getBlockGain(), 0.0) << "auto " << autoModes;  // ln(gain) is finite
      EXPECT_LE(fresh.getBlockGain(), 1.0) << "auto " << autoModes;
      EXPECT_TRUE(std::isfinite(fresh.getBlockPeak())) << "auto " << autoModes;
      if (std::isfinite(GetParam().value)) {
        for (double s : b.data[0]) ASSERT_TRUE(std::isfinite(s)) << "auto " << autoModes;
      }
    }
    // A normal signal afterwards is still compressed with finite gains.
    b.fill(0.5);
    b.run(fresh);
    EXPECT_TRUE(std::isfinite(fresh.getBlockGain()));
    for (double s : b.data[1]) ASSERT_TRUE(std::isfinite(s));
  }
}

// With an instant envelope and fixed settings, one block of any input leaves no trace: the next
// sample is compressed exactly as by a fresh band.
TEST_P(FiniteOn, StateRecoversAfterOneBlock) {
  band.setThreshold(-20);
  band.setRatio(20);
  const double expected = gainAt(0.5);
  Block b(2, 64, GetParam().value);
  b.run(band);
  EXPECT_EQ(gainAt(0.5), expected);
}

INSTANTIATE_TEST_SUITE_P(Inputs, FiniteOn,
                         ::testing::Values(Garbage{"silence", 0.0}, Garbage{"huge", 1e300},
                                           Garbage{"hugeNegative", -1e300},
                                           Garbage{"max", std::numeric_limits<double>::max()}, Garbage{"inf", kInf},
                                           Garbage{"negInf", -kInf}, Garbage{"nan", kNaN},
                                           Garbage{"denormal", std::numeric_limits<double>::denorm_min()},
                                           Garbage{"smallDenormal", 1e-310}),
                         [](const auto& info) { return std::string(info.param.name); });

// The envelope never stays subnormal: below -600 dB it is 0.
TEST_F(BandFixture, EnvelopeDoesNotKeepSubnormalValues) {
  Block b(2, 8, 1e-310);
  b.run(band);
  EXPECT_EQ(band.getBlockPeak(), 0.0);

  band.setSampleRate(48000);
  band.setAttack(0);
  band.setRelease(1);  // 48 samples per neper: 720 Np (subnormal, 1e-313) after 34,560
  Block loud(2, 1, 1.0);
  loud.run(band);
  Block silence(2, 34560);
  silence.run(band);
  Block last(2, 1);
  last.run(band);
  EXPECT_EQ(band.getBlockPeak(), 0.0);
}

// Bands processed side by side give what each gives alone, bit for bit: samples, block gain and
// peak, and the state carried to the next block (statistics, envelope, deviation through the
// automatic ratio, automatic targets). Groups of one to five bands of mixed channel counts and
// settings, gains applied or only measured, blocks of 0 to 1000 frames with NaN, infinity and
// huge samples among pink noise, with either kernel set.
TEST(CompBandTogether, GivesWhatEachBandGivesAlone) {
  struct Settings {
    int channels;
    double thresholdDb, ratio, kneeDb;
    bool autoAttack, autoRelease, autoRatio, autoThreshold;
    bool applyGains;
  };
  const std::vector<Settings> bands = {
      {2, -30, 4, 6, false, false, false, false, true}, {2, -12, 20, 0, true, true, false, false, false},
      {2, -40, 8, 12, false, false, true, false, true}, {1, -20, 2, 3, false, false, false, true, true},
      {2, -6, 1, 0, true, false, true, true, false},    {1, -50, 15, 1, true, true, true, true, false},
  };
  const std::vector<std::vector<int>> groups = {{0},    {0, 1},         {0, 1, 2}, {0, 1, 2, 4}, {0, 1, 3, 2, 4},
                                                {3, 5}, {0, 3, 1, 5, 2}};
  const int lengths[] = {512, 1, 0, 7, 257, 1000, 3, 64};
  for (const bool baseline : {false, true}) {
    for (const auto& group : groups) {
      SCOPED_TRACE(::testing::Message() << "group of " << group.size() << (baseline ? ", baseline kernels" : ""));
      std::vector<std::unique_ptr<compBand>> alone, together;
      for (const int index : group) {
        for (auto* list : {&alone, &together}) {
          auto band = std::make_unique<compBand>(1, 1000, 50, 5000);
          const Settings& b = bands[static_cast<std::size_t>(index)];
          band->setAttack(5 + index);
          band->setRelease(80 + 10 * index);
          band->setThreshold(b.thresholdDb);
          band->setRatio(b.ratio);
          band->setKnee(b.kneeDb);
          band->setAutoAttack(b.autoAttack);
          band->setAutoRelease(b.autoRelease);
          band->setAutoRatio(b.autoRatio);
          band->setAutoThreshold(b.autoThreshold);
          band->setChannels(b.channels);
          band->setSampleRate(48000 + 1000 * index);
          band->setBlockSize(512);
          if (baseline) Access::useBaselineKernels(*band);
          list->push_back(std::move(band));
        }
      }
      std::mt19937 generator(77);
      std::uniform_real_distribution<double> white(-1.0, 1.0);
      for (int round = 0; round < 3; ++round) {
        for (const int frames : lengths) {
          // Each band its own signal, the same for both ways.
          std::vector<Block> inAlone, inTogether;
          inAlone.reserve(group.size());
          inTogether.reserve(group.size());
          for (std::size_t k = 0; k < group.size(); ++k) {
            const int channels = bands[static_cast<std::size_t>(group[k])].channels;
            inAlone.emplace_back(channels, frames);
            inTogether.emplace_back(channels, frames);
            for (int c = 0; c < channels; ++c) {
              auto& channel = inAlone.back().data[static_cast<std::size_t>(c)];
              for (double& x : channel) x = white(generator) * (0.2 + 0.3 * static_cast<double>(k));
              if (frames > 5) channel[static_cast<std::size_t>(frames / 3)] = round == 1 ? kNaN : 1e200;
              if (frames > 9 && round == 2) channel[static_cast<std::size_t>(frames / 2)] = -kInf;
              std::copy(channel.begin(), channel.end(), inTogether.back().data[static_cast<std::size_t>(c)].begin());
            }
          }
          std::vector<compBand::Block> blocks;
          for (std::size_t k = 0; k < group.size(); ++k) {
            const bool apply = bands[static_cast<std::size_t>(group[k])].applyGains;
            alone[k]->process(inAlone[k].ptrs.data(), frames, apply);
            blocks.push_back({together[k].get(), inTogether[k].ptrs.data(), apply});
          }
          compBand::processTogether(blocks, frames);
          for (std::size_t k = 0; k < group.size(); ++k) {
            SCOPED_TRACE(::testing::Message() << "band " << k << ", " << frames << " frames, round " << round);
            for (std::size_t c = 0; c < inAlone[k].data.size(); ++c) {
              for (int i = 0; i < frames; ++i) {
                const double a = inAlone[k].data[c][static_cast<std::size_t>(i)];
                const double t = inTogether[k].data[c][static_cast<std::size_t>(i)];
                ASSERT_TRUE(a == t || (std::isnan(a) && std::isnan(t))) << "channel " << c << " frame " << i;
              }
            }
            EXPECT_EQ(alone[k]->getBlockGain(), together[k]->getBlockGain());
            EXPECT_EQ(alone[k]->getBlockPeak(), together[k]->getBlockPeak());
            EXPECT_EQ(Access::meanPower(*alone[k]), Access::meanPower(*together[k]));
            EXPECT_EQ(Access::peakPower(*alone[k]), Access::peakPower(*together[k]));
            EXPECT_EQ(Access::attackCoeff(*alone[k]), Access::attackCoeff(*together[k]));
            EXPECT_EQ(Access::autoThresholdLow(*alone[k]), Access::autoThresholdLow(*together[k]));
          }
        }
      }
    }
  }
}

TEST(CompBandLimits, UnsetBandAndZeroChannelsTouchNoSample) {
  // Before setChannels the band has no channels: process reads and writes no sample.
  compBand band{1, 1000, 50, 5000};
  band.process(nullptr, 512);
  EXPECT_EQ(band.getBlockGain(), 1.0);
  EXPECT_EQ(band.getBlockPeak(), 0.0);

  // Channel count 0 after a signal: statistics unchanged, the envelope decays, gains still 1.
  band.setAttack(10);
  band.setRelease(100);
  band.setThreshold(-20);
  band.setRatio(4);
  band.setChannels(2);
  band.setSampleRate(48000);
  Block b(2, 512, 1.0);
  b.run(band);
  const double mean = Access::meanPower(band);
  const double peakBefore = band.getBlockPeak();
  band.setChannels(0);
  band.process(nullptr, 512);
  EXPECT_EQ(Access::meanPower(band), mean);
  EXPECT_GT(band.getBlockPeak(), 0.0);
  EXPECT_LT(band.getBlockPeak(), peakBefore);
  EXPECT_LT(band.getBlockGain(), 1.0);  // the decaying envelope is still over the threshold
}

TEST(CompBandLimits, BlocksLongerThanTheWorkBufferAreProcessedWhole) {
  compBand band{1, 1000, 50, 5000};
  band.setAttack(10);
  band.setRelease(100);
  band.setThreshold(-20);
  band.setRatio(20);
  band.setChannels(2);
  band.setBlockSize(-4);  // no frames, no exception
  band.setBlockSize(16);
  Block b(2, 1024, 1.0);
  b.run(band);
  EXPECT_NEAR(b.data[0][1023], 0.1, 1e-12);
  EXPECT_NEAR(b.data[1][1023], 0.1, 1e-12);
}

// Settings written and results read on other threads while the band processes. Under the
// thread sanitizer (TC_SANITIZE=thread) this shows that no value crosses threads unguarded.
TEST(CompBandThreads, SettersAndReadersRunBesideProcess) {
  compBand band{1, 1000, 50, 5000};
  band.setAttack(10);
  band.setRelease(100);
  band.setChannels(2);
  band.setSampleRate(48000);
  band.setBlockSize(256);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; !done.load(); ++i) {
      band.setThreshold(-(i % 60));
      band.setRatio(1 + i % 20);
      band.setKnee(i % 12);
      band.setAttack(1 + i % 1000);
      band.setRelease(50 + i % 5000);
      band.setAutoAttack(i % 2);
      band.setAutoRelease(i % 3);
      band.setAutoRatio(i % 5 == 0);
      band.setAutoThreshold(i % 7 == 0);
    }
  });
  std::thread reader([&] {
    while (!done.load()) {
      const double peak = band.getBlockPeak();
      const double gain = band.getBlockGain();
      ASSERT_TRUE(std::isfinite(peak) && std::isfinite(gain));
    }
  });
  Block b(2, 256);
  for (int n = 0; n < 200; ++n) {
    for (int i = 0; i < 256; ++i) b.data[0][i] = b.data[1][i] = std::sin(0.05 * (n * 256 + i));
    b.run(band);
  }
  done = true;
  writer.join();
  reader.join();
  EXPECT_TRUE(std::isfinite(band.getBlockGain()));
}

}  // namespace
