// Input far beyond any real signal: one absurd finite sample (1e30 from a broken upstream
// plug-in) must neither make the output non-finite nor hold a band's compressor down for longer
// than a real +60 dBFS peak does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "tests/plugin/plugin_test_support.h"

namespace tc::plugintest {
namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kSeconds = 2;
constexpr int kWindow = 480;  // 10 ms

struct Settings {
  const char* what;
  bool expand;
  double ratio;
  int oversampling;
};

// Left channel: a 1 kHz sine of amplitude 0.5 whose first sample is `first`; both channels alike.
std::vector<double> Render(const Settings& s, double first) {
  PluginFixture f(kRate, kBlock);
  for (int b = 0; b < kBandCount; ++b) {
    f.set(BandParam(b, kBandThreshold), -40.0);
    f.set(BandParam(b, kBandRatio), s.ratio);
    f.set(BandParam(b, kBandExpand), s.expand ? 1.0 : 0.0);
  }
  f.set(kOversampling, s.oversampling);
  std::vector<double> input = Sine(static_cast<std::size_t>(kRate) * kSeconds, 1000.0, kRate, 0.5);
  input[0] = first;
  std::vector<double> output;
  for (std::size_t start = 0; start < input.size(); start += kBlock) {
    const std::size_t end = std::min(start + kBlock, input.size());
    std::vector<double> left(input.begin() + static_cast<std::ptrdiff_t>(start),
                             input.begin() + static_cast<std::ptrdiff_t>(end));
    std::vector<double> right = left;
    f.process(left, right);
    output.insert(output.end(), left.begin(), left.end());
  }
  return output;
}

// The index of the last 10 ms window whose RMS differs from the undisturbed output's by more than
// 1 dB (the disturbance's end), or -1.
int LastDisturbedWindow(const std::vector<double>& output, const std::vector<double>& undisturbed) {
  int last = -1;
  for (std::size_t w = 0; w + kWindow <= output.size(); w += kWindow) {
    double a = 0.0, b = 0.0;
    for (std::size_t i = w; i < w + kWindow; ++i) {
      a += output[i] * output[i];
      b += undisturbed[i] * undisturbed[i];
    }
    if (!(std::fabs(10.0 * std::log10(a / b)) <= 1.0)) last = static_cast<int>(w / kWindow);
  }
  return last;
}

TEST(ExtremeInputTest, OneAbsurdSampleActsNoLongerThanARealPeak) {
  const Settings settings[] = {
      {"Expand, ratio 20", true, 20.0, kOversamplingNone},
      {"Expand, ratio 20, 4X", true, 20.0, kOversampling4X},
      {"compressing, ratio 20", false, 20.0, kOversamplingNone},
  };
  const double kRealPeak = 1000.0;  // +60 dBFS
  for (const Settings& s : settings) {
    SCOPED_TRACE(s.what);
    const std::vector<double> undisturbed = Render(s, 0.0);
    const int realPeakEnd = LastDisturbedWindow(Render(s, kRealPeak), undisturbed);
    ASSERT_LT(realPeakEnd, kSeconds * 100 - 10);  // the real peak's effect ends within the run
    for (const double first : {1e30, -1e30, 1e300, DBL_MAX, -DBL_MAX, 1e6}) {
      SCOPED_TRACE(first);
      const std::vector<double> output = Render(s, first);
      // Finite, and within what a 32-bit host buffer holds.
      double peak = 0.0;
      for (const double y : output) peak = std::max(peak, std::fabs(y));
      EXPECT_TRUE(AllFinite(output));
      EXPECT_LT(peak, FLT_MAX);
      EXPECT_LE(LastDisturbedWindow(output, undisturbed), realPeakEnd);
    }
  }
}

// The input clamp sits at +60 dBFS (1000), no lower and no higher. At neutral settings the chain
// is linear and every gain is exactly 1, so twice an input gives twice the output, bit for bit
// (doubling rounds nothing): a sample just below the clamp passes as it is (its output is twice
// that of its half), one just above it is held at the clamp (its output is that of 1000 itself).
TEST(ExtremeInputTest, TheClampHoldsAtItsLevelAndNotBelow) {
  const auto render = [](double spike) {
    PluginFixture f(kRate, kBlock);
    std::vector<double> left(kBlock, 0.0);
    left[10] = spike;
    std::vector<double> right = left;
    f.process(left, right);
    return left;
  };
  const auto twice = [](std::vector<double> v) {
    for (double& x : v) x *= 2.0;
    return v;
  };
  const double justBelow = std::nextafter(1000.0, 0.0);
  const double justAbove = std::nextafter(1000.0, 2000.0);
  struct Case {
    const char* what;
    double spike;
    std::vector<double> expected;
  } cases[] = {
      {"just below", justBelow, twice(render(justBelow / 2.0))},
      {"just below, negative", -justBelow, twice(render(-justBelow / 2.0))},
      {"at the clamp", 1000.0, twice(render(500.0))},
      {"just above", justAbove, render(1000.0)},
      {"just above, negative", -justAbove, render(-1000.0)},
      {"far above", 1e6, render(1000.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(render(c.spike), c.expected);
  }
  // And the clamp is no identity above it: the held output is not twice that of half the input.
  EXPECT_NE(render(1200.0), twice(render(600.0)));
}

}  // namespace
}  // namespace tc::plugintest
