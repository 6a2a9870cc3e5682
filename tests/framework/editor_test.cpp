// The editor bridge: opening and loading the page, what reaches the web view and when, resizing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/framework/base64.h"
#include "platform/framework/page_protocol.h"
#include "tests/framework/test_plugin.h"

namespace tc::fw {
namespace {

using testing::EditorFixture;
using testing::RecordingHost;
using testing::RecordingWebView;
using testing::TestPlugin;

// Sends one of each kind of call.
void SendOneOfEach(TestPlugin& plugin) {
  plugin.SendParameterValueFromDelegate(testing::kLevel, 9.0, false);
  plugin.SendControlValueFromDelegate(4, 0.5);
  plugin.SendArbitraryMsgFromDelegate(200, 2, "[]");
  plugin.SendControlMsgFromDelegate(1, 2, 3, "abc");
  plugin.SendMidiMsgFromDelegate(144, 1, 2);
}

TEST(EditorTest, OpeningLoadsThePageAndCallsWaitForIt) {
  TestPlugin plugin;
  RecordingWebView view;
  plugin.SetEditorInitFunc([&] {
    plugin.LoadHTML("<html>page</html>");
    plugin.EnableScroll(false);
  });
  SendOneOfEach(plugin);  // no web view yet
  plugin.EditorAttach(&view);
  EXPECT_EQ(view.pages, (std::vector<std::string>{"<html>page</html>"}));
  EXPECT_FALSE(plugin.IsScrollEnabled());
  SendOneOfEach(plugin);  // page still loading
  EXPECT_TRUE(view.scripts.empty());
  EXPECT_EQ(plugin.editorOpened, 0);

  plugin.EditorPageLoaded();
  ASSERT_EQ(view.scripts.size(), static_cast<std::size_t>(testing::kTestParamCount));
  for (int i = 0; i < testing::kTestParamCount; ++i) {
    const std::string description = MakeParamDescription(i, *plugin.GetParam(i));
    EXPECT_EQ(view.scripts[i], MakeControlMsgCall(i, kMsgTagParamConfig, description.data(), description.size()));
  }
  EXPECT_EQ(plugin.editorOpened, 1);

  view.scripts.clear();
  SendOneOfEach(plugin);
  EXPECT_EQ(view.scripts,
            (std::vector<std::string>{"SPVFD(2, 0.750000)", "SCVFD(4, 0.500000)", R"(SAMFD(200, 5, "W10="))",
                                      R"(SCMFD(1, 2, 5, "YWJj"))", "SMMFD(144, 1, 2)"}));
}

TEST(EditorTest, ReloadingAndClosingDropCalls) {
  EditorFixture f;
  f.plugin.LoadHTML("<html>again</html>");
  SendOneOfEach(f.plugin);
  EXPECT_TRUE(f.view.scripts.empty());
  f.plugin.EditorPageLoaded();
  EXPECT_EQ(f.plugin.editorOpened, 2);

  f.plugin.EditorDetach();
  EXPECT_EQ(f.plugin.editorClosed, 1);
  f.view.scripts.clear();
  SendOneOfEach(f.plugin);
  f.plugin.EditorPageLoaded();  // a late report from a closed view
  EXPECT_TRUE(f.view.scripts.empty());
  EXPECT_FALSE(f.plugin.HasWebView());
  f.plugin.EditorDetach();
  EXPECT_EQ(f.plugin.editorClosed, 1);
}

TEST(EditorTest, BadSendsAreDropped) {
  EditorFixture f;
  f.plugin.SendParameterValueFromDelegate(-1, 0.5, true);
  f.plugin.SendParameterValueFromDelegate(testing::kTestParamCount, 0.5, true);
  f.plugin.SendParameterValueFromDelegate(0, std::nan(""), true);
  f.plugin.SendControlValueFromDelegate(0, std::nan(""));
  f.plugin.SendArbitraryMsgFromDelegate(1, -4, "abc");
  f.plugin.SendArbitraryMsgFromDelegate(1, 4, nullptr);
  f.plugin.SendControlMsgFromDelegate(1, 1, -1, "abc");
  EXPECT_TRUE(f.view.scripts.empty());
  f.plugin.SendParameterValueFromDelegate(0, 7.0, true);  // a normalised value is limited to 0..1
  f.plugin.SendArbitraryMsgFromDelegate(1, 0, nullptr);
  EXPECT_EQ(f.view.scripts, (std::vector<std::string>{"SPVFD(0, 1.000000)", R"(SAMFD(1, 1, ""))"}));
}

// Whether someone can see the page, as the web view reports it: a page loaded in a view that is
// not hidden. Only a loaded page shown again is told (OnEditorShown), once per change.
TEST(EditorTest, ThePageIsShownWhileLoadedInAViewThatIsNotHidden) {
  TestPlugin plugin;
  RecordingWebView view;
  struct Step {
    const char* what;
    std::function<void()> act;
    bool shown;
    int shownCalls;  // OnEditorShown calls so far
  };
  const Step steps[] = {
      {"no web view", [&] { plugin.EditorVisibilityChanged(true); }, false, 0},
      {"attached, page loading", [&] { plugin.EditorAttach(&view); }, false, 0},
      {"hidden while loading", [&] { plugin.EditorVisibilityChanged(false); }, false, 0},
      {"loaded while hidden", [&] { plugin.EditorPageLoaded(); }, false, 0},
      {"shown", [&] { plugin.EditorVisibilityChanged(true); }, true, 1},
      {"shown again", [&] { plugin.EditorVisibilityChanged(true); }, true, 1},
      {"hidden", [&] { plugin.EditorVisibilityChanged(false); }, false, 1},
      {"hidden again", [&] { plugin.EditorVisibilityChanged(false); }, false, 1},
      {"reloaded in the hidden view", [&] { plugin.EditorPageLoaded(); }, false, 1},
      {"shown", [&] { plugin.EditorVisibilityChanged(true); }, true, 2},
      {"hidden, then closed", [&] { plugin.EditorVisibilityChanged(false), plugin.EditorDetach(); }, false, 2},
      {"a new view counts as shown", [&] { plugin.EditorAttach(&view), plugin.EditorPageLoaded(); }, true, 2},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(plugin.IsEditorShown(), step.shown);
    EXPECT_EQ(plugin.editorShown, step.shownCalls);
  }
}

TEST(EditorTest, LongCallsAreCutBeforeTheyReachTheView) {
  EditorFixture f;
  const std::vector<std::uint8_t> payload(900000, 7);
  f.plugin.SendArbitraryMsgFromDelegate(90, static_cast<int>(payload.size()), payload.data());
  ASSERT_EQ(f.view.scripts.size(), 1u);
  EXPECT_EQ(f.view.scripts[0].size(), kMaxScriptLength);
}

TEST(EditorTest, ResizeGoesToTheViewAndToTheHostWhenTheSizeChanges) {
  EditorFixture f;
  EXPECT_EQ(f.plugin.GetEditorWidth(), 1080);
  EXPECT_EQ(f.plugin.GetEditorHeight(), 720);
  f.plugin.EditorResize(700, 466);
  f.plugin.EditorResize(700, 466);
  f.plugin.EditorResize(100, 50);  // below the configured minimum: still applied
  for (const auto& [w, h] :
       std::vector<std::pair<int, int>>{{0, 10}, {10, -1}, {40000, 10}, {10, kMaxEditorDimension + 1}}) {
    f.plugin.EditorResize(w, h);
  }
  EXPECT_EQ(f.view.sizes, (std::vector<std::pair<int, int>>{{700, 466}, {700, 466}, {100, 50}}));
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"resize 700x466", "resize 100x50"}));
  EXPECT_EQ(f.plugin.GetEditorWidth(), 100);
  EXPECT_EQ(f.plugin.GetEditorHeight(), 50);
}

