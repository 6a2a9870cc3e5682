// Opening the editor: the page loader, then, once the page has loaded, the parameter descriptions
// (framework), every value, the information object and the user preset list, in that order.
#include <regex>
#include <set>

#include "tests/plugin/editor_test_support.h"

namespace tc::editor_test {
namespace {

// The value call of each parameter at its default, as the page must receive it: the default
// normalised by the parameter's range and shape, printed with six decimals.
// clang-format off
const char* const kDefaultValueCalls[kParamCount] = {
  // Band 1 (index 0..9): Source, Bypass, Solo, Attack (10 in 1..1000: 9/999), Release (100 in
  // 50..5000: 50/4950), Threshold (0 in -60..0), Ratio (1 in 1..20), Knee (0.5 in 0..1), Expand,
  // Gain (0 in -9..9).
  "SPVFD(0, 0.000000)", "SPVFD(1, 0.000000)", "SPVFD(2, 0.000000)", "SPVFD(3, 0.009009)", "SPVFD(4, 0.010101)",
  "SPVFD(5, 1.000000)", "SPVFD(6, 0.000000)", "SPVFD(7, 0.500000)", "SPVFD(8, 0.000000)", "SPVFD(9, 0.500000)",
  "SPVFD(10, 0.000000)", "SPVFD(11, 0.000000)", "SPVFD(12, 0.000000)", "SPVFD(13, 0.009009)", "SPVFD(14, 0.010101)",
  "SPVFD(15, 1.000000)", "SPVFD(16, 0.000000)", "SPVFD(17, 0.500000)", "SPVFD(18, 0.000000)", "SPVFD(19, 0.500000)",
  "SPVFD(20, 0.000000)", "SPVFD(21, 0.000000)", "SPVFD(22, 0.000000)", "SPVFD(23, 0.009009)", "SPVFD(24, 0.010101)",
  "SPVFD(25, 1.000000)", "SPVFD(26, 0.000000)", "SPVFD(27, 0.500000)", "SPVFD(28, 0.000000)", "SPVFD(29, 0.500000)",
  "SPVFD(30, 0.000000)", "SPVFD(31, 0.000000)", "SPVFD(32, 0.000000)", "SPVFD(33, 0.009009)", "SPVFD(34, 0.010101)",
  "SPVFD(35, 1.000000)", "SPVFD(36, 0.000000)", "SPVFD(37, 0.500000)", "SPVFD(38, 0.000000)", "SPVFD(39, 0.500000)",
  // Input and Output level (0 in -18..18), Link I/O on, Bypass off.
  "SPVFD(40, 0.500000)", "SPVFD(41, 0.500000)", "SPVFD(42, 1.000000)", "SPVFD(43, 0.000000)",
  // Crossovers, exponential: ln(100/40)/ln(500/40), ln(1000/500)/ln(6000/500), ln(8000/6000)/ln(16000/6000).
  "SPVFD(44, 0.362783)", "SPVFD(45, 0.278943)", "SPVFD(46, 0.293305)",
  // The three Auto switches and Oversampling "None".
  "SPVFD(47, 0.000000)", "SPVFD(48, 0.000000)", "SPVFD(49, 0.000000)", "SPVFD(50, 0.000000)",
};
// clang-format on

const char* const kFactoryNamesJson =
    R"json(["Empty","All Auto (Adjust Input)","Nice Master","Drum Bus","Bass Control","Vocals Sweetener",)json"
    R"json("Guitar Bus","Keyboards Enhance"])json";

std::string ExpectedInfo(const std::string& buildDate, int dark, const std::string& factoryNamesJson,
                         const std::string& trackName) {
  return R"({"buildDate":")" + buildDate +
         R"(","copyright":"Copyright )"
         "\xC2\xA9"
         R"( 2024 Tavrik. All rights reserved.",)" +
         R"("dark":)" + std::to_string(dark) + R"(,"factoryPresets":)" + factoryNamesJson +
         R"(,"height":720,"manufacturer":"Tavrik","name":"TavrikCorvel","trackname":")" + trackName +
         R"(","version":"1.0.4","width":1080})";
}

std::string BuildDateOf(const std::string& infoText) {
  return nlohmann::json::parse(infoText).at("buildDate").get<std::string>();
}

