// Design responses against references nobody here wrote: scipy.signal.butter for the Butterworth
// low-, high- and band-pass, the Audio EQ Cookbook formulas for the RBJ designs (both through the
// table written by make_reference.py), and the defining points of the Butterworth shelves.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "tests/filterkit/test_support.h"

namespace {

using namespace tc_test;

struct ButterworthReference {
  int kind, order;
  double fs, f1, f2, probe, re, im;
};
struct RbjReference {
  int design;
  double fs, frequency, a, b, probe, re, im;
};
#include "tests/filterkit/reference_tables.inc"

void expectResponseNear(std::complex<double> got, std::complex<double> want) {
  // Relative to the magnitude, with a floor for the deep stop band.
  EXPECT_LE(std::abs(got - want), 1e-9 * std::abs(want) + 1e-13) << "got " << got << " want " << want;
}

TEST(ButterworthDesign, MatchesScipyButter) {
  const int designOf[] = {kBwLowPass, kBwHighPass, kBwBandPass};
  for (const auto& row : kButterworthReference) {
    SCOPED_TRACE(testing::Message() << "kind " << row.kind << " order " << row.order << " fs " << row.fs << " "
                                    << row.f1 << ".." << row.f2 << " at " << row.probe << " Hz");
    auto f = makeDesign(designOf[row.kind]);
    if (row.kind == 2) {
      // Band edges are centre -+ bandwidth / 2.
      setByIndex(*f, {row.fs, double(row.order), 0.5 * (row.f1 + row.f2), row.f2 - row.f1});
    } else {
      setByIndex(*f, {row.fs, double(row.order), row.f1});
    }
    expectResponseNear(f->response(row.probe / row.fs), {row.re, row.im});
  }
}

TEST(RbjDesign, MatchesAudioEqCookbook) {
  const int designOf[] = {kRbjLowPass,  kRbjHighPass, kRbjAllPass,   kRbjBandPass2,
                          kRbjBandStop, kRbjLowShelf, kRbjHighShelf, kRbjBandShelf};
  for (const auto& row : kRbjReference) {
    SCOPED_TRACE(testing::Message() << "design " << row.design << " fs " << row.fs << " f " << row.frequency << " a "
                                    << row.a << " b " << row.b << " at " << row.probe << " Hz");
    auto f = makeDesign(designOf[row.design]);
    if (row.design <= 4) {
      setByIndex(*f, {row.fs, row.frequency, row.a});
    } else {
      setByIndex(*f, {row.fs, row.frequency, row.a, row.b});
    }
    expectResponseNear(f->response(row.probe / row.fs), {row.re, row.im});
  }
}

// Analog shelf prototype: full gain at the far end, half the gain (dB) at the cutoff or band
// edges, 0 dB at the other end. The bilinear transform maps DC to z = 1 and s = infinity to
// Nyquist exactly; the band centre is the geometric mean of the prewarped edges.
TEST(ButterworthShelf, HitsItsDefiningPoints) {
  struct Case {
    int design;
    double fs, frequency, bandwidth;
  };
  const Case cases[] = {
      {kBwLowShelf, 44100, 200, 0},   {kBwLowShelf, 192000, 5000, 0},  {kBwHighShelf, 44100, 6000, 0},
      {kBwHighShelf, 192000, 300, 0}, {kBwBandShelf, 44100, 550, 900}, {kBwBandShelf, 192000, 4500, 7000},
  };
  for (const Case& c : cases) {
    for (int order : {1, 2, 3, 8}) {
      for (double gain : {12.0, -18.0}) {
        SCOPED_TRACE(testing::Message() << "design " << c.design << " fs " << c.fs << " f " << c.frequency << " order "
                                        << order << " gain " << gain);
        auto f = makeDesign(c.design);
        if (c.design == kBwBandShelf) {
          setByIndex(*f, {c.fs, double(order), c.frequency, c.bandwidth, gain});
        } else {
          setByIndex(*f, {c.fs, double(order), c.frequency, gain});
        }
        const double dc = magnitudeDb(f->response(0.0));
        const double nyquist = magnitudeDb(f->response(0.5));
        if (c.design == kBwLowShelf) {
          EXPECT_NEAR(dc, gain, 1e-9);
          EXPECT_NEAR(nyquist, 0.0, 1e-9);
          EXPECT_NEAR(magnitudeDb(f->response(c.frequency / c.fs)), gain / 2, 1e-9);
        } else if (c.design == kBwHighShelf) {
          EXPECT_NEAR(dc, 0.0, 1e-9);
          EXPECT_NEAR(nyquist, gain, 1e-9);
          EXPECT_NEAR(magnitudeDb(f->response(c.frequency / c.fs)), gain / 2, 1e-9);
        } else {
          const double lower = c.frequency - c.bandwidth / 2, upper = c.frequency + c.bandwidth / 2;
          const double w0 = std::sqrt(std::tan(M_PI * lower / c.fs) * std::tan(M_PI * upper / c.fs));
          EXPECT_NEAR(dc, 0.0, 1e-9);
          EXPECT_NEAR(nyquist, 0.0, 1e-9);
          EXPECT_NEAR(magnitudeDb(f->response(std::atan(w0) / M_PI)), gain, 1e-9);
          EXPECT_NEAR(magnitudeDb(f->response(lower / c.fs)), gain / 2, 1e-9);
          EXPECT_NEAR(magnitudeDb(f->response(upper / c.fs)), gain / 2, 1e-9);
        }
      }
    }
  }
}

TEST(ButterworthDesign, BandDesignOfOrderNHas2NPoles) {
  // Far below the band a band-pass of order N falls at 6N dB per octave (N zeros at DC).
  auto f = makeDesign(kBwBandPass);
  for (int order : {1, 4, 8}) {
    setByIndex(*f, {48000, double(order), 5000, 2000});
    const double slope = magnitudeDb(f->response(20.0 / 48000)) - magnitudeDb(f->response(10.0 / 48000));
    EXPECT_NEAR(slope, 6.0206 * order, 0.01) << "order " << order;
  }
}

TEST(ButterworthDesign, FractionalOrderIsRoundedToNearestAndClamped) {
  struct Case {
    double order;
    int used;
  };
  const Case cases[] = {{2.4, 2}, {2.5, 3}, {7.6, 8}, {0.2, 1}, {-3.0, 1}, {11.0, 8}};
  for (const Case& c : cases) {
    auto fractional = makeDesign(kBwLowPass);
    auto whole = makeDesign(kBwLowPass);
    setByIndex(*fractional, {48000, c.order, 1000});
    setByIndex(*whole, {48000, double(c.used), 1000});
    for (double probe : {0.01, 0.03, 0.2})
      EXPECT_EQ(fractional->response(probe), whole->response(probe)) << "order " << c.order;
  }
}

// Filtering agrees with the reported response: a sine comes out scaled by |H| and shifted by
// arg H once the transient has died away.
TEST(DirectFormII, SteadyStateSineFollowsTheResponse) {
  struct Case {
    int design;
    std::vector<double> params;
    double probeHz;
  };
  const Case cases[] = {
      {kBwBandPass, {48000, 4, 550, 900}, 300},
      {kBwLowShelf, {48000, 3, 200, 9}, 150},
      {kRbjBandShelf, {44100, 1000, -8, 1}, 1200},
  };
  for (const Case& c : cases) {
    auto f = makeDesign(c.design);
    setByIndex(*f, c.params);
    const double fs = c.params[0], w = 2 * M_PI * c.probeHz / fs;
    const int frames = int(fs);  // one second
    std::vector<double> x(frames);
    for (int n = 0; n < frames; ++n) x[n] = std::sin(w * n);
    processMono(*f, x.data(), frames);
    const std::complex<double> h = f->response(c.probeHz / fs);
    for (int n = frames - 100; n < frames; ++n)
      ASSERT_NEAR(x[n], std::abs(h) * std::sin(w * n + std::arg(h)), 1e-9) << "design " << c.design;
  }
}

// Values outside the useful range give finite filters: a band of zero or negative width,
// frequencies at 0, at and beyond Nyquist, Q and octave bandwidths of 0, a slope beyond the
// cookbook's limit.
TEST(DesignLimits, OutOfRangeParametersStayFinite) {
  struct Case {
    int design;
    std::vector<double> params;
  };
  const Case cases[] = {
      {kBwBandPass, {48000, 4, 500, 0}},
      {kBwBandPass, {48000, 4, 500, -200}},
      {kBwBandPass, {48000, 8, 30000, 900}},
      {kBwBandPass, {48000, 4, 100, 5000}},
      {kBwBandShelf, {48000, 2, 6000, 0}},
      {kBwLowPass, {48000, 8, 0}},
      {kBwHighPass, {48000, 8, 24000}},
      {kBwLowShelf, {48000, 2, 96000, 12}},
      {kBwHighShelf, {44100, 8, -5, -40}},
      {kRbjLowPass, {44100, 1000, 0}},
      {kRbjAllPass, {44100, 0, 1}},
      {kRbjBandPass2, {44100, 1000, 0}},
      {kRbjBandStop, {44100, 22050, 1e9}},
      {kRbjLowShelf, {44100, 1000, 24, 40}},
      {kRbjHighShelf, {44100, 1000, -24, 0}},
      {kRbjBandShelf, {44100, 21000, 6, 0}},
      {kBwLowPass, {0, 4, 1000}},
  };
  const std::vector<double> noise = pinkNoise(8192, 11);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "design " << c.design);
    auto f = makeDesign(c.design);
    setByIndex(*f, c.params);
    for (double probe : {0.0, 0.01, 0.25, 0.5, 0.75, 3.0})
      EXPECT_TRUE(std::isfinite(std::abs(f->response(probe)))) << probe;
    std::vector<double> x = noise;
    processMono(*f, x.data(), int(x.size()));
    for (double v : x) ASSERT_TRUE(std::isfinite(v));
  }
}

