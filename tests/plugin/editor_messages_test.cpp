// Page messages through the framework's real "SAMFUI" decoding: factory presets by name, the UI
// mode, the editor size, and how a payload's bytes are read.
#include <chrono>
#include <climits>
#include <cstdio>
#include <future>

#include "page/EditorPage.h"
#include "tests/plugin/editor_test_support.h"

namespace tc::editor_test {
namespace {

using namespace std::string_literals;

std::vector<double> DefaultValues() {
  EditorFixture fresh;
  return fresh.Values();
}

// The page and the host both got every value as it now stands. (The page may have had single
// values before, from the change pass: the Output level box follows Link I/O.)
void ExpectPageAndHostTold(const EditorFixture& f) {
  const auto calls = f.ValueCalls();
  ASSERT_GE(calls.size(), static_cast<std::size_t>(kParamCount));
  const std::size_t first = calls.size() - kParamCount;
  for (int i = 0; i < kParamCount; ++i) {
    const double normalized = f.plugin->GetParam(i)->GetNormalized();
    char expected[64];
    std::snprintf(expected, sizeof expected, "SPVFD(%d, %f)", i, normalized);
    EXPECT_EQ(calls[first + i], expected);
    EXPECT_EQ(f.host.LastValue(i), normalized) << "host not told of parameter " << i;
  }
}

TEST(FactoryPresetMessageTest, NamesRecallTheirSlotByteForByte) {
  struct Case {
    std::string payload;
    int slot;  // -1: nothing happens
    double threshold1;
  };
  const Case cases[] = {
      {"Drum Bus", 3, -20.0},
      {"Drum Bus\0trailing bytes"s, 3, -20.0},  // the text ends at the first zero byte
      {"Bass Control", 4, -16.0},               // 12 bytes: base64 without "=", no terminator
      {"Nice Master", 2, -14.0},
      {"drum bus", -1, 0.0},
      {"Drum Bus ", -1, 0.0},
      {"empty", -1, 0.0},
      {"", -1, 0.0},
      {"\xFF\xFE", -1, 0.0},
  };
  const std::vector<double> defaults = DefaultValues();
  for (const Case& c : cases) {
    SCOPED_TRACE("payload \"" + c.payload + "\"");
    EditorFixture f;
    f.Open();
    f.ClearRecords();
    f.Send(kMsgTagLoadFactoryPreset, c.payload);
    if (c.slot < 0) {
      EXPECT_TRUE(f.view.scripts.empty());
      EXPECT_TRUE(f.host.informs.empty());
      EXPECT_EQ(f.Values(), defaults);
      EXPECT_EQ(f.plugin->GetCurrentPresetIdx(), 0);
      continue;
    }
    EXPECT_EQ(f.plugin->GetCurrentPresetIdx(), c.slot);
    EXPECT_EQ(f.Value(BandParam(0, kBandThreshold)), c.threshold1);
    ExpectPageAndHostTold(f);
  }
}

TEST(FactoryPresetMessageTest, EmptyRestoresEveryDefaultEvenAfterTheSlotWasReplaced) {
  EditorFixture f;
  f.Open();
  // A user preset load with slot 0 current gives slot 0 the loaded state and name "Drum Bus".
  fs::copy_file(FixturePath("drum_bus.fxp"), f.home.UserFolder() / "Drums.fxp");
  f.Send(kMsgTagLoadUserPreset, "Drums");
  ASSERT_EQ(f.PresetNames()[0], "Drum Bus");
  ASSERT_EQ(f.Value(BandParam(0, kBandThreshold)), -20.0);

  f.ClearRecords();
  f.Send(kMsgTagLoadFactoryPreset, "Empty");
  EXPECT_EQ(f.Values(), DefaultValues());
  ExpectPageAndHostTold(f);
  // The slots are left as they are.
  EXPECT_EQ(f.PresetNames()[0], "Drum Bus");
  EXPECT_EQ(f.plugin->GetCurrentPresetIdx(), 0);
}

// Before its page has painted, the editor's window shows the page's background in the UI mode in
// effect: as read from "preferences.json", and as the page changes it.
TEST(PreferencesMessageTest, TheEditorsWindowTakesThePagesBackgroundInTheUiMode) {
  using Scheme = fw::EditorColourScheme;
  // [preferences file, then the page's choice (empty: none)] -> scheme of the window's colour
  const struct {
    const char* file;
    const char* choice;
    Scheme scheme;
  } cases[] = {
      {R"({"dark":0})", "", Scheme::kSystem}, {R"({"dark":1})", "", Scheme::kLight},
      {R"({"dark":2})", "", Scheme::kDark},   {R"({"dark":7})", "", Scheme::kLight},  // the page stays light
      {R"({"dark":1})", "2", Scheme::kDark},  {R"({"dark":2})", "0", Scheme::kSystem},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " then " + c.choice);
    EditorFixture f(c.file);
    if (*c.choice != '\0') f.Send(kMsgTagPreferences, std::string(R"({"dark":")") + c.choice + R"("})");
    const fw::EditorBackground background = f.plugin->GetEditorBackground();
    EXPECT_EQ(background.scheme, c.scheme);
    EXPECT_EQ(background.lightRgb, kEditorPageBackgroundLight);
    EXPECT_EQ(background.darkRgb, kEditorPageBackgroundDark);
  }
}

TEST(PreferencesMessageTest, ModeIsTakenFromADecimalStringAndWritten) {
  struct Case {
    std::string payload;
    std::string file;  // "preferences.json" afterwards; it held {"dark":1} before
    int dark;          // "dark" in the next information object
  };
  const Case cases[] = {
      {R"({"dark":"2"})", R"({"dark":2})", 2},
      {R"({"dark":"0","other":[1]})", R"({"dark":0})", 0},
      {R"({"dark":"x"})", R"({"dark":0})", 0},
      {R"({"dark":" -12x"})", R"({"dark":-12})", -12},
      {R"({"dark":"7"})", R"({"dark":7})", 7},
      {R"({"dark":"99999999999999999999"})", R"({"dark":2147483647})", 2147483647},
      {R"({"dark":"-99999999999"})", R"({"dark":-2147483648})", INT_MIN},
      // Ignored: not a string, not an object, not JSON, a comment, invalid UTF-8, nothing.
      {R"({"dark":2})", R"({"dark":1})", 1},
      {R"({"Dark":"2"})", R"({"dark":1})", 1},
      {R"(["2"])", R"({"dark":1})", 1},
      {R"({"dark":"2"} x)", R"({"dark":1})", 1},
      {R"({"dark":"2"} // two)", R"({"dark":1})", 1},
      {"{\"dark\":\"2\xFF\"}", R"({"dark":1})", 1},
      {"", R"({"dark":1})", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("payload " + c.payload);
    EditorFixture f(R"({"dark":1})");
    f.Open();
    f.ClearRecords();
    f.Send(kMsgTagPreferences, c.payload);
    EXPECT_TRUE(f.view.scripts.empty()) << "nothing goes back to the page";
    EXPECT_EQ(ReadFile(f.home.UserFolder() / "preferences.json"), c.file);
    f.Open();
    const auto info = nlohmann::json::parse(ArbitraryMessages(f.view.scripts).front().text);
    EXPECT_EQ(info.at("dark"), c.dark);
    // A new instance reads the mode that was written.
    const PluginPtr next = EditorFixture::MakePlugin();
    RecordingWebView view;
    next->EditorAttach(&view);
    next->EditorPageLoaded();
    EXPECT_EQ(nlohmann::json::parse(ArbitraryMessages(view.scripts).front().text).at("dark"), c.dark);
  }
}

TEST(ResizeMessageTest, SizesAreCutTowardZeroAndBadOnesChangeNothing) {
  struct Case {
    std::string payload;
    int width;  // 0: no resize
    int height;
  };
  const Case cases[] = {
      {R"({"x":700.9,"y":466.6})", 700, 466},
      {R"({"x":100,"y":50})", 100, 50},  // below the configured minimum: the page limits, not we
      {R"({"y":600,"x":true})", 1, 600},
      {R"({"x":1080,"y":720.99})", 1080, 720},
      {R"({"x":"700","y":466})", 0, 0},
      {R"({"x":700})", 0, 0},
      {R"({"x":null,"y":466})", 0, 0},
      {R"({"x":-5,"y":10})", 0, 0},
      {R"({"x":0.5,"y":10})", 0, 0},
      // Far beyond any int: saturated, then refused as larger than any editor.
      {R"({"x":1e300,"y":500})", 0, 0},
      {R"({"x":-1e300,"y":500})", 0, 0},
      {R"({"x":18446744073709551615,"y":500})", 0, 0},
      {R"({"x":-9223372036854775808,"y":500})", 0, 0},
      {R"({"x":4294967996,"y":500})", 0, 0},  // 2^32 + 700: never wraps to 700
      {R"({"x":1e999,"y":500})", 0, 0},       // not a JSON number a double can hold
      {R"([700,500])", 0, 0},
      {"not json", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("payload " + c.payload);
    EditorFixture f;
    f.Open();
    f.ClearRecords();
    f.Send(kMsgTagResizeEditor, c.payload);
    if (c.width == 0) {
      EXPECT_TRUE(f.view.resizes.empty());
      EXPECT_TRUE(f.host.resizes.empty());
      EXPECT_EQ(f.plugin->GetEditorWidth(), 1080);
      EXPECT_EQ(f.plugin->GetEditorHeight(), 720);
    } else {
      const std::vector<std::pair<int, int>> size = {{c.width, c.height}};
      EXPECT_EQ(f.view.resizes, size);
      // The host is asked only for a size that differs from the one held.
      EXPECT_EQ(f.host.resizes, c.width == 1080 && c.height == 720 ? decltype(size){} : size);
      EXPECT_EQ(f.plugin->GetEditorWidth(), c.width);
      EXPECT_EQ(f.plugin->GetEditorHeight(), c.height);
    }
    EXPECT_TRUE(f.view.scripts.empty());

    // Whatever the path, the plug-in's lock is free again: a save (which takes it) from another
    // thread completes.
    auto save = std::async(std::launch::async, [&] { f.Send(kMsgTagSaveUserPreset, "after resize"); });
    if (save.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      std::fprintf(stderr, "the plug-in's lock was left held after %s\n", c.payload.c_str());
      std::abort();
    }
    EXPECT_TRUE(fs::exists(f.home.UserFolder() / "after resize.fxp"));
  }
}

TEST(PayloadTest, BytesAreReadWithinTheHandedSizeOnly) {
  EditorFixture f;
  f.Open();
  f.ClearRecords();
  // Bytes without an address, or a size below zero: no message, whatever the tag.
  for (const int tag : {100, 101, 102, 999, -99}) {
    f.plugin->OnEditorMessage(tag, -1, 5, nullptr);
    f.plugin->OnEditorMessage(tag, -1, -3, "Empty");
    // Zero bytes are the empty text: no factory preset, no ".fxp" to load, no JSON.
    if (tag != kMsgTagSaveUserPreset) f.plugin->OnEditorMessage(tag, -1, 0, "Empty");
  }
  // Five bytes of a longer buffer: "Drum " matches no preset, though "Drum Bus" follows.
  f.plugin->OnEditorMessage(kMsgTagLoadFactoryPreset, -1, 5, "Drum Bus");
  // An unknown tag is ignored.
  EXPECT_TRUE(f.plugin->OnEditorMessage(12345, -1, 5, "Empty"));
  EXPECT_TRUE(f.view.scripts.empty());
  EXPECT_TRUE(f.host.informs.empty());
  EXPECT_TRUE(fs::is_empty(f.home.UserFolder()));
  EXPECT_EQ(f.plugin->GetEditorWidth(), 1080);
}

}  // namespace
}  // namespace tc::editor_test
