// Parameter kinds, shapes, rounding and conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/framework/param.h"

namespace tc::fw {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// The plug-in's own parameter definitions for the rows below (its parameter table).
void InitLowCross(Param& p) { p.InitFrequency("Low cross freq.", 100, 40, 500, 1); }
void InitMidCross(Param& p) { p.InitFrequency("Mid cross freq.", 1000, 500, 6000, 1); }
void InitInputLevel(Param& p) { p.InitDouble("Input level", 0, -18, 18, 0.1, "dB", Param::kFlagMeta); }
void InitSource(Param& p) { p.InitEnum("Source 1", 0, {"Stereo", "Mid", "Side"}); }
void InitAttack(Param& p) { p.InitMilliseconds("Attack 1", 10, 1, 1000); }
void InitBypass(Param& p) { p.InitBool("Bypass 1", false); }
void InitOversampling(Param& p) { p.InitEnum("Oversampling", 0, {"None", "2X", "4X", "Auto"}); }
void InitRatio(Param& p) { p.InitDouble("Ratio 1", 1, 1, 20, 0.1); }
void InitThreshold(Param& p) { p.InitDouble("Threshold 1", 0, -60, 0, 0.1, "dB"); }
void InitKnee(Param& p) { p.InitDouble("Knee 1", 0.5, 0, 1, 0.1); }

TEST(ParamTest, NormalisedToPlainFollowsTheShape) {
  struct Case {
    void (*init)(Param&);
    double normalized;
    double plain;
    const char* source;
  } cases[] = {
      {InitLowCross, 0.5, 141.4213562373095, "40 * (500/40)^0.5, exponential"},
      {InitMidCross, 0.5, 1732.0508075688772, "500 * (6000/500)^0.5"},
      {InitLowCross, 0.0, 40.0, "bottom of the range"},
      {InitLowCross, 1.0, 500.0, "top of the range"},
      {InitInputLevel, 0.5, 0.0, "linear: -18 + 0.5 * 36"},
      {InitInputLevel, 1.25, 18.0, "normalised input clamped to 1"},
      {InitSource, 0.7, 1.0, "plain 1.4 rounds to 1 (Mid)"},
      {InitSource, 0.75, 2.0, "plain 1.5 rounds half away from zero"},
  };
  for (const auto& c : cases) {
    Param p;
    c.init(p);
    ASSERT_TRUE(p.SetNormalized(c.normalized));
    EXPECT_NEAR(p.Value(), c.plain, 1e-9) << c.source;
    EXPECT_NEAR(p.GetNormalized(), p.ToNormalized(c.plain), 1e-12) << c.source;
  }
}

TEST(ParamTest, StoresRoundSteppedValuesHalfAwayFromZeroThenClamp) {
  struct Case {
    void (*init)(Param&);
    double set;
    double stored;
  } cases[] = {
      {InitAttack, 10.5, 10.5},                                // time parameters are not stepped
      {InitBypass, 0.5, 1.0},                                  // half rounds up
      {InitBypass, 0.49, 0.0},       {InitBypass, -0.5, 0.0},  // rounds to -1, clamps to 0
      {InitOversampling, 7.0, 3.0},                            // clamped to "Auto"
      {InitOversampling, 1.5, 2.0},  {InitOversampling, 2.4999, 2.0}, {InitRatio, 25.0, 20.0},  // continuous, clamped
      {InitRatio, 3.14159, 3.14159},  // continuous values keep their digits
      {InitRatio, kInf, 20.0},       {InitRatio, -kInf, 1.0},
  };
  for (const auto& c : cases) {
    Param p;
    c.init(p);
    ASSERT_TRUE(p.Set(c.set)) << c.set;
    EXPECT_EQ(p.Value(), c.stored) << p.GetName() << " set to " << c.set;
  }
}

TEST(ParamTest, NaNIsRefusedAndTheValueKept) {
  Param p;
  InitRatio(p);
  p.Set(4.0);
  EXPECT_FALSE(p.Set(kNaN));
  EXPECT_FALSE(p.SetNormalized(kNaN));
  EXPECT_EQ(p.Value(), 4.0);
  EXPECT_DOUBLE_EQ(p.FromNormalized(kNaN), 1.0);
  EXPECT_EQ(p.ToNormalized(kNaN), 0.0);  // NaN stands for the default (1 -> 0)
}

TEST(ParamTest, PlainToNormalisedRoundsClampsAndMaps) {
  Param threshold, ratio, knee, low, bypass;
  InitThreshold(threshold);
  InitRatio(ratio);
  InitKnee(knee);
  InitLowCross(low);
  InitBypass(bypass);
  EXPECT_EQ(threshold.GetNormalized(), 1.0);  // default 0 in -60..0
  EXPECT_EQ(ratio.GetNormalized(), 0.0);      // default 1 in 1..20
  EXPECT_EQ(knee.GetNormalized(), 0.5);
  EXPECT_NEAR(low.ToNormalized(141.4213562373095), 0.5, 1e-12);
  EXPECT_EQ(low.ToNormalized(10.0), 0.0);  // below the range
  EXPECT_EQ(low.ToNormalized(9000.0), 1.0);
  EXPECT_EQ(bypass.ToNormalized(0.6), 1.0);  // stepped first
}

TEST(ParamTest, ExponentialShapeUsesAFloorWhenTheMinimumIsNotPositive) {
  Param p;
  p.InitDouble("x", 1.0, 0.0, 100.0, 1.0, "", 0, "", Param::Shape::kExponential);
  EXPECT_DOUBLE_EQ(p.FromNormalized(0.0), 1e-8);
  EXPECT_NEAR(p.FromNormalized(0.5), 1e-3, 1e-15);  // 1e-8 * (100 / 1e-8)^0.5
  EXPECT_EQ(p.ToNormalized(0.0), 0.0);
  EXPECT_NEAR(p.ToNormalized(1e-3), 0.5, 1e-12);
  EXPECT_TRUE(std::isfinite(p.GetNormalized()));
}

TEST(ParamTest, KindsCarryTheirDescription) {
  Param sw, choice, time, freq, level;
  sw.InitBool("Auto ratio", false);
  choice.InitEnum("Oversampling", 0, {"None", "2X", "4X", "Auto"});
  time.InitMilliseconds("Release 1", 100, 50, 5000);
  freq.InitFrequency("High cross freq.", 8000, 6000, 16000, 1);
  InitInputLevel(level);

  EXPECT_STREQ(sw.GetTypeName(), "bool");
  EXPECT_TRUE(sw.IsStepped());
  EXPECT_EQ(sw.GetDisplayText(0), "off");
  EXPECT_EQ(sw.GetDisplayText(1), "on");
  EXPECT_EQ(sw.GetStepCount(), 1);

  EXPECT_STREQ(choice.GetTypeName(), "enum");
  EXPECT_EQ(choice.GetMax(), 3.0);
  EXPECT_EQ(choice.GetDisplayText(3.9), "Auto");  // truncated toward zero
  EXPECT_EQ(choice.GetStepCount(), 3);

  EXPECT_STREQ(time.GetTypeName(), "float");
  EXPECT_FALSE(time.IsStepped());
  EXPECT_EQ(time.GetLabel(), "ms");
  EXPECT_EQ(time.GetUnit(), Param::kUnitMilliseconds);
  EXPECT_EQ(time.GetStep(), 1.0);
  EXPECT_EQ(time.Value(), 100.0);

  EXPECT_EQ(freq.GetShape(), Param::Shape::kExponential);
  EXPECT_EQ(freq.GetUnit(), Param::kUnitFrequency);
  EXPECT_EQ(freq.GetLabel(), "Hz");
  EXPECT_EQ(freq.GetStepCount(), 0);

  EXPECT_EQ(level.GetFlags(), Param::kFlagMeta);
  EXPECT_EQ(level.GetUnit(), Param::kUnitCustom);
}

TEST(ParamTest, BrokenDescriptionsStillGiveFiniteValues) {
  Param p;
  p.InitDouble("broken", kNaN, kInf, -5.0, 0.0);
  EXPECT_TRUE(std::isfinite(p.GetMin()));
  EXPECT_TRUE(std::isfinite(p.GetMax()));
  EXPECT_LE(p.GetMin(), p.GetMax());
  EXPECT_GT(p.GetStep(), 0.0);
  EXPECT_TRUE(std::isfinite(p.Value()));
  EXPECT_TRUE(std::isfinite(p.GetNormalized()));

  Param stepped;
  stepped.InitEnum("no texts", 5, {});
  stepped.Set(3.0);
  EXPECT_EQ(stepped.Value(), 0.0);
}

TEST(ParamTest, DisplayStringsAndParsing) {
  Param level, sw, choice, freq;
  InitInputLevel(level);
  sw.InitBool("Link I/O", true);
  choice.InitEnum("Oversampling", 0, {"None", "2X", "4X", "Auto"});
  InitLowCross(freq);

  EXPECT_EQ(level.GetDisplayString(-9.9), "-9.9");
  EXPECT_EQ(level.GetDisplayString(99.0), "18.0");
  EXPECT_EQ(sw.GetDisplayString(1.0), "on");
  EXPECT_EQ(choice.GetDisplayString(2.0), "4X");
  EXPECT_EQ(freq.GetDisplayString(141.4213562373095), "141");

  EXPECT_EQ(sw.StringToValue("off"), 0.0);
  EXPECT_EQ(choice.StringToValue("Auto"), 3.0);
  EXPECT_EQ(level.StringToValue(" -6 dB "), -6.0);
  EXPECT_EQ(level.StringToValue("+3.5"), 3.5);
  EXPECT_EQ(level.StringToValue("40"), 18.0);
  for (const char* bad : {"", "abc", "nan", "inf", "1e999", "3 Hz", "--1"}) {
    EXPECT_FALSE(level.StringToValue(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace tc::fw
