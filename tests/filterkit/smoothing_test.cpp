// The smoothed design's glide: the first set at once, later sets gliding linearly (the order too)
// over the transition, restarting from the current position, advancing only while processing,
// the response reporting the target; the fast glide against a per-sample redesign; and two
// designs run side by side (processWith) against each run alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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

// A rebuild re-applies its settings after reinit and then starts the design on them: every set
// since reinit takes effect at once (no glide from the defaults or the first set), with a clear
// filter memory; a later set glides as before.
TEST(Glide, StartAtTargetTakesTheSetsSinceReinitAtOnce) {
  Smoothed<B::BandShelf<8>> f(kTransition);
  Smoothed<B::BandShelf<8>> fresh(kTransition);
  f.setParams(kA);
  std::vector<double> x(30, 1.0);
  processMono(f, x.data(), 30);  // memory that the new start must not keep
  f.reinit(kTransition);
  f.setParams(kA);  // the rebuild's first set
  f.setParams(kB);  // the settings re-applied: on their own, a glide from kA
  f.startAtTarget();
  fresh.setParams(kB);
  std::vector<double> a(200), b(200);
  for (int i = 0; i < 200; ++i) a[std::size_t(i)] = b[std::size_t(i)] = std::sin(0.1 * i) + (i == 0);
  processMono(f, a.data(), 200);
  processMono(fresh, b.data(), 200);
  EXPECT_FALSE(f.isGliding());
  expectParams(f.getTransitionParams(), kB, 5);
  EXPECT_EQ(a, b);
  f.setParams(kC);
  processSilence(f, 50);
  expectParams(f.getTransitionParams(), lerp(kB, kC, 0.5), 5);
}

