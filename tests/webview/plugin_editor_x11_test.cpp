// PluginEditor: a plug-in's editor through the real helper, as a plug view runs it. The page here
// is a small stand-in that speaks the framework's call texts (SCMFD, SPVFD, SAMFD) and records how
// they arrive; the plug-in is a framework plug-in with a few parameters that handles the page's
// resize request the way the product does.

#include "platform/webview/plugin_editor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <functional>
#include <string>

#include "platform/framework/host_callbacks.h"
#include "platform/framework/plugin_base.h"
#include "tests/webview/test_support.h"

namespace tc::webview {
namespace {

using namespace std::chrono_literals;
using testing::HostWindow;
using testing::PollRunLoop;

constexpr int kResizeTag = -99;
constexpr int kStartedTag = -2;
constexpr int kReportTag = 1000;
constexpr int kShownTag = 90;

fw::Config MakeConfig() {
  return fw::Config{.nParams = 3,
                    .nPresets = 1,
                    .channelIOStr = "2-2",
                    .pluginName = "EditorTest",
                    .productName = "EditorTest",
                    .mfrName = "Tavrik",
                    .vendorVersion = 0x00010004,
                    .uniqueID = fw::FourCC("kP3x"),
                    .mfrID = fw::FourCC("Tvrk"),
                    .latency = 0,
                    .plugDoesChunks = true,
                    .plugHasUI = true,
                    .plugWidth = 600,
                    .plugHeight = 400,
                    .plugMinWidth = 300,
                    .plugMaxWidth = 1200,
                    .plugMinHeight = 200,
                    .plugMaxHeight = 800,
                    .plugHostResize = false,
                    .bundleID = "",
                    .appGroupID = ""};
}

// Reports back through the framework's own channel (SAMFUI with tag kReportTag): which calls
// reached it, in which order, and in which groups.
constexpr const char* kPage = R"html(<!DOCTYPE html>
<html><head><style>html, body { margin: 0; height: 100%; background: rgb(20, 200, 90); }
#knob { position: absolute; left: 0; top: 0; width: 200px; height: 100px; }</style></head>
<body><button id="knob" onclick="SPVFUI(1, 0.25)">knob</button>
<script>
var descriptions = [], values = {}, valuesBeforeDescriptions = 0, group = [];
// Calls that one script text makes run back to back; a microtask runs only after the whole text.
function report(object) { SAMFUI(1000, JSON.stringify(object)); }
function note(name) {
  if (group.length === 0) queueMicrotask(function () { report({msg: "group", calls: group.join(",")}); group = []; });
  group.push(name);
}
function SCMFD(ctrlTag, msgTag, size, data) { note("SCMFD"); if (msgTag === -1) descriptions.push(JSON.parse(atob(data)).name); }
function SPVFD(idx, value) { note("SPVFD"); if (descriptions.length === 0) valuesBeforeDescriptions++; values[idx] = value; }
function SAMFD(tag, size, data) {
  note("SAMFD");
  report({msg: "started", tag: tag, text: atob(data), descriptions: descriptions.join("|"),
                values: JSON.stringify(values), valuesBeforeDescriptions: valuesBeforeDescriptions});
}
function SPVFUI(idx, value) { IPlugSendMsg({msg: "SPVFUI", paramIdx: idx, value: value}); }
function SAMFUI(tag, text) { IPlugSendMsg({msg: "SAMFUI", msgTag: tag, ctrlTag: -1, data: btoa(text)}); }
window.addEventListener("resize", function () { report({msg: "size", w: innerWidth, h: innerHeight}); });
</script></body></html>)html";

class EditorTestPlugin final : public fw::PluginBase {
 public:
  EditorTestPlugin() : PluginBase(fw::InstanceInfo{}, MakeConfig()) {
    GetParam(0)->InitBool("Bypass", false);
    GetParam(1)->InitDouble("Threshold", 0.0, -60.0, 0.0, 0.1, "dB");
    GetParam(2)->InitDouble("Ratio", 1.0, 1.0, 20.0, 0.1, "");
    SetEditorInitFunc([this] {
      ++pageLoads;
      LoadHTML(kPage);
    });
  }

