/*
 * Implements Param's initialisers, conversions and text handling. Each public initialiser ends in
 * InitCommon, which repairs the range and step, copies the description, turns an unusable
 * exponential shape into a linear one and stores the constrained default as the value. InitBool
 * and InitEnum then add their display texts. Constrain is the one rule for stored values; Set,
 * ToNormalized, GetDisplayString and StringToValue all pass through it. FromNormalized and
 * ToNormalized are inverse maps chosen by the shape, and both use ShapeFloor as the lower end of
 * the exponential curve.
 */
#include "platform/framework/param.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include "platform/framework/text.h"

namespace tc::fw {

void Param::InitCommon(Type type, std::string_view name, double defaultValue, double minValue, double maxValue,
                       double step, bool stepped, std::string_view label, int flags, std::string_view group,
                       Shape shape, int unit) {
  // A description that cannot hold a finite value is repaired here, once, so that every later
  // conversion stays finite: the range becomes finite and ordered, the step positive.
  if (!std::isfinite(minValue)) minValue = 0.0;
  // A maximum that is not finite collapses onto the minimum: min 20 with max +inf gives the range
  // 20..20.
  if (!std::isfinite(maxValue)) maxValue = minValue;
  // A reversed range is swapped rather than refused, so min 10 with max 0 becomes 0..10.
  if (maxValue < minValue) std::swap(minValue, maxValue);
  // A zero, negative or non-finite step becomes 1, so the later divisions by mStep in Constrain
  // and GetStepCount never divide by zero.
  if (!std::isfinite(step) || step <= 0.0) step = 1.0;

  mType = type;
  mName = ToValidUtf8(name);
  mLabel = ToValidUtf8(label);
  mGroup = ToValidUtf8(group);
  mMin = minValue;
  mMax = maxValue;
  mStep = step;
  mStepped = stepped;
  mShape = shape;
  mUnit = unit;
  mFlags = flags;
  // Cleared so that initialising a parameter again drops texts left from its earlier kind;
  // InitBool and InitEnum add theirs only after InitCommon returns.
  mDisplayTexts.clear();
  // The exponential shape needs a top above its floor; a range that has none is mapped linearly.
  if (mShape == Shape::kExponential && !(mMax > ShapeFloor())) mShape = Shape::kLinear;
  // A NaN default becomes the minimum, and Constrain then rounds and clamps it: InitInt with
  // default 12 in 0..10 stores 10. The shape test just above reads mMin and mMax, so it only works
  // after they are assigned.
  mDefault = std::isnan(defaultValue) ? mMin : defaultValue;
  mDefault = Constrain(mDefault);
  // The value starts at the constrained default, so a freshly initialised parameter already obeys
  // the store rules.
  SetToDefault();
}

void Param::InitBool(std::string_view name, bool defaultValue, std::string_view label, int flags,
                     std::string_view group, std::string_view offText, std::string_view onText) {
  InitCommon(Type::kBool, name, defaultValue ? 1.0 : 0.0, 0.0, 1.0, 1.0, true, label, flags, group, Shape::kLinear,
             kUnitCustom);
  SetDisplayText(0.0, offText);
  SetDisplayText(1.0, onText);
}

void Param::InitEnum(std::string_view name, int defaultValue, const std::vector<std::string>& texts, int flags,
                     std::string_view group) {
  // An empty text list gives the range 0..0, so the only value is 0 and no text is set.
  const double top = texts.empty() ? 0.0 : static_cast<double>(texts.size() - 1);
  InitCommon(Type::kEnum, name, defaultValue, 0.0, top, 1.0, true, "", flags, group, Shape::kLinear, kUnitCustom);
  for (std::size_t i = 0; i < texts.size(); ++i) SetDisplayText(static_cast<double>(i), texts[i]);
}

void Param::InitInt(std::string_view name, int defaultValue, int minValue, int maxValue, std::string_view label,
                    int flags, std::string_view group) {
  InitCommon(Type::kInt, name, defaultValue, minValue, maxValue, 1.0, true, label, flags, group, Shape::kLinear,
             kUnitCustom);
}

void Param::InitDouble(std::string_view name, double defaultValue, double minValue, double maxValue, double step,
                       std::string_view label, int flags, std::string_view group, Shape shape, int unit) {
  InitCommon(Type::kDouble, name, defaultValue, minValue, maxValue, step, false, label, flags, group, shape, unit);
}

void Param::InitMilliseconds(std::string_view name, double defaultValue, double minValue, double maxValue, int flags,
                             std::string_view group) {
  // With stepped false, the step of 1 only makes the display show no decimals; stored values are
  // not rounded.
  InitDouble(name, defaultValue, minValue, maxValue, 1.0, "ms", flags, group, Shape::kLinear, kUnitMilliseconds);
}

void Param::InitFrequency(std::string_view name, double defaultValue, double minValue, double maxValue, double step,
                          int flags, std::string_view group) {
  // If max is not above the floor (for example a 0..0 range), InitCommon turns this exponential
  // shape into a linear one.
  InitDouble(name, defaultValue, minValue, maxValue, step, "Hz", flags, group, Shape::kExponential, kUnitFrequency);
}

// kDouble reports "float". kNone leaves the switch and gets the empty string.
const char* Param::GetTypeName() const {
  switch (mType) {
    case Type::kBool:
      return "bool";
    case Type::kInt:
      return "int";
    case Type::kEnum:
      return "enum";
    case Type::kDouble:
      return "float";
    case Type::kNone:
      break;
  }
  return "";
}

int Param::GetStepCount() const {
  if (!mStepped) return 0;
  // The range is counted in whole steps: 0..10 with step 1 gives 10 and a switch gives 1. A huge
  // range saturates at INT_MAX, so the conversion to int cannot overflow.
  const double steps = std::round((mMax - mMin) / mStep);
  return steps >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(steps);
}

void Param::SetDisplayText(double value, std::string_view text) {
  // Keys are truncated toward zero, so 2.7 and 2 share one entry. -0.5 truncates to -0.0, which
  // compares equal to the key 0.0.
  const double key = std::trunc(value);
  // A linear search that replaces an existing key's text, so each key holds at most one text.
  for (auto& entry : mDisplayTexts) {
    if (entry.first == key) {
      entry.second = ToValidUtf8(text);
      return;
    }
  }
  mDisplayTexts.emplace_back(key, ToValidUtf8(text));
}

const std::string& Param::GetDisplayText(double value) const {
  static const std::string kNoText;
  // NaN would match no key anyway. Infinities are turned away here before they are truncated into
  // a key.
  if (!std::isfinite(value)) return kNoText;
  const double key = std::trunc(value);
  for (const auto& entry : mDisplayTexts) {
    if (entry.first == key) return entry.second;
  }
  return kNoText;
}

double Param::Constrain(double plainValue) const {
  // NaN maps to the default, so ToNormalized and GetDisplayString give a usable result even for a
  // NaN input.
  if (std::isnan(plainValue)) return mDefault;
  double v = plainValue;
  // std::round rounds halves away from zero: 0.5 -> 1, -0.5 -> -1.
  if (mStepped) v = std::round(v / mStep) * mStep;
  v = std::max(v, mMin);
  v = std::min(v, mMax);
  return v;
}

bool Param::Set(double plainValue) {
  // A refused NaN leaves the stored value untouched. Infinities are accepted and clamped to an end
  // of the range.
  if (std::isnan(plainValue)) return false;
  mValue.store(Constrain(plainValue), std::memory_order_relaxed);
  return true;
}

bool Param::SetNormalized(double normalizedValue) {
  if (std::isnan(normalizedValue)) return false;
  // FromNormalized does not round to the step; Set applies the stepped rounding through Constrain.
  return Set(FromNormalized(normalizedValue));
}

// A positive minimum is the curve's floor. Otherwise the floor is kExponentialFloor, so log()
// never sees zero or a negative number. With min 0, every value from 0 up to that floor normalises
// to 0.
double Param::ShapeFloor() const { return mMin > 0.0 ? mMin : kExponentialFloor; }

double Param::FromNormalized(double normalizedValue) const {
  // NaN counts as 0 and anything outside 0..1 is clamped first, so the shapes below only see 0..1.
  const double v = std::isnan(normalizedValue) ? 0.0 : std::clamp(normalizedValue, 0.0, 1.0);
  if (mShape == Shape::kExponential) {
    const double floor = ShapeFloor();
    // The ends map exactly, without the rounding of exp(log(x)).
    if (v <= 0.0) return floor;
    if (v >= 1.0) return mMax;
    // Geometric interpolation: for 20..20000 at v = 0.5 this gives exp(log 20 + 0.5 · log 1000) =
    // 20 · √1000 ≈ 632.5.
    return std::exp(std::log(floor) + v * std::log(mMax / floor));
  }
  // A zero-width range returns mMin for every v.
  return mMin + v * (mMax - mMin);
}

double Param::ToNormalized(double plainValue) const {
  // The plain value is constrained first, so a stepped parameter normalises by the value it would
  // actually store.
  const double x = Constrain(plainValue);
  double n = 0.0;
  if (mShape == Shape::kExponential) {
    const double floor = ShapeFloor();
    if (x <= floor) return 0.0;
    if (x >= mMax) return 1.0;
    // The inverse of FromNormalized's curve: 632.5 in 20..20000 gives about 0.5.
    n = (std::log(x) - std::log(floor)) / std::log(mMax / floor);
  } else if (mMax > mMin) {
    // A zero-width linear range skips this, so n stays 0 and no division by zero occurs.
    n = (x - mMin) / (mMax - mMin);
  }
  if (std::isnan(n)) return 0.0;
  return std::clamp(n, 0.0, 1.0);
}

std::string Param::GetDisplayString(double plainValue) const {
  const double value = Constrain(plainValue);
  const std::string& text = GetDisplayText(value);
  // A display text, such as an enum's choice or a switch's "on", wins over the number.
  if (!text.empty()) return text;
  // As many decimals as the step shows: 1 -> 0, 0.1 -> 1, 0.01 -> 2 (at most 6).
  int decimals = 0;
  // The step is scaled by ten until it is near a whole number. Step 0.25 goes to 2.5 and then 25,
  // which gives 2 decimals.
  for (double s = mStep; decimals < 6 && std::fabs(s - std::round(s)) > 1e-6; s *= 10.0) ++decimals;
  return FormatFixed(value, decimals);
}

std::optional<double> Param::StringToValue(std::string_view text) const {
  // Only spaces and tabs are trimmed, at both ends.
  const auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  text = trim(text);
  if (text.empty()) return std::nullopt;
  for (const auto& entry : mDisplayTexts) {
    // Display texts must match exactly before any number is parsed. A match yields that text's
    // key, constrained.
    if (!entry.second.empty() && entry.second == text) return Constrain(entry.first);
  }
  double value = 0.0;
  const char* first = text.data();
  // std::from_chars takes no leading plus, so one is skipped here: "+3" parses as 3. The text is
  // non-empty, so reading its first character is in range.
  if (*first == '+') ++first;
  const auto result = std::from_chars(first, text.data() + text.size(), value);
  // from_chars also accepts "inf" and "nan"; the isfinite test refuses them.
  if (result.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
  const std::string_view rest = trim(std::string_view(result.ptr, text.data() + text.size() - result.ptr));
  // Only blanks or the exact label may follow the number. With label "Hz", "440 Hz" and "440Hz"
  // parse, and "440 kHz" is refused.
  if (!rest.empty() && rest != mLabel) return std::nullopt;
  return Constrain(value);
}

}  // namespace tc::fw
