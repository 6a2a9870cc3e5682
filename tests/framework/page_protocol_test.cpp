// Call texts to the page: exact formats, base64 payloads and sizes, parameter descriptions, the
// length cut, and independence from the process and C++ locales.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/framework/page_protocol.h"

// glibc's setlocale keeps the LOCPATH search list it parses for the life of the process; the leak
// checker is told that this allocation is not ours. The function is named __argz_add_sep or
// argz_add_sep depending on the symbolizer, so the pattern is the part both contain.
extern "C" const char* __lsan_default_suppressions() { return "leak:argz_add_sep\n"; }

namespace tc::fw {
namespace {

// The plug-in's parameters 46 and 47 as its parameter table defines them.
void InitHighCross(Param& p) { p.InitFrequency("High cross freq.", 8000, 6000, 16000, 1); }
void InitAutoAttackRelease(Param& p) { p.InitBool("Auto attack & release", false); }

const char* const kHighCrossDescription =
    R"({"id":46, "name":"High cross freq.", "type":"float", "min":6000.000000, "max":16000.000000, )"
    R"("default":8000.000000, "step":1.000000, "rate":"control","displayType":1,"label":"Hz"})";
const char* const kAutoAttackReleaseDescription =
    R"({"id":47, "name":"Auto attack & release", "type":"bool", "min":0.000000, "max":1.000000, )"
    R"("default":0.000000, "step":1.000000, "rate":"control","displayType":0,"label":""})";
// Python's base64.b64encode of the 178 bytes of kHighCrossDescription.
const char* const kHighCrossBase64 =
    "eyJpZCI6NDYsICJuYW1lIjoiSGlnaCBjcm9zcyBmcmVxLiIsICJ0eXBlIjoiZmxvYXQiLCAibWluIjo2MDAwLjAwMDAwMCwgIm1heCI6MTYw"
    "MDAuMDAwMDAwLCAiZGVmYXVsdCI6ODAwMC4wMDAwMDAsICJzdGVwIjoxLjAwMDAwMCwgInJhdGUiOiJjb250cm9sIiwiZGlzcGxheVR5cGUi"
    "OjEsImxhYmVsIjoiSHoifQ==";

// Every text whose numbers could depend on a locale, with the text it must be.
std::vector<std::pair<std::string, std::string>> GoldenTexts() {
  Param high, autoAttack;
  InitHighCross(high);
  InitAutoAttackRelease(autoAttack);
  const std::string description = MakeParamDescription(46, high);
  return {
      {description, kHighCrossDescription},
      {MakeParamDescription(47, autoAttack), kAutoAttackReleaseDescription},
      {MakeControlMsgCall(46, kMsgTagParamConfig, description.data(), description.size()),
       std::string("SCMFD(46, -1, 241, \"") + kHighCrossBase64 + "\")"},
      {MakeArbitraryMsgCall(200, "[]", 2), R"(SAMFD(200, 5, "W10="))"},
      {MakeParamValueCall(42, 1.0), "SPVFD(42, 1.000000)"},
      {MakeParamValueCall(3, 0.5), "SPVFD(3, 0.500000)"},
      {MakeParamValueCall(7, 0.1234567), "SPVFD(7, 0.123457)"},
      {MakeControlValueCall(-5, 1234567.25), "SCVFD(-5, 1234567.250000)"},
  };
}

TEST(PageProtocolTest, GoldenCallTexts) {
  for (const auto& [actual, expected] : GoldenTexts()) EXPECT_EQ(actual, expected);
}

TEST(PageProtocolTest, OtherCallTexts) {
  EXPECT_EQ(MakeArbitraryMsgCall(-2, nullptr, 0), R"(SAMFD(-2, 1, ""))");
  EXPECT_EQ(MakeArbitraryMsgCall(100, "Empty", 5), R"(SAMFD(100, 9, "RW1wdHk="))");
  EXPECT_EQ(MakeMidiMsgCall(144, 60, 127), "SMMFD(144, 60, 127)");
  EXPECT_EQ(MakeControlMsgCall(1, 2, "abc", 3), R"(SCMFD(1, 2, 5, "YWJj"))");
}

TEST(PageProtocolTest, SizeArgumentIsTheBase64LengthPlusOne) {
  const std::string bytes(7, 'x');
  const struct {
    std::size_t n;
    const char* size;
  } cases[] = {{0, "1"}, {1, "5"}, {2, "5"}, {3, "5"}, {4, "9"}, {6, "9"}, {7, "13"}};
  for (const auto& c : cases) {
    const std::string call = MakeArbitraryMsgCall(9, bytes.data(), c.n);
    EXPECT_EQ(call.substr(0, call.find(", \"")), std::string("SAMFD(9, ") + c.size) << c.n;
  }
}

TEST(PageProtocolTest, CallsLongerThanTheLimitAreCut) {
  const std::vector<std::uint8_t> payload(1 << 20, 0xAB);
  const std::string call = MakeArbitraryMsgCall(1, payload.data(), payload.size());
  ASSERT_EQ(call.size(), kMaxScriptLength);
  EXPECT_EQ(call.rfind("SAMFD(1, 1398105, \"q6ur", 0), 0u);  // 4 * 349526 + 1
  EXPECT_EQ(call.back(), 'q');

  // Just under the limit stays whole.
  const std::size_t fits = (kMaxScriptLength - 40) / 4 * 3;
  const std::string whole = MakeArbitraryMsgCall(1, payload.data(), fits);
  EXPECT_LT(whole.size(), kMaxScriptLength);
  EXPECT_EQ(whole.substr(whole.size() - 2), "\")");
}

TEST(PageProtocolTest, DescriptionsAreValidJsonAndFollowTheCurrentValue) {
  Param level, choice, odd, none;
  level.InitDouble("Input level", 0, -18, 18, 0.1, "dB", Param::kFlagMeta);
  choice.InitEnum("Oversampling", 0, {"None", "2X", "4X", "Auto"});
  odd.InitDouble("Say \"hi\" \\ \x01", 0, 0, 1, 0.5, "a\"b");

  const auto levelDescription = nlohmann::json::parse(MakeParamDescription(40, level));
  EXPECT_EQ(levelDescription["label"], "dB");
  EXPECT_EQ(levelDescription["step"], 0.1);
  EXPECT_EQ(levelDescription["displayType"], 0);

  EXPECT_EQ(nlohmann::json::parse(MakeParamDescription(50, choice))["label"], "");

  const auto escaped = nlohmann::json::parse(MakeParamDescription(9, odd));
  EXPECT_EQ(escaped["name"], "Say \"hi\" \\ \x01");
  EXPECT_EQ(escaped["label"], "a\"b");

  // A parameter that was never initialised has no kind: the "type" member is left out.
  const std::string untyped = MakeParamDescription(0, none);
  EXPECT_EQ(untyped.find("type"), std::string::npos);
  EXPECT_TRUE(nlohmann::json::accept(untyped)) << untyped;
}

// A C++ locale that writes numbers with a decimal comma and grouped thousands.
struct CommaPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

class LocaleGuard {
 public:
  LocaleGuard() : mCpp(std::locale()), mC(std::setlocale(LC_ALL, nullptr)) {}
  ~LocaleGuard() {
    std::locale::global(mCpp);
    std::setlocale(LC_ALL, mC.c_str());
  }