TEST(DesignLimits, ZeroWidthBandPassesNothingAndZeroWidthShelfChangesNothing) {
  const std::vector<double> noise = pinkNoise(4096, 5);
  auto bandPass = makeDesign(kBwBandPass);
  setByIndex(*bandPass, {48000, 4, 500, 0});
  std::vector<double> x = noise;
  processMono(*bandPass, x.data(), int(x.size()));
  for (double v : x) ASSERT_EQ(v, 0.0);
  EXPECT_EQ(std::abs(bandPass->response(500.0 / 48000)), 0.0);

  auto shelf = makeDesign(kBwBandShelf);
  setByIndex(*shelf, {48000, 2, 500, 0, 12});
  x = noise;
  processMono(*shelf, x.data(), int(x.size()));
  EXPECT_EQ(x, noise);
}

TEST(Response, RepeatsAboveNyquist) {
  auto f = makeDesign(kBwHighShelf);
  setByIndex(*f, {44100, 2, 3000, 6});
  for (double probe : {0.05, 0.2, 0.45}) {
    const auto base = f->response(probe);
    EXPECT_NEAR(std::abs(f->response(probe + 1.0) - base), 0.0, 1e-9);
    EXPECT_NEAR(std::abs(f->response(1.0 - probe) - std::conj(base)), 0.0, 1e-9);
  }
}

}  // namespace
