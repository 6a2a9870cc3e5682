// eqBand: the bank's initial state, settings and their conversions, orders of operations,
// dynamic mode, routing (stereo, mid, side, solo, mono), bypass, saturation, the magnitude
// response, zero-width bands and rebuilds while the response is read on another thread.

#include "dsp/eq_band.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

// White-box access (a friend of eqBand).
struct eqBandProbe {
  static Dsp::Filter& main(eqBand& b, int type, int channel) { return *b.mainFilters[type][channel]; }
  static Dsp::Filter& solo(eqBand& b, int type, int channel) { return *b.soloFilters[type][channel]; }
  static int order(eqBand& b) { return b.order; }
  static int transition(eqBand& b, int channel) { return b.designs[channel].t0.main.getTransitionSamples(); }
  static double jitter(eqBand& b, int c) { return b.jitter[c]; }
  static void setJitter(eqBand& b, int c, double v) { b.jitter[c] = v; }
  static double peak(eqBand& b, int c) { return b.peak[c]; }
  static void setPeak(eqBand& b, int c, double v) { b.peak[c] = v; }
  static double attack(eqBand& b, int c) { return b.detectors[c].attackCoeff; }
  static double release(eqBand& b, int c) { return b.detectors[c].releaseCoeff; }
};

namespace {

using P = eqBandProbe;

double param(Dsp::Filter& f, int id) { return f.getParams()[f.findParamId(id)]; }

std::vector<double> noise(int frames, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(frames);
  for (double& x : v) x = u(g);
  return v;
}

// A band set up as the plug-in sets up a crossover: type, enabled, order, rate, frequency, Q.
void configure(eqBand& b, int type, int order, int rate, int hz, double q) {
  b.setType(type);
  b.setEnabled(true);
  b.setOrder(order);
  b.setSampleRate(rate);
  b.setFrequency(hz);
  b.setQ(q);
}

void processStereo(eqBand& b, std::vector<double>& l, std::vector<double>& r) {
  double* ch[2] = {l.data(), r.data()};
  b.process(ch, int(l.size()));
}

void processMono(eqBand& b, std::vector<double>& x) {
  double* ch[2] = {x.data(), nullptr};
  b.process(ch, int(x.size()));
}

TEST(EqBandState, NewBand) {
  eqBand b;
  EXPECT_EQ(b.getType(), kRbjBandShelf);
  EXPECT_EQ(b.getFrequency(), 1000);
  EXPECT_EQ(P::order(b), 4);
  EXPECT_EQ(b.getQ(), 0.707);
  EXPECT_EQ(b.getGain(), 0.0);
  EXPECT_EQ(b.getSource(), kSourceStereo);
  EXPECT_FALSE(b.isEnabled());
  EXPECT_FALSE(b.isBypassed());
  EXPECT_FALSE(b.isSolo());
  EXPECT_FALSE(b.isDynamic());
  EXPECT_FALSE(b.hasSaturation());
  for (double hz : {10.0, 1000.0, 30000.0}) EXPECT_EQ(b.getMagnitude(hz), 1.0);
  // Every design holds the build values only: rate 44100, index 1 at 8 (order 8 or 8 Hz).
  for (int t = 0; t < kFilterTypeCount; ++t) {
    for (int c = 0; c < 2; ++c) {
      for (Dsp::Filter* f : {&P::main(b, t, c), &P::solo(b, t, c)}) {
        const Dsp::Params p = f->getParams(), d = f->getDefaultParams();
        EXPECT_EQ(p[0], 44100);
        EXPECT_EQ(p[1], 8);
        for (int i = 2; i < Dsp::maxParameters; ++i) EXPECT_EQ(p[i], d[i]) << "type " << t;
      }
    }
    EXPECT_EQ(P::transition(b, 0), 1323);
  }
  for (int c = 0; c < 2; ++c) {
    EXPECT_GE(P::jitter(b, c), 0.0);
    EXPECT_LE(P::jitter(b, c), 5.0);
  }
}

// The jitter comes from the band's own generator: a reset (on the audio thread) takes no lock of
// the C library's rand() and leaves the host's sequence alone; bands and channels still differ.
TEST(EqBandState, JitterLeavesTheCLibrarysGeneratorAlone) {
  std::srand(7);
  const int expected = std::rand();
  std::srand(7);
  eqBand a, b;
  a.setSampleRate(48000);
  b.setSampleRate(96000);
  EXPECT_EQ(std::rand(), expected);
  EXPECT_NE(P::jitter(a, 0), P::jitter(a, 1));
  EXPECT_NE(P::jitter(a, 0), P::jitter(b, 0));
}

TEST(EqBandState, TransitionIsThirtyMillisecondsTruncated) {
  const std::pair<int, int> cases[] = {{44100, 1323}, {48000, 1440}, {96000, 2880}, {192000, 5760}};
  eqBand b;
  for (auto [rate, samples] : cases) {
    b.setSampleRate(rate);
    EXPECT_EQ(P::transition(b, 0), samples) << rate;
    EXPECT_EQ(P::transition(b, 1), samples) << rate;
    EXPECT_EQ(param(P::main(b, kButterworthLowPass, 1), Dsp::idSampleRate), rate);
  }
}

// Q 0.707 as octaves: log2(1 + y + sqrt(y)), y = 1 / (2 Q^2), with 3 Q for band-pass designs.
TEST(EqBandSettings, QBecomesOctaveBandwidth) {
  struct Case {
    int type;
    double mainOctaves, soloOctaves;
  };
  const Case cases[] = {
      {kRbjBandStop, 1.58518, 0.53060}, {kRbjBandPass, 0.53060, 0.53060}, {kRbjBandShelf, 1.58518, 0.53060}};
  for (const Case& c : cases) {
    eqBand b;
    b.setType(c.type);
    b.setQ(0.707);
    for (int ch = 0; ch < 2; ++ch) {
      EXPECT_NEAR(param(P::main(b, c.type, ch), Dsp::idBandwidth), c.mainOctaves, 5e-6) << c.type;
      EXPECT_NEAR(param(P::solo(b, c.type, ch), Dsp::idBandwidth), c.soloOctaves, 5e-6) << c.type;
    }
  }
}

TEST(EqBandSettings, QBecomesHertzBandwidthSlopeOrResonance) {
  eqBand b;
  b.setType(kButterworthBandPass);
  b.setQ(0.5);
  EXPECT_EQ(param(P::main(b, 9, 0), Dsp::idBandwidthHz), 500);
  EXPECT_EQ(param(P::solo(b, 9, 0), Dsp::idBandwidthHz), 500);
  b.setFrequency(2000);  // type 9 does not re-derive the width from the frequency
  EXPECT_EQ(param(P::main(b, 9, 0), Dsp::idBandwidthHz), 500);
  b.setQ(0.5);
  EXPECT_EQ(param(P::main(b, 9, 1), Dsp::idBandwidthHz), 1000);

  eqBand shelf;
  shelf.setType(kButterworthBandShelf);
  shelf.setQ(0.5);
  shelf.setFrequency(2000);  // type 3 does
  EXPECT_EQ(param(P::main(shelf, 3, 0), Dsp::idBandwidthHz), 1000);
  EXPECT_EQ(param(P::solo(shelf, 3, 1), Dsp::idBandwidthHz), 1000);

  for (int type : {kRbjLowShelf, kRbjHighShelf, kRbjAllPass}) {
    eqBand r;
    r.setType(type);
    r.setQ(0.9);
    const int mainId = type == kRbjAllPass ? Dsp::idQ : Dsp::idSlope;
    EXPECT_EQ(param(P::main(r, type, 0), mainId), 0.9) << type;
    EXPECT_EQ(param(P::solo(r, type, 0), Dsp::idQ), 0.9) << type;
  }
}

// Settings a type's designs lack change nothing, and the getters answer -999.
TEST(EqBandSettings, MissingSettingsChangeNothing) {
  auto snapshot = [](eqBand& b, int t) {
    std::vector<double> all;
    for (int c = 0; c < 2; ++c)
      for (Dsp::Filter* f : {&P::main(b, t, c), &P::solo(b, t, c)})
        for (int i = 0; i < Dsp::maxParameters; ++i) all.push_back(f->getParams()[i]);
    return all;
  };
  for (int t : {0, 1, 5, 7}) {
    eqBand b;
    b.setType(t);
    const auto before = snapshot(b, t);
    b.setQ(3.0);
    EXPECT_EQ(snapshot(b, t), before) << t;
    EXPECT_EQ(b.getQ(), -999) << t;
  }
  for (int t : {0, 1, 8, 9, 10, 11}) {
    eqBand b;
    b.setType(t);
    const auto before = snapshot(b, t);
    b.setGain(9.0);
    EXPECT_EQ(snapshot(b, t), before) << t;
    EXPECT_EQ(b.getGain(), -999) << t;
  }
}

TEST(EqBandSettings, OrderReachesMainDesignsOnly) {
  eqBand b;
  b.setType(kButterworthLowShelf);
  b.setOrder(2);
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(param(P::main(b, kButterworthLowShelf, c), Dsp::idOrder), 2);
    EXPECT_EQ(param(P::solo(b, kButterworthLowShelf, c), Dsp::idOrder), 8);
    EXPECT_EQ(param(P::main(b, kButterworthBandPass, c), Dsp::idOrder), 2);  // other types too
  }
}