TEST(EditorOpenTest, PageLoadsFirstThenDescriptionsValuesInformationAndPresetList) {
  EditorFixture f;
  f.plugin->EditorAttach(&f.view);
  // The page loader: the embedded page, decoded, exactly as the build wrote it; no scrolling.
  ASSERT_EQ(f.view.pages.size(), 1u);
  EXPECT_EQ(f.view.pages[0], ReadFile(TC_EDITOR_PAGE_HTML));
  EXPECT_FALSE(f.view.scrollEnabled);
  EXPECT_TRUE(f.view.scripts.empty()) << "nothing reaches a page that is still loading";

  f.plugin->EditorPageLoaded();
  const auto& scripts = f.view.scripts;
  ASSERT_EQ(scripts.size(), static_cast<std::size_t>(2 * kParamCount + 2));
  for (int i = 0; i < kParamCount; ++i) {
    EXPECT_EQ(scripts[i].rfind("SCMFD(" + std::to_string(i) + ", -1, ", 0), 0u) << scripts[i];
    EXPECT_EQ(scripts[kParamCount + i], kDefaultValueCalls[i]);
  }

  const auto info = ParseArbitraryCall(scripts[2 * kParamCount]);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->tag, kMsgTagPlugInfo);
  const std::string date = BuildDateOf(info->text);
  EXPECT_TRUE(
      std::regex_match(date, std::regex("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] [0-9]{4}")))
      << date;
  // Compact, members in key order, UTF-8 written as bytes.
  EXPECT_EQ(info->text, ExpectedInfo(date, 0, kFactoryNamesJson, ""));
  EXPECT_EQ(info->size, 4 * ((info->text.size() + 2) / 3) + 1);

  // The folder did not exist: it is made, and the list is empty.
  EXPECT_EQ(scripts.back(), R"(SAMFD(200, 5, "W10="))");
  EXPECT_TRUE(fs::is_directory(f.home.UserFolder()));
}

TEST(EditorOpenTest, EveryLoadSendsTheInformationAsItStandsThen) {
  EditorFixture f;
  f.plugin->HostSetTrackName("Bus \xC3\xA9 \xFF");  // é, then a byte that is not UTF-8
  f.Open();
  // Changes while the page is open: UI mode 7 (kept as is), a resize, a user preset file whose
  // program name is Latin-1 and which renames the current slot (0).
  f.Send(kMsgTagPreferences, R"({"dark":"7"})");
  f.Send(kMsgTagResizeEditor, R"({"x":700,"y":500})");
  fs::copy_file(FixturePath("latin1_name.fxp"), f.home.UserFolder() / "Old.fxp");
  f.Send(kMsgTagLoadUserPreset, "Old");
  EXPECT_TRUE(ArbitraryMessages(f.view.scripts).size() == 2) << "the open page gets no new information object";

  f.ClearRecords();
  f.Open();
  const auto messages = ArbitraryMessages(f.view.scripts);
  ASSERT_EQ(messages.size(), 2u);
  const std::string factory = std::string(kFactoryNamesJson).replace(2, 5, "Caf\xEF\xBF\xBD");
  EXPECT_EQ(messages[0].text, ExpectedInfo(BuildDateOf(messages[0].text), 7, factory, "Bus \xC3\xA9 \xEF\xBF\xBD"));
  EXPECT_EQ(messages[1].text, R"(["Old"])");
}

TEST(EditorOpenTest, PresetListIsTheFolderAsScannedAtEachOpening) {
  EditorFixture f;
  const fs::path folder = f.home.UserFolder();
  fs::create_directories(folder / "Set.fxp");  // a folder named like a preset counts
  for (const char* name : {"Warm.fxp", "notes.txt", "Old.FXP", "a.fxp.bak", ".fxp", "x.fxp.fxp", "\xFF\xFE.fxp"}) {
    WriteFile(folder / name, "");
  }
  f.Open();
  const auto list = nlohmann::json::parse(ArbitraryMessages(f.view.scripts).back().text);
  // In the folder's listing order, which the test does not know: compared as a set.
  const std::set<std::string> names(list.begin(), list.end());
  // A name that is not UTF-8 is left out: no load or save could name it back.
  EXPECT_EQ(names, (std::set<std::string>{"Warm", "", "x.fxp", "Set"}));
  EXPECT_EQ(list.size(), names.size());

  fs::remove(folder / "Warm.fxp");
  fs::remove_all(folder / "Set.fxp");
  f.ClearRecords();
  f.Open();
  EXPECT_EQ(nlohmann::json::parse(ArbitraryMessages(f.view.scripts).back().text).size(), 2u);
}

}  // namespace
}  // namespace tc::editor_test
