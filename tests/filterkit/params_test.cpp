// The designs' parameter tables: index layout, identifiers, names, defaults and kinds, and the
// parameter interface's handling of identifiers a design lacks and of non-finite values.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/filterkit/test_support.h"

namespace {

using namespace tc_test;

struct Slot {
  int id;
  const char* name;
  double defaultValue;
};
const Slot kRate{0, "Sample Rate", 44100}, kOrder{7, "Order", 1}, kCutoff{1, "Cutoff Frequency", 2000},
    kCenter{1, "Center Frequency", 2000}, kWidthHz{4, "Bandwidth (Hz)", 500}, kGain{5, "Gain", -6},
    kResonance{2, "Resonance", 1}, kOctaves{3, "Bandwidth (Octaves)", 1}, kSlope{6, "Slope", 1};

struct Layout {
  int design;
  int kind;
  std::vector<Slot> slots;
};

const Layout kLayouts[] = {
    {kBwLowPass, 0, {kRate, kOrder, kCutoff}},
    {kBwHighPass, 1, {kRate, kOrder, kCutoff}},
    {kBwBandPass, 1, {kRate, kOrder, kCenter, kWidthHz}},  // reported as a high-pass
    {kBwLowShelf, 4, {kRate, kOrder, kCutoff, kGain}},
    {kBwHighShelf, 5, {kRate, kOrder, kCutoff, kGain}},
    {kBwBandShelf, 6, {kRate, kOrder, kCenter, kWidthHz, kGain}},
    {kRbjLowPass, 0, {kRate, kCutoff, kResonance}},
    {kRbjHighPass, 1, {kRate, kCutoff, kResonance}},
    {kRbjAllPass, 7, {kRate, kCutoff, kResonance}},
    {kRbjBandPass2, 2, {kRate, kCenter, kOctaves}},
    {kRbjBandStop, 3, {kRate, kCenter, kOctaves}},
    {kRbjLowShelf, 4, {kRate, kCutoff, kGain, kSlope}},
    {kRbjHighShelf, 5, {kRate, kCutoff, kGain, kSlope}},
    {kRbjBandShelf, 6, {kRate, kCenter, kGain, kOctaves}},
};

TEST(DesignParams, LayoutKindAndDefaultsOfEveryDesign) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(testing::Message() << "design " << layout.design);
    auto f = makeDesign(layout.design);
    EXPECT_EQ(f->getKind(), layout.kind);
    ASSERT_EQ(f->getNumParams(), int(layout.slots.size()));
    const Dsp::Params defaults = f->getDefaultParams();
    for (int i = 0; i < Dsp::maxParameters; ++i) {
      if (i >= int(layout.slots.size())) {
        EXPECT_EQ(defaults[i], 0.0);
        continue;
      }
      const Slot& s = layout.slots[i];
      EXPECT_EQ(f->getParamInfo(i).id, s.id);
      EXPECT_EQ(std::string(f->getParamInfo(i).name), s.name);
      EXPECT_EQ(defaults[i], s.defaultValue);
      EXPECT_EQ(f->findParamId(s.id), i);
      EXPECT_EQ(f->getParams()[i], s.defaultValue);  // a fresh design holds its defaults
    }
    EXPECT_EQ(f->getNumChannels(), 1);
  }
  auto rbjLowPass = makeDesign(kRbjLowPass);
  EXPECT_EQ(std::string(rbjLowPass->getParamInfo(2).label), "Q");
}

TEST(DesignParams, MissingIdentifierIsReportedAndIgnored) {
  for (const Layout& layout : kLayouts) {
    auto f = makeDesign(layout.design);
    for (int id = 0; id < 8; ++id) {
      bool has = false;
      for (const Slot& s : layout.slots) has |= s.id == id;
      if (has) continue;
      EXPECT_EQ(f->findParamId(id), -1) << "design " << layout.design << " id " << id;
      const Dsp::Params before = f->getParams();
      f->setParamById(id, 123.0);  // no effect, and no abort
      for (int i = 0; i < Dsp::maxParameters; ++i) EXPECT_EQ(f->getParams()[i], before[i]);
    }
  }
}

TEST(DesignParams, SetByIdentifierIndexAndWholeSet) {
  auto f = makeDesign(kBwBandShelf);
  f->setParamById(Dsp::idGain, 4.5);
  f->setParamById(Dsp::idBandwidthHz, 900);
  f->setParam(1, 2);
  EXPECT_EQ(f->getParam(4), 4.5);
  EXPECT_EQ(f->getParam(3), 900);
  EXPECT_EQ(f->getParam(1), 2);

  Dsp::Params p = f->getDefaultParams();
  p[0] = 96000;
  p[2] = NAN;       // ignored: keeps 2000
  p[4] = INFINITY;  // ignored: keeps 4.5
  f->setParams(p);
  EXPECT_EQ(f->getParam(0), 96000);
  EXPECT_EQ(f->getParam(2), 2000);
  EXPECT_EQ(f->getParam(4), 4.5);

  f->setParam(2, NAN);
  f->setParam(-1, 5);
  f->setParam(7, 5);  // beyond the design's parameters
  EXPECT_EQ(f->getParam(2), 2000);
  EXPECT_EQ(f->getParam(7), 0);
}

}  // namespace