TEST(EqBandSettings, SoloChangesNoParameterAndGainStillReachesMain) {
  eqBand b;
  b.setType(kButterworthHighShelf);
  b.setGain(3.0);
  const Dsp::Params before = P::main(b, 7, 0).getParams();
  b.setSolo(true);
  EXPECT_EQ(P::main(b, 7, 0).getParams()[3], before[3]);
  b.setGain(-5.0);
  EXPECT_EQ(param(P::main(b, 7, 0), Dsp::idGain), -5.0);
  EXPECT_EQ(param(P::main(b, 7, 1), Dsp::idGain), -5.0);
}

TEST(EqBandSettings, TypeOutsideTheTableIsIgnored) {
  eqBand b;
  b.setType(kButterworthLowPass);
  b.setType(12);
  b.setType(-1);
  EXPECT_EQ(b.getType(), kButterworthLowPass);
}

// Records the virtual calls, to check that every call goes through the virtual slots and the
// orders of operations.
class RecordingBand : public eqBand {
 public:
  std::string calls;
  void setType(int t) override {
    calls += "T";
    eqBand::setType(t);
  }
  void applyFrequency() override {
    calls += "F";
    eqBand::applyFrequency();
  }
  void applyQ() override {
    calls += "Q";
    eqBand::applyQ();
  }
  void applyGain() override {
    calls += "G";
    eqBand::applyGain();
  }
};