// A size is held, and reaches the web view, only once the host has confirmed it: by agreeing to
// the request, or later by giving the view that size (VST3 onSize).
TEST(EditorTest, ResizeTheHostRefusesChangesNothingUntilTheHostConfirmsIt) {
  EditorFixture f;
  f.host.agreesToResize = false;
  f.plugin.EditorResize(700, 466);
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"resize 700x466"}));
  EXPECT_TRUE(f.view.sizes.empty());
  EXPECT_EQ(std::make_pair(f.plugin.GetEditorWidth(), f.plugin.GetEditorHeight()), std::make_pair(1080, 720));
  // The size held is asked for no more: the web view takes it again.
  f.plugin.EditorResize(1080, 720);
  EXPECT_EQ(f.view.sizes, (std::vector<std::pair<int, int>>{{1080, 720}}));

  f.plugin.HostSetEditorSize(700, 466);  // the host resized after all
  f.plugin.HostSetEditorSize(0, 466);    // no size: ignored
  EXPECT_EQ(std::make_pair(f.plugin.GetEditorWidth(), f.plugin.GetEditorHeight()), std::make_pair(700, 466));
  f.plugin.EditorResize(700, 466);
  EXPECT_EQ(f.host.events.size(), 1u);

  // With no host to ask, the size is the plug-in's own.
  f.plugin.HostSetCallbacks(nullptr);
  f.plugin.EditorResize(540, 360);
  EXPECT_EQ(f.view.sizes.back(), std::make_pair(540, 360));
  EXPECT_EQ(f.plugin.GetEditorWidth(), 540);
}

}  // namespace
}  // namespace tc::fw