  void OnEditorOpen() override {
    SendAllParameterValues();
    const std::string info = R"({"name":"EditorTest"})";
    SendArbitraryMsgFromDelegate(kStartedTag, static_cast<int>(info.size()), info.data());
  }

  // The page shown again gets a message at once.
  void OnEditorShown() override {
    ++shownAgain;
    SendArbitraryMsgFromDelegate(kShownTag, 5, "shown");
  }

  void OnPeriodicTick() override {
    ++ticks;
    if (valuesOnNextTick) {
      valuesOnNextTick = false;
      for (int i = 0; i < 5; ++i) SendParameterValueFromDelegate(i % NParams(), 0.0, true);
    }
  }

  // The product's handling of the page's resize request: {"x": width, "y": height}.
  bool OnEditorMessage(int msgTag, int, int dataSize, const void* data) override {
    if (msgTag == kReportTag) {
      std::string text(static_cast<const char*>(data), static_cast<std::size_t>(dataSize));
      while (!text.empty() && text.back() == '\0') text.pop_back();  // the decoding buffer's padding
      reports.push_back(text);
      return true;
    }
    if (msgTag != kResizeTag) return false;
    const auto size = nlohmann::json::parse(static_cast<const char*>(data), static_cast<const char*>(data) + dataSize,
                                            nullptr, false);
    if (!size.is_object() || !size.contains("x") || !size.contains("y")) return false;
    EditorResize(size["x"].get<int>(), size["y"].get<int>());
    return true;
  }

  std::vector<std::string> reports;
  int pageLoads = 0;
  int shownAgain = 0;
  int ticks = 0;
  bool valuesOnNextTick = false;
};

// The host side of the framework; the resize request resizes the host window, as a host answering
// IPlugFrame::resizeView does.
class ResizingHost final : public fw::IHostCallbacks {
 public:
  explicit ResizingHost(HostWindow& window) : mWindow(window) {}
  void BeginInformHostOfParamChange(int) override {}
  void EndInformHostOfParamChange(int) override {}
  void InformHostOfParamChange(int paramIdx, double value) override { informed.emplace_back(paramIdx, value); }
  void InformHostOfLatencyChange(int) override {}
  bool ResizeEditorView(int width, int height) override {
    resizes.emplace_back(width, height);
    mWindow.Resize(width, height);
    if (onResized) onResized(width, height);  // IPlugView::onSize
    return true;
  }
  std::function<void(int, int)> onResized;
  std::vector<std::pair<int, double>> informed;
  std::vector<std::pair<int, int>> resizes;

 private:
  HostWindow& mWindow;
};

class PluginEditorX11 : public testing::XServerTest {
 protected:
  void SetUp() override {
    if (access(TC_WEBVIEW_HELPER, X_OK) != 0) GTEST_SKIP() << "the helper " TC_WEBVIEW_HELPER " is not built";
    if (!XServerRunning()) GTEST_SKIP() << "no X server: " << sXvfbError;
    window = std::make_unique<HostWindow>(sXvfb->Display(), 50, 50, 600, 400, testing::Rgb{32, 48, 160});
    host = std::make_unique<ResizingHost>(*window);
    plugin.HostSetCallbacks(host.get());
    plugin.HostInitialise();
    plugin.StartTimer();
    editor = std::make_unique<PluginEditor>(plugin, loop, WebViewDriverOptions{.helperPath = TC_WEBVIEW_HELPER});
    editor->onFailure = [this](std::string_view reason) { failures.emplace_back(reason); };
    host->onResized = [this](int width, int height) { editor->SetSize(width, height); };
  }