TEST(EqBandOrder, OperationsCallTheVirtualSlotsInOrder) {
  struct Case {
    const char* name;
    int type;
    void (*action)(eqBand&);
    const char* calls;
  };
  const Case cases[] = {
      {"setType", 0, [](eqBand& b) { b.setType(1); }, "TFQG"},
      {"setOrder", 0, [](eqBand& b) { b.setOrder(2); }, "FQG"},
      {"setFrequency", 0, [](eqBand& b) { b.setFrequency(300); }, "F"},
      {"setFrequency band-shelf", 3, [](eqBand& b) { b.setFrequency(300); }, "FQ"},
      {"setQ", 0, [](eqBand& b) { b.setQ(1); }, "Q"},
      {"setGain", 0, [](eqBand& b) { b.setGain(1); }, "G"},
      {"setDynamic", 0, [](eqBand& b) { b.setDynamic(true); }, "FGQ"},
      {"setSampleRate", 0, [](eqBand& b) { b.setSampleRate(48000); }, "TFQGFQGQFG"},
      {"setSampleRate band-shelf", 3, [](eqBand& b) { b.setSampleRate(48000); }, "TFQQGFQQGQFQG"},
      {"setSolo", 0, [](eqBand& b) { b.setSolo(true); }, ""},
  };
  for (const Case& c : cases) {
    RecordingBand b;
    b.setType(c.type);
    b.calls.clear();
    c.action(b);
    EXPECT_EQ(b.calls, c.calls) << c.name;
  }
  RecordingBand dyn;
  dyn.setType(kButterworthLowShelf);  // has a gain and no Q
  dyn.setDynamic(true);
  dyn.calls.clear();
  std::vector<double> l(16, 0.1), r(16, 0.1);
  processStereo(dyn, l, r);
  EXPECT_EQ(dyn.calls, "GF");
}