 private:
  std::locale mCpp;
  std::string mC;
};

TEST(PageProtocolTest, TextsIgnoreACommaCppGlobalLocale) {
  LocaleGuard guard;
  std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
  std::ostringstream check;
  check << 1234.5;
  ASSERT_EQ(check.str(), "1.234,5");  // the locale really is in force
  for (const auto& [actual, expected] : GoldenTexts()) EXPECT_EQ(actual, expected);
}

TEST(PageProtocolTest, TextsIgnoreACommaCLocale) {
  LocaleGuard guard;
#if defined(_WIN32)
  // The C runtime's own German locale (C++ locales other than "C" do not exist there).
  if (std::setlocale(LC_ALL, "German_Germany.1252") == nullptr) {
    GTEST_SKIP() << "the C runtime has no German locale here";
  }
#else
  // de_DE.UTF-8 built into the build tree by the test's CMake step (glibc localedef).
  struct LocPath {
    LocPath() { ::setenv("LOCPATH", TC_TEST_LOCALE_DIR, 1); }
    ~LocPath() { ::unsetenv("LOCPATH"); }
  } locPath;
  try {
    std::locale::global(std::locale("de_DE.UTF-8"));  // sets the C locale as well
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "no decimal-comma locale could be made on this machine";
  }
#endif
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%f", 1.5);
  ASSERT_STREQ(buffer, "1,500000");  // the locale really is in force
  for (const auto& [actual, expected] : GoldenTexts()) EXPECT_EQ(actual, expected);
  const auto message = ParsePageMessage(R"({"msg":"SPVFUI","paramIdx":3,"value":0.25})");
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->value, 0.25);
}

}  // namespace
}  // namespace tc::fw