// A second channel slot that joins the first carries on from it: its glide, coefficients and
// memory, so that equal inputs give equal outputs from the first sample; its own target, where it
// differs, is then reached by a glide.
TEST(Glide, ContinueFromCarriesTheGlideAndTheMemory) {
  Smoothed<B::BandShelf<8>> first(kTransition), second(kTransition);
  first.setParams(kA);
  second.setParams(kA);
  std::vector<double> history(300), other(300, 0.25);
  for (int i = 0; i < 300; ++i) history[std::size_t(i)] = std::sin(0.05 * i);
  processMono(first, history.data(), 300);
  processMono(second, other.data(), 40);  // stale: another signal, stopped long ago
  first.setParams(kB);
  second.setParams(kB);
  processSilence(first, 30);  // mid-glide
  second.continueFrom(first);
  std::vector<double> a(400), b(400);
  for (int i = 0; i < 400; ++i) a[std::size_t(i)] = b[std::size_t(i)] = std::cos(0.07 * i);
  processMono(first, a.data(), 400);
  processMono(second, b.data(), 400);
  EXPECT_EQ(a, b);

  Smoothed<B::BandShelf<8>> third(kTransition);
  third.setParams(kC);
  third.continueFrom(first);
  EXPECT_TRUE(third.isGliding());
  expectParams(third.getTransitionParams(), kB, 5);
  processSilence(third, kTransition);
  expectParams(third.getTransitionParams(), kC, 5);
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
      {kBwLowShelf, 48000, {48000, 2, 100, 0}, true},           {kBwBandShelf, 48000, {48000, 2, 550, 900, 0}, true},
      {kBwBandShelf, 192000, {192000, 2, 4500, 7000, 0}, true}, {kBwHighShelf, 192000, {192000, 2, 8000, 0}, true},
      {kBwLowShelf, 48000, {48000, 2, 100, 3}, false},          {kBwBandShelf, 192000, {192000, 2, 550, 900, 3}, false},
      {kBwBandPass, 48000, {48000, 4, 550, 900}, false},        {kBwBandPass, 192000, {192000, 4, 4500, 7000}, false},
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

// processWith runs two one-channel designs side by side: one two-lane kernel where both are at
// the same point (and the segment designs computed once where their glides are the same), each
// alone where they are not. Whatever the two do, each channel must come out bit for bit as from
// process() on its own design. Each case drives a pair run side by side and an identical pair
// run one after the other with the same parameter sets, in blocks of uneven lengths.
TEST(SideBySide, ProcessWithEqualsProcessOnEach) {
  struct Case {
    const char* name;
    int design;
    std::vector<double> first, second;  // the first set of each channel
    // The parameter at `index` (none: -1) in block n of each channel, set when it changes.
    int index;
    double (*valueA)(int block);
    double (*valueB)(int block);
    int interval;  // redesign interval of both
  };
  auto none = [](int) { return 0.0; };
  const Case cases[] = {
      // A shelf as the plug-in drives it: the same new gain on both channels before every
      // block, so both always glide, in step.
      {"shelf in step",
       kBwBandShelf,
       {48000, 2, 550, 900, 0},
       {48000, 2, 550, 900, 0},
       4,
       [](int n) { return -6.0 + 5.0 * std::sin(n * 0.7); },
       [](int n) { return -6.0 + 5.0 * std::sin(n * 0.7); },
       Dsp::kDefaultRedesignInterval},
      // Different gains: the same segment lengths only by chance; coefficients differ.
      {"shelf apart",
       kBwLowShelf,
       {48000, 2, 100, 0},
       {48000, 2, 100, 0},
       3,
       [](int n) { return -3.0 * (n % 4); },
       [](int n) { return 2.0 * (n % 3); },
       Dsp::kDefaultRedesignInterval},
      // One channel glides, the other is steady, then both steady.
      {"one glides",
       kBwHighShelf,
       {48000, 2, 8000, -4},
       {48000, 2, 8000, -4},
       3,
       [](int n) { return n < 6 ? -4.0 - n : -10.0; },
       [](int) { return -4.0; },
       Dsp::kDefaultRedesignInterval},
      // Steady crossovers with different settings per channel (different coefficients).
      {"steady band-pass",
       kBwBandPass,
       {48000, 4, 550, 900},
       {48000, 4, 1200, 300},
       -1,
       none,
       none,
       Dsp::kDefaultRedesignInterval},
      // Order glides: the number of sections changes on the way, at different moments ...
      {"order glide",
       kBwLowPass,
       {48000, 8, 1000},
       {48000, 7, 1000},
       1,
       [](int n) { return n < 9 ? 2.0 : 6.0; },
       [](int n) { return n < 2   ? 7.0
                          : n < 9 ? 3.0
                                  : 6.0; },
       Dsp::kDefaultRedesignInterval},
      // ... and at the same sample, to different numbers of sections: once the first glide is
      // over, order 3 to 2 and to 4, the same designs up to the switch halfway, then one section
      // and two.
      {"order switch",
       kBwLowPass,
       {48000, 3, 1000},
       {48000, 3, 1000},
       1,
       [](int n) { return n < 5 ? 3.0 : 1.9999999; },
       [](int n) { return n < 5 ? 3.0 : 4.0000001; },
       Dsp::kDefaultRedesignInterval},
      // Per-sample redesign, in step.
      {"per-sample redesign",
       kBwBandShelf,
       {48000, 2, 4500, 7000, 3},
       {48000, 2, 4500, 7000, 3},
       4,
       [](int n) { return 3.0 - n; },
       [](int n) { return 3.0 - n; },
       1},
      // A zero-width band-pass on one channel (another structure, one section of zeros).
      {"zero width",
       kBwBandPass,
       {48000, 2, 550, 900},
       {48000, 2, 550, 0},
       2,
       [](int n) { return 550.0 + 20.0 * n; },
       [](int n) { return 550.0 + 20.0 * n; },
       Dsp::kDefaultRedesignInterval},
      // One-section RBJ design.
      {"rbj peaking",
       kRbjBandShelf,
       {48000, 1000, 6, 1},
       {48000, 1000, 6, 1},
       2,
       [](int n) { return 6.0 - 1.5 * n; },
       [](int n) { return 6.0 - 1.5 * n; },
       Dsp::kDefaultRedesignInterval},
  };
  const int lengths[] = {512, 1, 100, 7, 1440, 3, 512, 64, 1000, 2, 333, 512};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto alone0 = makeDesign(c.design, 1440), alone1 = makeDesign(c.design, 1440);
    auto paired0 = makeDesign(c.design, 1440), paired1 = makeDesign(c.design, 1440);
    for (Dsp::Filter* f : {alone0.get(), alone1.get(), paired0.get(), paired1.get()}) {
      if (c.design == kBwBandShelf) static_cast<Smoothed<B::BandShelf<8>>*>(f)->setRedesignInterval(c.interval);
      Dsp::Params build = f->getDefaultParams();
      build[0] = 48000;
      build[1] = 8;
      f->setParams(build);
    }
    setByIndex(*alone0, c.first);
    setByIndex(*paired0, c.first);
    setByIndex(*alone1, c.second);
    setByIndex(*paired1, c.second);
    const std::vector<double> input0 = pinkNoise(8000, 5), input1 = pinkNoise(8000, 6);
    std::vector<double> a0 = input0, a1 = input1, p0 = input0, p1 = input1;
    int start = 0;
    for (int n = 0; n < 12; ++n) {
      if (c.index >= 0 && n > 0 && c.valueA(n) != c.valueA(n - 1)) {
        alone0->setParam(c.index, c.valueA(n));
        paired0->setParam(c.index, c.valueA(n));
      }
      if (c.index >= 0 && n > 0 && c.valueB(n) != c.valueB(n - 1)) {
        alone1->setParam(c.index, c.valueB(n));
        paired1->setParam(c.index, c.valueB(n));
      }
      const int frames = lengths[n];
      processMono(*alone0, a0.data() + start, frames);
      processMono(*alone1, a1.data() + start, frames);
      paired0->processWith(*paired1, frames, p0.data() + start, p1.data() + start);
      start += frames;
    }
    EXPECT_EQ(std::memcmp(a0.data(), p0.data(), sizeof(double) * a0.size()), 0);
    EXPECT_EQ(std::memcmp(a1.data(), p1.data(), sizeof(double) * a1.size()), 0);
    EXPECT_NE(a0, input0);  // the filters did filter
  }
}

// A design paired with itself processes both signals one after the other, as process() twice.
TEST(SideBySide, ProcessWithItselfIsTwoBlocks) {
  Smoothed<B::BandShelf<8>> alone(100), paired(100);
  for (Smoothed<B::BandShelf<8>>* f : {&alone, &paired}) {
    f->setParams(kA);
    f->setParams(kB);
  }
  std::vector<double> x = pinkNoise(60, 1), y = pinkNoise(60, 2), ax = x, ay = y;
  processMono(alone, ax.data(), 60);
  processMono(alone, ay.data(), 60);
  paired.processWith(paired, 60, x.data(), y.data());
  EXPECT_EQ(x, ax);
  EXPECT_EQ(y, ay);
}

}  // namespace