// Dynamic mode: v * (1 + 0.03 peak + 0.01 jitter); with peak 0.5 and jitter 2.5, 1000 Hz
// becomes 1040 Hz. Detector coefficients exp(-1000 / 44.1).
TEST(EqBandDynamic, OffsetsSettingsByPeakAndJitter) {
  eqBand b;
  b.setType(kButterworthLowPass);
  b.setSampleRate(44100);
  b.setFrequency(1000);  // coefficients now use the rate of 44100
  for (int c = 0; c < 2; ++c) {
    EXPECT_NEAR(P::attack(b, c), std::exp(-1000 / 44.1), 1e-20);
    EXPECT_NEAR(P::attack(b, c), 1.4e-10, 0.05e-10);
    EXPECT_EQ(P::release(b, c), P::attack(b, c));
    P::setPeak(b, c, 0.5);
    P::setJitter(b, c, 2.5);
  }
  b.setDynamic(true);
  EXPECT_DOUBLE_EQ(param(P::main(b, 0, 0), Dsp::idFrequency), 1040);
  EXPECT_DOUBLE_EQ(param(P::solo(b, 0, 1), Dsp::idFrequency), 1040);

  // The settings of a block follow that block's detector peak; the peaks are left at 0.
  P::setJitter(b, 0, 1.0);
  P::setJitter(b, 1, 3.0);
  P::setPeak(b, 0, 0.0);  // setDynamic left the peaks as they were
  P::setPeak(b, 1, 0.0);
  std::vector<double> l(64, 0.5), r(64, -0.25);
  processStereo(b, l, r);
  EXPECT_DOUBLE_EQ(param(P::main(b, 0, 0), Dsp::idFrequency), 1000 * (1 + 0.015 + 0.01));
  EXPECT_DOUBLE_EQ(param(P::main(b, 0, 1), Dsp::idFrequency), 1000 * (1 + 0.0075 + 0.03));
  EXPECT_EQ(P::peak(b, 0), 0.0);
  EXPECT_EQ(P::peak(b, 1), 0.0);
}