  void TearDown() override {
    editor.reset();
    plugin.StopTimer();
    if (XServerRunning()) ExpectNoProcessLeft(loop);
  }

  // The first report holding `fragment` after the first `from`; "" when none came.
  std::string WaitForReport(const std::string& fragment, std::size_t from = 0) {
    std::string found;
    loop.RunUntil(
        [&] {
          for (std::size_t i = from; i < plugin.reports.size() && found.empty(); ++i) {
            if (plugin.reports[i].find(fragment) != std::string::npos) found = plugin.reports[i];
          }
          return !found.empty();
        },
        testing::kPatience);
    return found;
  }

  void OpenAndWaitForStart() {
    ASSERT_TRUE(editor->Open(window->Id(), 600, 400)) << editor->ErrorMessage();
    ASSERT_FALSE(WaitForReport("\"started\"", plugin.reports.size()).empty()) << "the page never got its start-up data";
  }

  PollRunLoop loop;
  EditorTestPlugin plugin;
  std::unique_ptr<HostWindow> window;
  std::unique_ptr<ResizingHost> host;
  std::unique_ptr<PluginEditor> editor;
  std::vector<std::string> failures;
};

// Every opening loads the page afresh and ends in the start-up sequence: every description, then
// the values, then the plug-in's own data.
TEST_F(PluginEditorX11, OpeningLoadsThePageAndDeliversTheStartUpData) {
  for (int opening = 1; opening <= 2; ++opening) {
    SCOPED_TRACE("opening " + std::to_string(opening));
    const std::size_t before = plugin.reports.size();
    OpenAndWaitForStart();
    EXPECT_EQ(plugin.pageLoads, opening);
    EXPECT_EQ(WaitForReport("started", before),
              R"({"msg":"started","tag":-2,"text":"{\"name\":\"EditorTest\"}","descriptions":"Bypass|Threshold|Ratio",)"
              R"("values":"{\"0\":0,\"1\":1,\"2\":0}","valuesBeforeDescriptions":0})");
    editor->Close();
    EXPECT_FALSE(plugin.HasWebView());
    EXPECT_EQ(loop.Timers(), 0u);
  }
}

TEST_F(PluginEditorX11, ClickOnAControlChangesThePluginsParameter) {
  OpenAndWaitForStart();
  const std::string xdotool = testing::FindProgram("xdotool");
  if (xdotool.empty()) {
    editor->Driver().EvaluateJavaScript("document.getElementById('knob').click()");
  } else {
    const std::string command = xdotool + " mousemove 150 100 click 1";  // inside the button at (50, 50)
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  ASSERT_TRUE(loop.RunUntil([&] { return !host->informed.empty(); }, testing::kPatience));
  EXPECT_EQ(host->informed.back(), std::make_pair(1, 0.25));
  EXPECT_DOUBLE_EQ(plugin.GetParam(1)->Value(), -45.0);
}

// What one tick sends reaches the page as one script text: its calls run back to back.
TEST_F(PluginEditorX11, ValuesSentInOneTickArriveAsOneScriptText) {
  OpenAndWaitForStart();
  // The start-up sequence, sent while the driver handled "page loaded", went as one text too.
  EXPECT_FALSE(WaitForReport(R"("calls":"SCMFD,SCMFD,SCMFD,SPVFD,SPVFD,SPVFD,SAMFD")").empty());
  const std::size_t before = plugin.reports.size();
  plugin.valuesOnNextTick = true;
  EXPECT_EQ(WaitForReport("group", before), R"({"msg":"group","calls":"SPVFD,SPVFD,SPVFD,SPVFD,SPVFD"})");
  EXPECT_FALSE(plugin.valuesOnNextTick);

  // An adapter that ticks the plug-in itself: the editor's tick leaves the plug-in alone and still
  // sends what was sent between its ticks as one text.
  editor->tick = nullptr;
  const int ticks = plugin.ticks;
  loop.RunFor(300ms);
  EXPECT_EQ(plugin.ticks, ticks);
  const std::size_t later = plugin.reports.size();
  plugin.valuesOnNextTick = true;
  plugin.TimerTick();  // the adapter's own timer
  EXPECT_EQ(WaitForReport("group", later), R"({"msg":"group","calls":"SPVFD,SPVFD,SPVFD,SPVFD,SPVFD"})");
}

// The page asks for a size; the plug-in resizes the web view and asks the host, which resizes its
// window; the page then has the size it asked for.
TEST_F(PluginEditorX11, PagesResizeRequestReachesTheHostAndThePage) {
  OpenAndWaitForStart();
  const std::size_t before = plugin.reports.size();
  editor->Driver().EvaluateJavaScript(R"(SAMFUI(-99, JSON.stringify({x: 700.6, y: 466.9})))");
  EXPECT_EQ(WaitForReport("size", before), R"({"msg":"size","w":700,"h":466})");
  EXPECT_EQ(host->resizes, (std::vector<std::pair<int, int>>{{700, 466}}));
  EXPECT_EQ(window->SizeOf(editor->Driver().HelperWindow()), std::make_pair(700, 466));
  // A size from the host (IPlugView::onSize) reaches the page as well.
  const std::size_t later = plugin.reports.size();
  window->Resize(640, 427);
  editor->SetSize(640, 427);
  EXPECT_EQ(WaitForReport("size", later), R"({"msg":"size","w":640,"h":427})");
}

// The host hides its window and shows it again: the plug-in learns of both from the helper, and
// what it sends for the page shown again reaches the page at once.
TEST_F(PluginEditorX11, TheHostHidingItsWindowReachesThePlugin) {
  OpenAndWaitForStart();
  EXPECT_TRUE(plugin.IsEditorShown());
  ::Display* x = window->Connection();
  XUnmapWindow(x, static_cast<::Window>(window->Id()));
  XSync(x, False);
  EXPECT_TRUE(loop.RunUntil([&] { return !plugin.IsEditorShown(); }, testing::kPatience));
  EXPECT_EQ(plugin.shownAgain, 0);
  const std::size_t before = plugin.reports.size();
  XMapWindow(x, static_cast<::Window>(window->Id()));
  XSync(x, False);
  EXPECT_NE(WaitForReport(R"("tag":90,"text":"shown")", before), "");
  EXPECT_TRUE(plugin.IsEditorShown());
  EXPECT_EQ(plugin.shownAgain, 1);
}

TEST_F(PluginEditorX11, FailedHelperDetachesThePluginAndReopeningRecovers) {
  OpenAndWaitForStart();
  kill(editor->Driver().HelperPid(), SIGKILL);
  ASSERT_TRUE(loop.RunUntil([&] { return !failures.empty(); }, testing::kPatience));
  EXPECT_FALSE(plugin.HasWebView());  // the plug-in's calls are dropped from now on
  const int ticks = plugin.ticks;
  loop.RunFor(200ms);
  EXPECT_GT(plugin.ticks, ticks);  // while the host keeps the view, the tick goes on
  plugin.SendParameterValueFromDelegate(1, 0.5, true);

  editor->Close();
  OpenAndWaitForStart();
  EXPECT_EQ(plugin.pageLoads, 2);
}

TEST_F(PluginEditorX11, MissingHelperFailsOpenAndLeavesThePluginAlone) {
  PluginEditor missing(plugin, loop, WebViewDriverOptions{.helperPath = "/nonexistent/tc-webview-helper"});
  EXPECT_FALSE(missing.Open(window->Id(), 600, 400));
  EXPECT_NE(missing.ErrorMessage().find("missing"), std::string::npos) << missing.ErrorMessage();
  EXPECT_FALSE(plugin.HasWebView());
  EXPECT_EQ(plugin.pageLoads, 0);
}

}  // namespace
}  // namespace tc::webview
