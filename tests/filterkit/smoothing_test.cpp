// The smoothed design's glide: the first set at once, later sets gliding linearly (the order too)
// over the transition, restarting from the current position, advancing only while processing,
// the response reporting the target; and the fast glide against a per-sample redesign.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/filterkit/test_support.h"

namespace {

using namespace tc_test;
namespace B = Dsp::Butterworth::Design;

constexpr int kTransition = 100;

Dsp::Params paramsOf(std::vector<double> values) {
  Dsp::Params p;
  for (size_t i = 0; i < values.size(); ++i) p[int(i)] = values[i];
  return p;
}

void expectParams(const Dsp::Params& got, const Dsp::Params& want, int count) {
  for (int i = 0; i < count; ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << "index " << i;
}

Dsp::Params lerp(const Dsp::Params& a, const Dsp::Params& b, double t) {
  Dsp::Params p;
  for (int i = 0; i < Dsp::maxParameters; ++i) p[i] = a[i] + (b[i] - a[i]) * t;
  return p;
}

// Rate, order, centre, width, gain.
const Dsp::Params kA = paramsOf({48000, 8, 2000, 500, -6});
const Dsp::Params kB = paramsOf({48000, 2, 550, 900, 4});
const Dsp::Params kC = paramsOf({48000, 4, 1000, 200, -10});

TEST(Glide, FirstSetTakesEffectAtOnce) {
  Smoothed<B::BandShelf<8>> f(kTransition);
  f.setParams(kA);
  processSilence(f, 1);
  EXPECT_FALSE(f.isGliding());
  expectParams(f.getTransitionParams(), kA, 5);
}

TEST(Glide, LaterSetGlidesLinearlyOverTheTransition) {
  Smoothed<B::BandShelf<8>> f(kTransition);
  f.setParams(kA);
  f.setParams(kB);
  processSilence(f, 25);
  expectParams(f.getTransitionParams(), lerp(kA, kB, 0.25), 5);
  processSilence(f, 25);
  // Midpoint: order 5, centre 1275 Hz, width 700 Hz, gain -1 dB.
  expectParams(f.getTransitionParams(), paramsOf({48000, 5, 1275, 700, -1}), 5);
  EXPECT_TRUE(f.isGliding());
  processSilence(f, 50);
  expectParams(f.getTransitionParams(), kB, 5);
  EXPECT_FALSE(f.isGliding());
}

TEST(Glide, SetDuringGlideRestartsFromCurrentPosition) {
  Smoothed<B::BandShelf<8>> f(kTransition);
  f.setParams(kA);
  f.setParams(kB);
  processSilence(f, 25);
  const Dsp::Params position = lerp(kA, kB, 0.25);
  f.setParams(kC);
  processSilence(f, 50);
  expectParams(f.getTransitionParams(), lerp(position, kC, 0.5), 5);
  processSilence(f, 49);
  EXPECT_TRUE(f.isGliding());  // the full transition again, not the rest of the first one
  processSilence(f, 1);
  expectParams(f.getTransitionParams(), kC, 5);
}

TEST(Glide, AdvancesOnlyWhileProcessingAndResponseReportsTarget) {
  Smoothed<B::BandShelf<8>> f(kTransition);
  Smoothed<B::BandShelf<8>> atTarget(kTransition);
  atTarget.setParams(kB);
  f.setParams(kA);
  processSilence(f, 10);
  f.setParams(kB);
  // Not processed: the response is already the target's, the glide has not moved.
  for (double probe : {0.001, 0.01, 0.1}) EXPECT_EQ(f.response(probe), atTarget.response(probe));
  expectParams(f.getParams(), kB, 5);
  processSilence(f, 1);
  expectParams(f.getTransitionParams(), lerp(kA, kB, 1.0 / kTransition), 5);
}

TEST(Glide, ReinitStartsAFreshDesign) {
  Smoothed<B::BandShelf<8>> f(kTransition);
  f.setParams(kA);
  f.setParams(kB);
  std::vector<double> x(30, 1.0);
  processMono(f, x.data(), 30);
  f.reinit(40);
  EXPECT_EQ(f.getTransitionSamples(), 40);
  expectParams(f.getParams(), f.getDefaultParams(), 5);
  f.setParams(kC);  // first set after reinit: at once, and the old filter memory is gone
  std::vector<double> silence(10, 0.0);
  processMono(f, silence.data(), 10);
  EXPECT_FALSE(f.isGliding());
  for (double v : silence) EXPECT_EQ(v, 0.0);
  f.setParams(kA);
  processSilence(f, 20);
  expectParams(f.getTransitionParams(), lerp(kC, kA, 0.5), 5);
}

// With a redesign interval of 1 every sample runs on the exact design of its own parameter
// position. Checked against a first-order Butterworth low-pass written out from the bilinear
// transform: W = tan(pi fc / fs), b0 = b1 = W / (1 + W), a1 = (W - 1) / (W + 1), in direct form
// II, with the cutoff stepping linearly from 500 Hz to 5 kHz over 64 samples.
TEST(Glide, PerSampleRedesignFollowsTheParameterLine) {
  Smoothed<B::LowPass<8>> f(64);
  f.setRedesignInterval(1);
  f.setParams(paramsOf({48000, 1, 500}));
  f.setParams(paramsOf({48000, 1, 5000}));
  std::vector<double> x = pinkNoise(100, 3), expected(100);
  double w1 = 0.0;
  for (int n = 0; n < 100; ++n) {
    const double cutoff = n < 64 ? 500.0 + 4500.0 * (n + 1) / 64.0 : 5000.0;
    const double W = std::tan(M_PI * cutoff / 48000);
    const double b = W / (1 + W), a1 = (W - 1) / (W + 1);
    const double w = x[n] - a1 * w1;
    expected[n] = b * w + b * w1;
    w1 = w;
  }
  processMono(f, x.data(), 40);  // two blocks: the glide carries across block boundaries
  processMono(f, x.data() + 40, 60);
  for (int n = 0; n < 100; ++n) EXPECT_NEAR(x[n], expected[n], 1e-14) << n;
}

// The fast glide against the per-sample redesign, on pink noise, as the plug-in drives a shelf:
// a new gain every 512 samples (random steps of up to 3 dB, so the shelf always glides), and the
// 0.03 s glide from the designs' defaults to the settings after a rebuild.
TEST(Glide, FastGlideStaysWithin100DbOfPerSampleRedesign) {
  struct Case {
    int design;
    double fs;
    std::vector<double> settings;  // the first set; later sets change the gain only
    bool gainSteps;
  };
  const Case cases[] = {
      {kBwLowShelf, 48000, {48000, 2, 100, 0}, true},
      {kBwBandShelf, 48000, {48000, 2, 550, 900, 0}, true},
      {kBwBandShelf, 192000, {192000, 2, 4500, 7000, 0}, true},
      {kBwHighShelf, 192000, {192000, 2, 8000, 0}, true},
      {kBwLowShelf, 48000, {48000, 2, 100, 3}, false},
      {kBwBandShelf, 192000, {192000, 2, 550, 900, 3}, false},
      {kBwBandPass, 48000, {48000, 4, 550, 900}, false},
      {kBwBandPass, 192000, {192000, 4, 4500, 7000}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "design " << c.design << " fs " << c.fs
                                    << (c.gainSteps ? " gain steps" : " rebuild glide"));
    const int transition = int(0.03 * c.fs);
    const std::vector<double> input = pinkNoise(int(c.fs), 17);
    std::vector<double> outputs[2];
    for (int pass = 0; pass < 2; ++pass) {
      auto f = makeDesign(c.design, transition);
      auto* smoothed = f.get();
      if (pass == 0) {
        // Per-sample redesign: the reference.
        if (c.design == kBwLowShelf) static_cast<Smoothed<B::LowShelf<8>>*>(smoothed)->setRedesignInterval(1);
        if (c.design == kBwHighShelf) static_cast<Smoothed<B::HighShelf<8>>*>(smoothed)->setRedesignInterval(1);
        if (c.design == kBwBandShelf) static_cast<Smoothed<B::BandShelf<8>>*>(smoothed)->setRedesignInterval(1);
        if (c.design == kBwBandPass) static_cast<Smoothed<B::BandPass<8>>*>(smoothed)->setRedesignInterval(1);
      }
      // As a rebuild does: defaults with the rate and order 8 first, then the settings.
      Dsp::Params build = f->getDefaultParams();
      build[0] = c.fs;
      build[1] = 8;
      f->setParams(build);
      std::vector<double>& x = outputs[pass];
      x = input;
      std::mt19937 steps(23);
      std::uniform_real_distribution<double> step(-3.0, 3.0);
      double gain = 0.0;
      for (int start = 0; start < int(x.size()); start += 512) {
        if (start == 0) {
          setByIndex(*f, c.settings);
        } else if (c.gainSteps) {
          gain = std::clamp(gain + step(steps), -24.0, 12.0);
          f->setParamById(Dsp::idGain, gain);
        }
        processMono(*f, x.data() + start, std::min(512, int(x.size()) - start));
      }
    }
    EXPECT_LT(relativeErrorDb(outputs[0], outputs[1]), -100.0);
  }
}

}  // namespace