TEST(EqBandProcess, BypassIsBitExact) {
  eqBand b;
  configure(b, kButterworthBandPass, 4, 48000, 550, 900.0 / 550);
  b.setDynamic(true);
  b.setSaturation(true);
  b.setSolo(true);
  b.setSource(kSourceMid);
  b.setBypass(true);
  std::vector<double> l = noise(1000, 1), r = noise(1000, 2);
  const std::vector<double> l0 = l, r0 = r;
  processStereo(b, l, r);
  EXPECT_EQ(std::memcmp(l.data(), l0.data(), l.size() * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(r.data(), r0.data(), r.size() * sizeof(double)), 0);
}

// Routing against mono bands set up the same way (their slot-0 designs behave as the stereo
// band's designs of either slot).
TEST(EqBandProcess, StereoMidSideAndSoloRouting) {
  struct Case {
    int source;
    bool solo;
  };
  const Case cases[] = {{kSourceStereo, false}, {kSourceStereo, true}, {kSourceMid, false},
                        {kSourceMid, true},     {kSourceSide, false},  {kSourceSide, true}};
  const std::vector<double> left = noise(3000, 3), right = noise(3000, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "source " << c.source << " solo " << c.solo);
    const auto setUp = [&](eqBand& b, int channelCount) {
      b.setChannels(channelCount);
      configure(b, kButterworthLowPass, 4, 48000, 1000, 0.707);
      b.setSource(c.source);
      b.setSolo(c.solo);
    };
    eqBand stereo, monoA, monoB;
    setUp(stereo, 2);
    setUp(monoA, 1);
    setUp(monoB, 1);
    std::vector<double> l = left, r = right;
    processStereo(stereo, l, r);

    std::vector<double> a(left.size()), s(left.size());
    if (c.source == kSourceStereo) {
      a = left;
      s = right;
      processMono(monoA, a);
      processMono(monoB, s);
      EXPECT_EQ(l, a);
      EXPECT_EQ(r, s);
      continue;
    }
    std::vector<double> m(left.size());
    for (size_t i = 0; i < left.size(); ++i) {
      m[i] = (left[i] + right[i]) * 0.5;
      s[i] = (left[i] - right[i]) * 0.5;
    }
    std::vector<double>& filtered = c.source == kSourceMid ? m : s;
    processMono(monoA, filtered);
    for (size_t i = 0; i < left.size(); ++i) {
      if (c.solo) {
        ASSERT_EQ(l[i], filtered[i]);
        ASSERT_EQ(r[i], filtered[i]);
      } else {
        ASSERT_EQ(l[i], m[i] + s[i]);
        ASSERT_EQ(r[i], m[i] - s[i]);
      }
    }
  }
}

