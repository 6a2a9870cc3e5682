#pragma once
// Param: one host parameter. Its description (kind, name, label, range, default, step, shape,
// unit, flags, display texts) is set once by an initialiser during construction; its value is a
// lock-free atomic double that any thread may read or store.
//
// Rules that every store follows: a value that is not a number is refused (the parameter keeps
// its value); a stepped value is rounded to a multiple of its step, halves away from zero; the
// result is clamped to [min, max]. So no parameter ever holds NaN or an infinity.

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tc::fw {

class Param {
 public:
  enum class Type { kNone, kBool, kInt, kEnum, kDouble };
  enum class Shape { kLinear, kExponential };

  // Unit codes as hosts know them.
  static constexpr int kUnitMilliseconds = 2;
  static constexpr int kUnitFrequency = 12;
  static constexpr int kUnitCustom = 21;

  // Flag bits.
  static constexpr int kFlagNone = 0;
  static constexpr int kFlagCannotAutomate = 1;
  static constexpr int kFlagMeta = 16;

  // The exponential shape's lower end when the minimum is not above 0.
  static constexpr double kExponentialFloor = 1e-8;

  Param() = default;
  Param(const Param&) = delete;
  Param& operator=(const Param&) = delete;

  // Initialisers, one per kind; each sets the value to the default.
  // Switch: range 0..1, step 1, stepped, texts for 0 and 1.
  void InitBool(std::string_view name, bool defaultValue, std::string_view label = "", int flags = kFlagNone,
                std::string_view group = "", std::string_view offText = "off", std::string_view onText = "on");
  // Choice: values 0..count-1, step 1, stepped, one text per value in value order.
  void InitEnum(std::string_view name, int defaultValue, const std::vector<std::string>& texts, int flags = kFlagNone,
                std::string_view group = "");
  // Whole numbers min..max, step 1, stepped.
  void InitInt(std::string_view name, int defaultValue, int minValue, int maxValue, std::string_view label = "",
               int flags = kFlagNone, std::string_view group = "");
  // Number: continuous (not stepped); the step only sets the shown precision.
  void InitDouble(std::string_view name, double defaultValue, double minValue, double maxValue, double step,
                  std::string_view label = "", int flags = kFlagNone, std::string_view group = "",
                  Shape shape = Shape::kLinear, int unit = kUnitCustom);
  // Time in ms: linear, step 1, not stepped, label "ms", unit milliseconds.
  void InitMilliseconds(std::string_view name, double defaultValue, double minValue, double maxValue,
                        int flags = kFlagNone, std::string_view group = "");
  // Frequency in Hz: exponential, not stepped, label "Hz", unit frequency.
  void InitFrequency(std::string_view name, double defaultValue, double minValue, double maxValue, double step = 1.0,
                     int flags = kFlagNone, std::string_view group = "");

  // Description.
  Type GetType() const { return mType; }
  const char* GetTypeName() const;  // "bool", "int", "enum", "float"; "" for kNone
  const std::string& GetName() const { return mName; }
  const std::string& GetLabel() const { return mLabel; }
  const std::string& GetGroup() const { return mGroup; }
  double GetMin() const { return mMin; }
  double GetMax() const { return mMax; }
  double GetDefault() const { return mDefault; }
  double GetDefaultNormalized() const { return ToNormalized(mDefault); }
  double GetStep() const { return mStep; }
  bool IsStepped() const { return mStepped; }
  Shape GetShape() const { return mShape; }
  int GetUnit() const { return mUnit; }
  int GetFlags() const { return mFlags; }
  // Number of steps for a stepped parameter (1 for a switch), 0 for a continuous one.
  int GetStepCount() const;

  // Display texts, keyed by whole values.
  void SetDisplayText(double value, std::string_view text);
  int NDisplayTexts() const { return static_cast<int>(mDisplayTexts.size()); }
  // The text for `value` truncated toward zero, or "" when there is none.
  const std::string& GetDisplayText(double value) const;

  // Value (plain, in the parameter's unit). Any thread.
  double Value() const { return mValue.load(std::memory_order_relaxed); }
  bool Bool() const { return Value() >= 0.5; }
  int Int() const { return static_cast<int>(Value()); }
  // Stores a plain value by the rules above; false when it was refused (NaN).
  bool Set(double plainValue);
  // Stores from a normalised value (NaN refused; clamped to 0..1 first).
  bool SetNormalized(double normalizedValue);
  void SetToDefault() { mValue.store(mDefault, std::memory_order_relaxed); }
  // The current value in 0..1.
  double GetNormalized() const { return ToNormalized(Value()); }

  // Conversions; none touches the value.
  // The stored form of a plain value: stepped rounding, then clamping; NaN gives the default.
  double Constrain(double plainValue) const;
  // Plain -> 0..1 by the shape (the plain value constrained first; result clamped to 0..1).
  double ToNormalized(double plainValue) const;
  // 0..1 -> plain by the shape (input clamped to 0..1; NaN counts as 0), not rounded to the step.
  double FromNormalized(double normalizedValue) const;

  // Text for hosts: the display text, else the number with the step's decimals.
  std::string GetDisplayString(double plainValue) const;
  // Parses a display text or a number (optionally followed by blanks and the label) into a
  // constrained plain value; nullopt when the text is neither.
  std::optional<double> StringToValue(std::string_view text) const;

 private:
  void InitCommon(Type type, std::string_view name, double defaultValue, double minValue, double maxValue, double step,
                  bool stepped, std::string_view label, int flags, std::string_view group, Shape shape, int unit);
  double ShapeFloor() const;

  Type mType = Type::kNone;
  std::string mName;
  std::string mLabel;
  std::string mGroup;
  double mMin = 0.0;
  double mMax = 1.0;
  double mDefault = 0.0;
  double mStep = 1.0;
  bool mStepped = false;
  Shape mShape = Shape::kLinear;
  int mUnit = kUnitCustom;
  int mFlags = kFlagNone;
  std::vector<std::pair<double, std::string>> mDisplayTexts;
  std::atomic<double> mValue{0.0};

  static_assert(std::atomic<double>::is_always_lock_free, "parameter values must be lock-free atomics");
};

}  // namespace tc::fw