// Both channels of a stereo band run side by side through the kit; each must still come out as
// from a mono band, also while the gain glides anew in every block (the plug-in's shelves) and
// in blocks of uneven lengths.
TEST(EqBandProcess, StereoPairAsTwoMonoBandsWhileGainGlides) {
  const std::vector<double> left = noise(6000, 7), right = noise(6000, 8);
  for (int type : {kButterworthLowShelf, kButterworthBandShelf, kButterworthHighShelf}) {
    SCOPED_TRACE(testing::Message() << "type " << type);
    eqBand stereo, monoA, monoB;
    monoA.setChannels(1);
    monoB.setChannels(1);
    for (eqBand* b : {&stereo, &monoA, &monoB}) configure(*b, type, 2, 48000, 550, 900.0 / 550);
    std::vector<double> l = left, r = right, a = left, bb = right;
    const int lengths[] = {512, 512, 100, 1, 900, 512, 37, 512, 1000, 512};
    int start = 0;
    for (int n = 0; n < 10; ++n) {
      const double gainDb = -9.0 + 4.0 * std::sin(n);
      for (eqBand* b : {&stereo, &monoA, &monoB}) b->setGain(gainDb);
      double* st[2] = {l.data() + start, r.data() + start};
      double* ma[2] = {a.data() + start, nullptr};
      double* mb[2] = {bb.data() + start, nullptr};
      stereo.process(st, lengths[n]);
      monoA.process(ma, lengths[n]);
      monoB.process(mb, lengths[n]);
      start += lengths[n];
    }
    EXPECT_EQ(std::memcmp(l.data(), a.data(), l.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(r.data(), bb.data(), r.size() * sizeof(double)), 0);
  }
}

TEST(EqBandProcess, EqualChannelsThroughMidAndSide) {
  const std::vector<double> x = noise(2000, 5);
  eqBand mid, side, mono;
  for (eqBand* b : {&mid, &side, &mono}) configure(*b, kButterworthHighPass, 4, 48000, 2000, 0.707);
  mono.setChannels(1);
  mid.setSource(kSourceMid);
  side.setSource(kSourceSide);
  std::vector<double> l = x, r = x, reference = x;
  processMono(mono, reference);
  processStereo(mid, l, r);
  EXPECT_EQ(l, reference);
  EXPECT_EQ(r, reference);
  l = x;
  r = x;
  processStereo(side, l, r);  // the side is silence: the pair comes back unchanged
  EXPECT_EQ(l, x);
  EXPECT_EQ(r, x);
}

TEST(EqBandProcess, MonoNeverTouchesTheSecondPointer) {
  eqBand b;
  b.setChannels(1);
  configure(b, kButterworthBandPass, 4, 48000, 550, 900.0 / 550);
  b.setSource(kSourceMid);  // ignored with one channel
  b.setDynamic(true);
  b.setSaturation(true);
  std::vector<double> x = noise(512, 6);
  double* ch[2] = {x.data(), nullptr};
  b.process(ch, 512);
  b.setSolo(true);
  b.process(ch, 512);
  for (double v : x) EXPECT_TRUE(std::isfinite(v));
}

TEST(EqBandProcess, SaturationStage) {
  // A zero-width band-shelf (Q 0) leaves the signal unchanged once its glide is over, so the
  // samples reach the saturation stage as they are.
  eqBand b;
  b.setChannels(1);
  configure(b, kButterworthBandShelf, 2, 48000, 1000, 0.0);
  std::vector<double> settle(2000, 0.0);
  processMono(b, settle);
  b.setSaturation(true);
  std::vector<double> x = {1.0, 1e-3, -1.0};
  processMono(b, x);
  EXPECT_EQ(x[0], std::tanh(0.125893) * 7.94325339772664);
  EXPECT_NEAR(x[0], 0.99475, 5e-6);
  EXPECT_NEAR(x[1], 1e-3, 1e-8);
  EXPECT_EQ(x[2], -x[0]);
  b.setDrive(4.0);
  x = {1.0};
  processMono(b, x);
  EXPECT_DOUBLE_EQ(x[0], std::tanh(0.125893 * 4) * 7.94325339772664 / 4);
  b.setDrive(0.0);  // the limit, not 0/0
  x = {0.5};
  processMono(b, x);
  EXPECT_DOUBLE_EQ(x[0], 0.5 * 0.125893 * 7.94325339772664);
}

TEST(EqBandResponse, MagnitudeOfTheMainDesign) {
  eqBand b;
  configure(b, kButterworthLowPass, 4, 48000, 1000, 0.707);
  // The target at once, although the designs are still gliding from the rebuild.
  EXPECT_NEAR(b.getMagnitude(1000), 1 / std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(b.getMagnitude(100), 1.0, 1e-6);
  b.setSolo(true);  // the solo design is a high-pass; the response stays the main design's
  b.setBypass(true);
  EXPECT_NEAR(b.getMagnitude(100), 1.0, 1e-6);
  b.setEnabled(false);
  EXPECT_EQ(b.getMagnitude(100), 1.0);
  EXPECT_EQ(b.getMagnitude(50000), 1.0);
}

// Two crossover frequencies meeting (500/500 or 6000/6000 Hz) make a band of zero width: the
// crossover band passes nothing and the shelf changes nothing, all finite, soloed or not.
TEST(EqBandZeroWidth, FiniteOutput) {
  struct Case {
    int type;
    int hz;
    bool solo;
  };
  const Case cases[] = {{kButterworthBandPass, 500, false},  {kButterworthBandPass, 6000, true},
                        {kButterworthBandShelf, 500, false}, {kButterworthBandShelf, 6000, true},
                        {kRbjBandPass, 500, false},          {kRbjBandShelf, 6000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << c.hz << " solo " << c.solo);
    eqBand b;
    configure(b, c.type, 4, 48000, c.hz, 0.0);
    b.setGain(6.0);
    b.setSolo(c.solo);
    const std::vector<double> x = noise(48000, 7);
    std::vector<double> l = x, r = x;
    processStereo(b, l, r);
    for (size_t i = 0; i < l.size(); ++i) ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
    EXPECT_TRUE(std::isfinite(b.getMagnitude(c.hz)));
    if (c.type == kButterworthBandPass || (c.type == kButterworthBandShelf && c.solo)) {
      EXPECT_EQ(l.back(), 0.0);
      EXPECT_EQ(b.getMagnitude(c.hz), c.type == kButterworthBandPass ? 0.0 : 1.0);
    }
    if (c.type == kButterworthBandShelf && !c.solo) {
      EXPECT_EQ(l.back(), x.back());
    }
  }
}

// The curve timer reads responses on the main thread while the audio thread rebuilds the bank
// (a processing reset) and processes: every read is of a live design and finite.
TEST(EqBandConcurrency, MagnitudeWhileRebuilding) {
  eqBand b;
  configure(b, kButterworthBandPass, 4, 48000, 550, 900.0 / 550);
  std::atomic<bool> done{false};
  std::atomic<long> reads{0}, bad{0};
  std::thread timer([&] {
    while (!done.load()) {
      for (int i = 0; i < 120; ++i) {
        const double m = b.getMagnitude(10.0 * std::pow(10.0, i / 30.0));
        if (!std::isfinite(m) || m < 0.0) ++bad;
        ++reads;
      }
    }
  });
  // The rebuilds start once the reader runs (a thread can take a while to start, under Wine
  // longer than the 300 rebuilds take).
  while (reads.load() == 0) std::this_thread::yield();
  std::vector<double> l(512), r(512);
  const int rates[] = {44100, 48000, 88200, 96000, 176400, 192000};
  for (int i = 0; i < 300; ++i) {
    b.setSampleRate(rates[i % 6]);
    l = noise(512, i);
    r = l;
    processStereo(b, l, r);
  }
  done = true;
  timer.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(reads.load(), 0);
}

// What a design of the kit makes of x from rest, its first parameter set being p: the reference
// for a band's design that must start on its settings at once.
template <class D>
std::vector<double> freshDesignOutput(const Dsp::Params& p, std::vector<double> x) {
  Dsp::SmoothedFilterDesign<D, 1, Dsp::DirectFormII> design(1440);
  design.setParams(p);
  double* ch[1] = {x.data()};
  design.process(int(x.size()), ch);
  return x;
}

std::vector<double> freshDesignOutput(int type, bool solo, const Dsp::Params& p, const std::vector<double>& x) {
  namespace B = Dsp::Butterworth::Design;
  switch (type * 2 + (solo ? 1 : 0)) {
    case kButterworthLowPass * 2:
      return freshDesignOutput<B::LowPass<8>>(p, x);
    case kButterworthLowPass * 2 + 1:
      return freshDesignOutput<B::HighPass<8>>(p, x);
    case kButterworthHighPass * 2:
      return freshDesignOutput<B::HighPass<8>>(p, x);
    case kButterworthHighPass * 2 + 1:
      return freshDesignOutput<B::LowPass<8>>(p, x);
    case kButterworthBandShelf * 2:
      return freshDesignOutput<B::BandShelf<8>>(p, x);
    case kButterworthBandShelf * 2 + 1:
      return freshDesignOutput<B::BandPass<8>>(p, x);
    case kButterworthLowShelf * 2:
      return freshDesignOutput<B::LowShelf<8>>(p, x);
    case kButterworthLowShelf * 2 + 1:
      return freshDesignOutput<B::LowPass<8>>(p, x);
    case kButterworthHighShelf * 2:
      return freshDesignOutput<B::HighShelf<8>>(p, x);
    case kButterworthHighShelf * 2 + 1:
      return freshDesignOutput<B::HighPass<8>>(p, x);
    case kButterworthBandPass * 2:
    case kButterworthBandPass * 2 + 1:
      return freshDesignOutput<B::BandPass<8>>(p, x);
    default:
      ADD_FAILURE() << "no reference for type " << type;
      return {};
  }
}

// After a rebuild (a new sample rate) the band's designs filter with the band's settings from
// the first sample, exactly as a design of the kit whose first parameter set they are: no glide
// from the kit's defaults (-6 dB, 2000 Hz, order 8), no memory of the old rate. The crossover
// and shelf types of the plug-in, main and solo.
TEST(EqBandRebuild, DesignsStartOnTheSettingsAtOnce) {
  struct Case {
    int type, order;
  } cases[] = {{kButterworthLowPass, 4},  {kButterworthHighPass, 4},  {kButterworthBandPass, 4},
               {kButterworthLowShelf, 2}, {kButterworthBandShelf, 2}, {kButterworthHighShelf, 2}};
  std::vector<double> x = noise(3000, 41);
  x[0] = 1.0;
  for (const Case& c : cases) {
    for (bool solo : {false, true}) {
      SCOPED_TRACE(testing::Message() << "type " << c.type << (solo ? ", solo" : ""));
      eqBand b;
      b.setChannels(1);
      configure(b, c.type, c.order, 48000, 550, 900.0 / 550);
      b.setGain(-4.0);
      std::vector<double> before = noise(700, 3);
      processMono(b, before);
      b.setGain(5.0);  // a glide under way when the rate changes
      b.setSolo(solo);
      b.setSampleRate(96000);
      b.setGain(5.0);  // what every slice of the plug-in does: the same gain again
      std::vector<double> y = x;
      processMono(b, y);
      Dsp::Filter& design = solo ? P::solo(b, c.type, 0) : P::main(b, c.type, 0);
      EXPECT_EQ(param(design, Dsp::idSampleRate), 96000);
      EXPECT_EQ(y, freshDesignOutput(c.type, solo, design.getParams(), x));
    }
  }
}

// Every setting reaches both channel slots whatever the channel count, and a second channel
// that joins carries on from the first: equal inputs give equal outputs at once, also after a
// rebuild and setting changes made while one channel was served.
TEST(EqBandChannels, SettingsReachTheSecondSlotWhileOneIsServed) {
  for (int type : {kButterworthBandPass, kButterworthBandShelf}) {
    SCOPED_TRACE(testing::Message() << "type " << type);
    eqBand b;
    configure(b, type, 4, 48000, 550, 900.0 / 550);
    std::vector<double> l = noise(1000, 1), r = noise(1000, 2);
    processStereo(b, l, r);
    b.setChannels(1);
    std::vector<double> m = noise(1000, 3);
    processMono(b, m);
    b.setSampleRate(96000);
    b.setFrequency(3000);
    b.setQ(0.5);
    b.setOrder(2);
    processMono(b, m);
    b.setGain(-7.0);  // still gliding when the second channel joins
    processMono(b, m);
    for (int t = 0; t < kFilterTypeCount; ++t) {
      for (auto designOf : {&P::main, &P::solo}) {
        const Dsp::Params first = designOf(b, t, 0).getParams(), second = designOf(b, t, 1).getParams();
        for (int i = 0; i < Dsp::maxParameters; ++i) EXPECT_EQ(first[i], second[i]) << "type " << t << " index " << i;
      }
    }
    b.setChannels(2);
    l = noise(3000, 4);
    r = l;
    processStereo(b, l, r);
    EXPECT_EQ(l, r);
  }
}

// A band left with one channel slot at destruction frees everything (the leak checker of the
// sanitizer build watches this); its second slot was rebuilt with the first.
TEST(EqBandLifetime, MonoBandKeepsSecondSlotAndDestroysCleanly) {
  auto* b = new eqBand;
  b->setSampleRate(48000);
  b->setChannels(1);
  b->setSampleRate(96000);
  EXPECT_EQ(param(P::main(*b, 0, 0), Dsp::idSampleRate), 96000);
  EXPECT_EQ(param(P::main(*b, 0, 1), Dsp::idSampleRate), 96000);
  b->setChannels(5);  // served as two
  std::vector<double> l(64, 0.1), r(64, 0.1);
  processStereo(*b, l, r);
  // eqBand's destructor is not virtual (it has no base class); it is deleted as what it is.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdelete-non-virtual-dtor"
  delete b;
#pragma GCC diagnostic pop
}

}  // namespace
