// The real helper with WebKitGTK, embedded in a plain Xlib window on a private X server, driven
// through a poll() run loop as a host drives it: the page paints inside the host's window, script
// texts and page messages travel both ways, bursts arrive whole and in order, sizes follow the
// host, the keyboard reaches the page, and closing, killing or destroying leaves no process
// behind.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/webview/frame_protocol.h"
#include "platform/webview/helper_process.h"
#include "platform/webview/web_view_driver.h"
#include "tests/webview/test_support.h"

#include <X11/Xatom.h>

namespace tc::webview {
namespace {

using namespace std::chrono_literals;
using testing::Descendants;
using testing::HostWindow;
using testing::Names;
using testing::PollRunLoop;
using testing::RecordingClient;
using testing::Rgb;
using testing::ShareOf;

constexpr Rgb kHostColour{32, 48, 160};   // the host window's own background
constexpr Rgb kPageColour{224, 30, 224};  // the test page's background
constexpr int kHostX = 100;
constexpr int kHostY = 80;
constexpr int kHostWidth = 600;
constexpr int kHostHeight = 400;

// A page that answers: echoes, collects bursts, reports its size, its typing and its visibility.
constexpr const char* kTestPage = R"html(<!DOCTYPE html>
<html><head><meta charset="utf-8">
<script>var bridgeAtStart = typeof IPlugSendMsg;</script>
<style>html, body { margin: 0; height: 100%; overflow: hidden; background: rgb(224, 30, 224); }
#box { position: absolute; left: 20px; top: 20px; width: 200px; height: 30px; }
#control { position: absolute; left: 20px; top: 80px; width: 100px; height: 30px; }
#number { position: absolute; left: 20px; top: 140px; width: 200px; height: 30px; }</style></head>
<body><input id="box"><button id="control">control</button><input id="number" type="number">
<script>
var marker = "first document";
var received = [];
function echo(v) { IPlugSendMsg({msg: "echo", value: v, bridgeAtStart: bridgeAtStart, marker: marker}); }
function got(i) { received.push(i); }
function burstDone(n) {
  var inOrder = received.length === n;
  for (var i = 0; i < received.length && inOrder; i++) inOrder = received[i] === i;
  IPlugSendMsg({msg: "burst", count: received.length, inOrder: inOrder});
  received = [];
}
function reportSize(why) { IPlugSendMsg({msg: "size", why: why, w: innerWidth, h: innerHeight}); }
window.addEventListener("resize", function () { reportSize("resize"); });
document.getElementById("box").addEventListener("input", function (e) {
  IPlugSendMsg({msg: "typed", text: e.target.value});
});
document.getElementById("number").addEventListener("focus", function (e) { e.target.value = ""; });
document.getElementById("number").addEventListener("input", function (e) {
  IPlugSendMsg({msg: "number", text: e.target.value});
});
document.addEventListener("keydown", function (e) { IPlugSendMsg({msg: "key", key: e.key}); });
document.addEventListener("visibilitychange", function () {
  IPlugSendMsg({msg: "visibility", state: document.visibilityState});
});
</script></body></html>)html";

// Probes of what a page may load, given to the page as the module's script (which no page policy
// stops): each reports "loaded ..." or "blocked", and every breach of the page's content-security
// policy is reported with its directive.
constexpr const char* kProbeScript = R"js(
document.addEventListener("securitypolicyviolation", function (e) {
  IPlugSendMsg({msg: "violation", directive: e.effectiveDirective});
});
function probe(name, start) {
  new Promise(start).then(function (r) { IPlugSendMsg({msg: "probe", name: name, result: "loaded " + r}); },
                          function (e) { IPlugSendMsg({msg: "probe", name: name, result: "blocked"}); });
}
function loadImage(src) {
  return function (ok, fail) { var i = new Image(); i.onload = function () { ok(i.width); }; i.onerror = fail; i.src = src; };
}
// A frame whose document, once it runs, tells its parent; one that never runs counts as blocked.
function loadFrame(src) {
  return function (ok, fail) {
    window.addEventListener("message", function (e) { if (e.data === "framed") ok("frame"); });
    var f = document.createElement("iframe"); f.src = src; document.body.appendChild(f);
    setTimeout(fail, 1500);
  };
}
)js";
constexpr const char* kPng1x1 =
    "data:image/"
    "png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
constexpr const char* kFramedPage = "data:text/html,<script>parent.postMessage('framed', '*')</script>";

class WebViewX11 : public testing::XServerTest {
 protected:
  void SetUp() override {
    if (access(TC_WEBVIEW_HELPER, X_OK) != 0) GTEST_SKIP() << "the helper " TC_WEBVIEW_HELPER " is not built";
    if (!XServerRunning()) GTEST_SKIP() << "no X server: " << sXvfbError;
    host = std::make_unique<HostWindow>(sXvfb->Display(), kHostX, kHostY, kHostWidth, kHostHeight, kHostColour);
    ASSERT_TRUE(host->Valid());
    driver = std::make_unique<WebViewDriver>(loop, client, WebViewDriverOptions{.helperPath = TC_WEBVIEW_HELPER});
  }

  void TearDown() override {
    if (driver) driver->Close();
    driver.reset();
    if (XServerRunning()) ExpectNoProcessLeft();
    host.reset();
  }

  // Opens the driver in the host window and waits for `html` to finish loading.
  void OpenWith(const std::string& html) {
    ASSERT_TRUE(driver->Open(host->Id(), kHostWidth, kHostHeight)) << driver->LastError();
    driver->LoadHTML(html);
    ASSERT_TRUE(loop.RunUntil([&] { return client.pagesLoaded > 0 || !client.failures.empty(); }, testing::kPatience))
        << "the page did not load";
    ASSERT_TRUE(client.failures.empty()) << client.failures[0];
  }

  // Waits for a page message holding `fragment` after the first `from` messages.
  std::string WaitForMessage(const std::string& fragment, std::size_t from = 0,
                             std::chrono::milliseconds timeout = testing::kPatience) {
    std::string found;
    loop.RunUntil(
        [&] {
          if (auto message = client.Find(fragment, from)) found = *message;
          return !found.empty();
        },
        timeout);
    return found;
  }

  void ExpectNoProcessLeft() { XServerTest::ExpectNoProcessLeft(loop); }

  std::string ScreenshotPath(const std::string& name) { return std::string(TC_WEBVIEW_SCREENSHOT_DIR) + "/" + name; }

  PollRunLoop loop;
  RecordingClient client;
  std::unique_ptr<HostWindow> host;
  std::unique_ptr<WebViewDriver> driver;
};

TEST_F(WebViewX11, PagePaintsInsideTheHostWindowOnly) {
  OpenWith(kTestPage);
  testing::Screenshot shot;
  const bool painted = loop.RunUntil(
      [&] {
        shot = host->Capture();
        return ShareOf(shot, kHostX, kHostY, kHostX + kHostWidth, kHostY + kHostHeight, kPageColour) > 0.9;
      },
      testing::kPatience);
  const std::string saved = shot.Save(ScreenshotPath("test-page"));
  ASSERT_TRUE(painted) << "see " << saved;
  // Outside the host window: the bare root window, no page pixel anywhere.
  EXPECT_EQ(ShareOf(shot, 0, 0, shot.width, kHostY, kPageColour), 0.0);
  EXPECT_EQ(ShareOf(shot, 0, kHostY + kHostHeight, shot.width, shot.height, kPageColour), 0.0);
  EXPECT_EQ(ShareOf(shot, 0, kHostY, kHostX, kHostY + kHostHeight, kPageColour), 0.0);
  EXPECT_EQ(ShareOf(shot, kHostX + kHostWidth, kHostY, shot.width, kHostY + kHostHeight, kPageColour), 0.0);
  // The helper's window is the host window's child, at its size.
  ASSERT_NE(driver->HelperWindow(), 0u);
  EXPECT_EQ(host->Children(), std::vector<std::uint64_t>{driver->HelperWindow()});
  EXPECT_EQ(host->SizeOf(driver->HelperWindow()), std::make_pair(kHostWidth, kHostHeight));
}

// Until a page paints, the helper's window and web view show the background colour they were
// given (the page's own, in the editor), never the toolkit's or the engine's white.
TEST_F(WebViewX11, HelperShowsItsBackgroundUntilThePagePaints) {
  constexpr Rgb kBackground{16, 160, 80};
  ASSERT_TRUE(driver->Open(host->Id(), kHostWidth, kHostHeight, 0x10a050)) << driver->LastError();
  ASSERT_TRUE(loop.RunUntil([&] { return driver->HelperWindow() != 0; }, testing::kPatience));
  loop.RunFor(1500ms);  // the web view is made and drawn, with no page yet
  testing::Screenshot shot = host->Capture();
  EXPECT_GT(ShareOf(shot, kHostX, kHostY, kHostX + kHostWidth, kHostY + kHostHeight, kBackground), 0.999)
      << "see " << shot.Save(ScreenshotPath("helper-background"));
  driver->LoadHTML(kTestPage);
  EXPECT_TRUE(loop.RunUntil(
      [&] {
        return ShareOf(host->Capture(), kHostX, kHostY, kHostX + kHostWidth, kHostY + kHostHeight, kPageColour) > 0.9;
      },
      testing::kPatience));
}

TEST_F(WebViewX11, EditorPageShowsInTheHostWindow) {
  std::ifstream file(TC_EDITOR_PAGE_HTML, std::ios::binary);
  if (!file) GTEST_SKIP() << "the editor page " TC_EDITOR_PAGE_HTML " is not built";
  const std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  host->Resize(1080, 720);
  OpenWith(page);
  // The page covers the window (no host colour shows through) and draws something: many colours.
  // Fonts and the chart's first drawing take a moment on a loaded machine.
  const auto colourCount = [](const testing::Screenshot& shot) {
    std::set<int> colours;
    for (int y = kHostY; y < kHostY + 720; y += 3) {
      for (int x = kHostX; x < kHostX + 1080; x += 3) {
        const Rgb p = shot.At(x, y);
        colours.insert((p.r << 16) | (p.g << 8) | p.b);
      }
    }
    return colours.size();
  };
  testing::Screenshot shot;
  loop.RunUntil(
      [&] {
        shot = host->Capture();
        return colourCount(shot) > 50;
      },
      testing::kPatience);
  loop.RunFor(500ms);
  shot = host->Capture();
  const std::string saved = shot.Save(ScreenshotPath("editor-page"));
  EXPECT_GT(colourCount(shot), 50u) << "see " << saved;
  EXPECT_LT(ShareOf(shot, kHostX, kHostY, kHostX + 1080, kHostY + 720, kHostColour), 0.01) << "see " << saved;
  EXPECT_EQ(ShareOf(shot, kHostX + 1080, 0, shot.width, shot.height, Rgb{0, 0, 0}), 1.0);
}

TEST_F(WebViewX11, ScriptTextsReachThePageAndItsMessagesComeBack) {
  OpenWith(kTestPage);
  driver->EvaluateJavaScript("echo(42)");
  driver->EvaluateJavaScript("echo('text with \"quotes\", \\u00e9 and </script>')");
  driver->Flush();
  const std::string first = WaitForMessage("\"echo\"");
  EXPECT_EQ(first, R"({"msg":"echo","value":42,"bridgeAtStart":"function","marker":"first document"})");
  const std::string second = WaitForMessage("quotes");
  EXPECT_EQ(
      second,
      R"({"msg":"echo","value":"text with \"quotes\", é and </script>","bridgeAtStart":"function","marker":"first document"})");
  // Whatever the page posts arrives as JSON text; values that are no JSON are not forwarded.
  const std::size_t before = client.messages.size();
  driver->EvaluateJavaScript("IPlugSendMsg('a string'); IPlugSendMsg(undefined); IPlugSendMsg([1, 2]); echo('last')");
  driver->Flush();
  WaitForMessage("last", before);
  ASSERT_EQ(client.messages.size(), before + 3);
  EXPECT_EQ(client.messages[before], R"("a string")");
  EXPECT_EQ(client.messages[before + 1], "[1,2]");
}

TEST_F(WebViewX11, BurstOfScriptTextsArrivesWholeAndInOrder) {
  OpenWith(kTestPage);
  const std::string padding(2000, 'p');  // 1000 texts of 2 kB: far more than the socket holds
  for (const bool flushEach : {false, true}) {
    SCOPED_TRACE(flushEach ? "one frame per text" : "batched");
    const std::size_t before = client.messages.size();
    for (int i = 0; i < 1000; ++i) {
      driver->EvaluateJavaScript("got(" + std::to_string(i) + ") /* " + padding + " */");
      if (flushEach) driver->Flush();
    }
    driver->EvaluateJavaScript("burstDone(1000)");
    driver->Flush();
    EXPECT_EQ(WaitForMessage("burst", before), R"({"msg":"burst","count":1000,"inOrder":true})");
  }
}

TEST_F(WebViewX11, PageFollowsTheHostWindowAndTheDriversSize) {
  OpenWith(kTestPage);
  std::size_t before = client.messages.size();
  host->Resize(800, 500);
  EXPECT_EQ(WaitForMessage("\"size\"", before), R"({"msg":"size","why":"resize","w":800,"h":500})");
  EXPECT_EQ(host->SizeOf(driver->HelperWindow()), std::make_pair(800, 500));

  before = client.messages.size();
  driver->Resize(700, 466);
  EXPECT_EQ(WaitForMessage("\"size\"", before), R"({"msg":"size","why":"resize","w":700,"h":466})");
  EXPECT_EQ(host->SizeOf(driver->HelperWindow()), std::make_pair(700, 466));
}

// The web engine keeps nothing of the editor: no cookies, caches, storage or history in the user's
// folders (at most an empty folder that a library makes).
TEST_F(WebViewX11, NothingIsWrittenToTheUsersFolders) {
  testing::TempDir home;
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome != nullptr ? oldHome : "";
  setenv("HOME", home.Path().c_str(), 1);
  for (const char* name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) unsetenv(name);
  OpenWith(std::string(kTestPage) + "<script>localStorage.setItem('k', 'v'); document.cookie = 'c=1';</script>");
  driver->EvaluateJavaScript("echo('done')");
  driver->Flush();
  WaitForMessage("done");
  driver->Close();
  setenv("HOME", savedHome.c_str(), 1);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.Path())) {
    if (!entry.is_directory()) files.push_back(entry.path().string());
  }
  EXPECT_TRUE(files.empty()) << files.size() << " files, the first " << files.front();
}

// The keyboard belongs to another window of the host until the user clicks into the page; from
// then on keys reach the page even with the pointer elsewhere.
TEST_F(WebViewX11, ClickGivesThePageTheKeyboard) {
  const std::string xdotool = testing::FindProgram("xdotool");
  if (xdotool.empty()) GTEST_SKIP() << "xdotool is not installed";
  HostWindow other(sXvfb->Display(), 900, 600, 200, 100, Rgb{200, 200, 200});
  OpenWith(kTestPage);
  XSetInputFocus(other.Connection(), other.Id(), RevertToParent, CurrentTime);
  XSync(other.Connection(), False);
  loop.RunFor(300ms);
  // Click into the box (20, 20 .. 220, 50 in the page), leave the page, and type.
  const std::string command = xdotool + " mousemove " + std::to_string(kHostX + 100) + " " +
                              std::to_string(kHostY + 35) +
                              " click 1 sleep 0.3 mousemove 1000 650 sleep 0.2 type --delay 30 abc";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(WaitForMessage("\"abc\""), R"({"msg":"typed","text":"abc"})");
}

// A host that uses the keyboard itself (space starts its transport): its window has the focus and
// records every key press it gets. A click on a control leaves the keyboard with it, pointer over
// the page or not; a number box keeps the keys while it is edited, and gives them back on Enter,
// Escape or a click outside it.
TEST_F(WebViewX11, KeyboardStaysWithTheHostExceptWhileABoxIsEdited) {
  const std::string xdotool = testing::FindProgram("xdotool");
  if (xdotool.empty()) GTEST_SKIP() << "xdotool is not installed";
  OpenWith(kTestPage);
  host->TakeFocusAndRecordKeys();
  const auto hostHasFocus = [&] { return host->HasFocus(); };
  std::vector<std::string> hostKeys;
  const auto run = [&](const std::string& actions) {
    ASSERT_EQ(std::system((xdotool + " " + actions).c_str()), 0) << actions;
  };
  const std::string overControl = "mousemove " + std::to_string(kHostX + 70) + " " + std::to_string(kHostY + 95);
  const std::string overNumber = "mousemove " + std::to_string(kHostX + 100) + " " + std::to_string(kHostY + 155);
  // Pressing space with the pointer still over the page: the host gets it, the page does not.
  const auto expectSpaceReachesTheHost = [&](const std::string& after) {
    SCOPED_TRACE(after);
    EXPECT_TRUE(loop.RunUntil(hostHasFocus, testing::kPatience)) << "the host did not get the focus back";
    host->PressedKeys();
    const std::size_t before = client.messages.size();
    run("key space");
    loop.RunUntil(
        [&] {
          hostKeys = host->PressedKeys();
          return !hostKeys.empty();
        },
        10s);
    EXPECT_EQ(hostKeys, std::vector<std::string>{"space"});
    loop.RunFor(300ms);
    EXPECT_FALSE(client.Find("\"key\":\" \"", before).has_value()) << "the page got the space too";
  };

  run(overControl + " click 1");
  expectSpaceReachesTheHost("after a click on a control");

  const std::vector<std::pair<const char*, std::string>> endings = {
      {"Enter", "key Return"}, {"Escape", "key Escape"}, {"a click on a control", overControl + " click 1"}};
  int typed = 0;
  for (const auto& [ending, actions] : endings) {
    SCOPED_TRACE(ending);
    const std::string digits = std::to_string(10 + typed++);
    run(overNumber + " click 1");
    loop.RunUntil([&] { return !hostHasFocus(); }, testing::kPatience);
    host->PressedKeys();
    // The box is still being clicked into when xdotool returns; type once the page has the focus.
    loop.RunFor(300ms);
    run("type --delay 30 " + digits);
    EXPECT_EQ(WaitForMessage("\"number\",\"text\":\"" + digits + "\""),
              R"({"msg":"number","text":")" + digits + R"("})");
    loop.RunFor(200ms);
    hostKeys = host->PressedKeys();
    EXPECT_TRUE(hostKeys.empty()) << "the host got " << hostKeys.size() << " keys typed into the box";
    run(actions);
    expectSpaceReachesTheHost(std::string("after ") + ending);
  }
}

// No one can see the page while the host's window is unmapped (or a window it is in, as closing a
// plug-in window often does, also after a window manager has framed it), minimised by a window
// manager that leaves it mapped (_NET_WM_STATE_HIDDEN) or covered whole by other windows. The
// helper then hides the page (the web engine stops drawing and the page sees it) and tells the
// module, once per change; shown again, the page is visible at once.
TEST_F(WebViewX11, PageIsHiddenWhileNoOneCanSeeIt) {
  OpenWith(kTestPage);
  ::Display* x = host->Connection();
  const auto hostWindow = static_cast<::Window>(host->Id());
  const Atom wmState = XInternAtom(x, "_NET_WM_STATE", False);
  const Atom wmStateHidden = XInternAtom(x, "_NET_WM_STATE_HIDDEN", False);
  const Atom wmStateAbove = XInternAtom(x, "_NET_WM_STATE_ABOVE", False);
  EXPECT_TRUE(client.visibility.empty()) << "a view that starts shown says nothing";
  const std::string reported = R"({"msg":"visibility","state":")";
  // One change: the module hears of it once, and the page sees it.
  const auto expectChange = [&](const char* what, bool shown, const std::function<void()>& change) {
    SCOPED_TRACE(what);
    const std::size_t reports = client.visibility.size();
    const std::size_t messages = client.messages.size();
    change();
    XSync(x, False);
    EXPECT_EQ(WaitForMessage("\"visibility\"", messages), reported + (shown ? "visible" : "hidden") + "\"}");
    loop.RunFor(200ms);
    EXPECT_EQ(client.visibility, [&] {
      std::vector<bool> expected(client.visibility.begin(), client.visibility.begin() + reports);
      expected.push_back(shown);
      return expected;
    }());
  };
  const auto setWmState = [&](std::vector<Atom> atoms) {
    XChangeProperty(x, hostWindow, wmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
  };

  expectChange("unmapped", false, [&] { XUnmapWindow(x, hostWindow); });
  expectChange("mapped", true, [&] { XMapWindow(x, hostWindow); });
  expectChange("minimised", false, [&] { setWmState({wmStateAbove, wmStateHidden}); });
  expectChange("restored", true, [&] { setWmState({wmStateAbove}); });
  std::unique_ptr<HostWindow> cover;
  expectChange("covered whole", false, [&] {
    cover = std::make_unique<HostWindow>(sXvfb->Display(), kHostX - 10, kHostY - 10, kHostWidth + 20, kHostHeight + 20,
                                         Rgb{90, 90, 90});
  });
  expectChange("uncovered", true, [&] { cover.reset(); });
  // Covered in part, the page is still seen.
  const std::size_t reports = client.visibility.size();
  cover = std::make_unique<HostWindow>(sXvfb->Display(), kHostX + 100, kHostY + 100, 100, 100, Rgb{90, 90, 90});
  loop.RunFor(500ms);
  cover.reset();
  EXPECT_EQ(client.visibility.size(), reports);

  // Framed by a window manager (the frame is unmapped while the host's window moves into it, so
  // the page is hidden and shown again on the way), then the frame is unmapped and mapped.
  const ::Window frame = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 900, 700, 0, 0, 0x5a5a5a);
  XReparentWindow(x, hostWindow, frame, 10, 10);
  XMapWindow(x, frame);
  XSync(x, False);
  EXPECT_TRUE(loop.RunUntil([&] { return client.visibility.back(); }, testing::kPatience));
  loop.RunFor(500ms);
  ASSERT_TRUE(client.visibility.back());
  expectChange("frame unmapped", false, [&] { XUnmapWindow(x, frame); });
  expectChange("frame mapped", true, [&] { XMapWindow(x, frame); });
  // The page still paints after being shown again.
  EXPECT_TRUE(loop.RunUntil(
      [&] { return ShareOf(host->Capture(), 10, 10, 10 + kHostWidth, 10 + kHostHeight, kPageColour) > 0.9; },
      testing::kPatience));
  // The frame goes first; the host's window must outlive it.
  XReparentWindow(x, hostWindow, DefaultRootWindow(x), kHostX, kHostY);
  XDestroyWindow(x, frame);
  XSync(x, False);
}

// The helper shows the page it is given and nothing else: no navigation of the page or of a frame
// in it, no new window. (What the page may load is its own policy's business: next test.)
TEST_F(WebViewX11, PageCannotLeaveItsDocument) {
  OpenWith(kTestPage);
  driver->EvaluateJavaScript(kProbeScript);
  driver->EvaluateJavaScript(std::string("probe('data image', loadImage('") + kPng1x1 + "'))");
  driver->EvaluateJavaScript(std::string("probe('frame', loadFrame(\"") + kFramedPage + "\"))");
  driver->EvaluateJavaScript("location.href = 'http://127.0.0.1:9/elsewhere'");
  driver->EvaluateJavaScript("window.open('http://127.0.0.1:9/popup')");
  driver->EvaluateJavaScript("location.reload()");
  driver->Flush();
  EXPECT_EQ(WaitForMessage("data image"), R"({"msg":"probe","name":"data image","result":"loaded 1"})");
  EXPECT_EQ(WaitForMessage("\"frame\""), R"({"msg":"probe","name":"frame","result":"blocked"})");
  loop.RunFor(500ms);
  // Still the same document: no second load, and its state is intact.
  const std::size_t before = client.messages.size();
  driver->EvaluateJavaScript("echo('still here')");
  driver->Flush();
  EXPECT_NE(WaitForMessage("still here", before).find("\"marker\":\"first document\""), std::string::npos);
  EXPECT_EQ(client.pagesLoaded, 1);
  // The page can still be replaced by the module.
  driver->LoadHTML(std::string(kTestPage));
  EXPECT_TRUE(loop.RunUntil([&] { return client.pagesLoaded == 2; }, testing::kPatience));
}

// The editor page's own content-security policy holds in WebKitGTK: its fonts and logos (data:
// addresses) load; files, the network and frames do not, each stopped by the policy.
TEST_F(WebViewX11, EditorPagesPolicyLetsOnlyItsOwnContentIn) {
  std::ifstream file(TC_EDITOR_PAGE_HTML, std::ios::binary);
  if (!file) GTEST_SKIP() << "the editor page " TC_EDITOR_PAGE_HTML " is not built";
  OpenWith(std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
  driver->EvaluateJavaScript(kProbeScript);
  driver->EvaluateJavaScript(
      "Promise.all(Array.from(document.fonts, function (f) { return f.load().catch(function () {}); })).then("
      "function () { IPlugSendMsg({msg: 'assets', fonts: Array.from(document.fonts, function (f) { return "
      "f.status; }).join(), logos: Array.from(document.images, function (i) { return i.naturalWidth > 0; })"
      ".join()}); })");
  driver->EvaluateJavaScript(std::string("probe('data image', loadImage('") + kPng1x1 + "'))");
  driver->EvaluateJavaScript("probe('file image', loadImage('file:///etc/hostname'))");
  driver->EvaluateJavaScript("probe('http image', loadImage('http://127.0.0.1:9/logo.png'))");
  driver->EvaluateJavaScript(
      "probe('http fetch', function (ok, fail) { fetch('http://127.0.0.1:9/').then(ok, fail); })");
  driver->EvaluateJavaScript(std::string("probe('frame', loadFrame(\"") + kFramedPage + "\"))");
  driver->Flush();
  EXPECT_EQ(WaitForMessage("assets"), R"({"msg":"assets","fonts":"loaded,loaded","logos":"true,true,true,true"})");
  EXPECT_EQ(WaitForMessage("data image"), R"({"msg":"probe","name":"data image","result":"loaded 1"})");
  EXPECT_EQ(WaitForMessage("file image"), R"({"msg":"probe","name":"file image","result":"blocked"})");
  EXPECT_EQ(WaitForMessage("http image"), R"({"msg":"probe","name":"http image","result":"blocked"})");
  EXPECT_EQ(WaitForMessage("http fetch"), R"({"msg":"probe","name":"http fetch","result":"blocked"})");
  EXPECT_EQ(WaitForMessage("\"frame\""), R"({"msg":"probe","name":"frame","result":"blocked"})");
  std::set<std::string> directives;
  for (const std::string& message : client.messages) {
    if (message.find("\"violation\"") != std::string::npos) directives.insert(message);
  }
  EXPECT_EQ(directives, (std::set<std::string>{R"({"msg":"violation","directive":"img-src"})",
                                               R"({"msg":"violation","directive":"connect-src"})",
                                               R"({"msg":"violation","directive":"frame-src"})"}));
}

TEST_F(WebViewX11, CloseLeavesNoProcessAndReopeningShowsThePageAgain) {
  for (int opening = 1; opening <= 2; ++opening) {
    SCOPED_TRACE("opening " + std::to_string(opening));
    client.pagesLoaded = 0;
    OpenWith(kTestPage);
    const std::size_t before = client.messages.size();
    driver->EvaluateJavaScript("echo(" + std::to_string(opening) + ")");
    driver->Flush();
    EXPECT_FALSE(WaitForMessage("\"value\":" + std::to_string(opening), before).empty());
    const pid_t helper = driver->HelperPid();
    driver->Close();
    // It quit when told to, instead of being killed after the grace time.
    EXPECT_EQ(driver->HelperEnding(), "exited with status 0");
    EXPECT_EQ(kill(helper, 0), -1);  // reaped: not even a zombie is left
    EXPECT_EQ(loop.WatchedFds(), 0u);
    EXPECT_EQ(loop.Timers(), 0u);
    EXPECT_TRUE(host->Children().empty());
    EXPECT_TRUE(client.failures.empty());
    ExpectNoProcessLeft();
  }
}

TEST_F(WebViewX11, KilledHelperIsReportedAndTheNextOpeningRecovers) {
  OpenWith(kTestPage);
  kill(driver->HelperPid(), SIGKILL);
  ASSERT_TRUE(loop.RunUntil([&] { return !client.failures.empty(); }, testing::kPatience));
  EXPECT_NE(client.failures[0].find("killed by signal 9"), std::string::npos) << client.failures[0];
  EXPECT_FALSE(driver->HelperRunning());
  ExpectNoProcessLeft();                         // its web engine's processes end without it
  driver->EvaluateJavaScript("echo('nobody')");  // dropped

  client.failures.clear();
  client.pagesLoaded = 0;
  driver->Close();
  OpenWith(kTestPage);
  const std::size_t before = client.messages.size();
  driver->EvaluateJavaScript("echo('back')");
  driver->Flush();
  EXPECT_FALSE(WaitForMessage("back", before).empty());
}

TEST_F(WebViewX11, WebProcessCrashIsReported) {
  OpenWith(kTestPage);
  pid_t webProcess = 0;
  for (const testing::ProcessInfo& info : Descendants({sXvfb->Pid()})) {
    if (info.name.starts_with("WebKitWebProces")) webProcess = info.pid;
  }
  ASSERT_NE(webProcess, 0) << Names(Descendants({sXvfb->Pid()}));
  kill(webProcess, SIGKILL);
  ASSERT_TRUE(loop.RunUntil([&] { return !client.failures.empty(); }, testing::kPatience));
  EXPECT_NE(client.failures[0].find("web process crashed"), std::string::npos) << client.failures[0];
}

TEST_F(WebViewX11, HostDestroyingItsWindowEndsTheHelperCleanly) {
  OpenWith(kTestPage);
  host->Destroy();
  ASSERT_TRUE(loop.RunUntil([&] { return !client.failures.empty(); }, testing::kPatience));
  EXPECT_NE(client.failures[0].find("exited with status 0"), std::string::npos) << client.failures[0];
}

// The helper's side of a broken stream: whatever the module's end sends that is no valid frame
// closes the connection and ends the helper cleanly, without a crash and without touching X.
TEST_F(WebViewX11, HelperEndsCleanlyOnGarbageFromTheModule) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"text that is no frame", "GET / HTTP/1.1\r\n\r\n"},
      {"a frame of 4 GiB", std::string("\x01\0\0\0\xff\xff\xff\xff", 8)},
      {"a frame the helper sends", EncodeFrame(FrameType::kPageLoaded)},
      {"a size of 3 bytes", std::string("\x03\0\0\0\x03\0\0\0abc", 11)},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    HelperProcess helper;
    std::string error;
    char id[32];
    std::snprintf(id, sizeof id, "0x%llx", static_cast<unsigned long long>(host->Id()));
    ASSERT_TRUE(StartHelper(TC_WEBVIEW_HELPER, {"--parent", id}, helper, error)) << error;
    // Wait for its window, so the garbage meets a helper that is fully up.
    FrameReader reader(FrameDirection::kFromHelper);
    Frame frame;
    const bool up = loop.RunUntil(
        [&] {
          char buffer[256];
          const ssize_t n = read(helper.socket, buffer, sizeof buffer);
          if (n > 0) reader.Append(buffer, static_cast<std::size_t>(n));
          return reader.Next(frame) == FrameReader::Result::kFrame;
        },
        testing::kPatience);
    ASSERT_TRUE(up);
    EXPECT_EQ(frame.type, FrameType::kWindowId);
    ASSERT_EQ(write(helper.socket, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    const bool closed = loop.RunUntil(
        [&] {
          char buffer[256];
          return read(helper.socket, buffer, sizeof buffer) == 0;
        },
        testing::kPatience);
    EXPECT_TRUE(closed);
    close(helper.socket);
    EXPECT_EQ(ReapHelper(helper.pid, 5000), "exited with status 0");
    EXPECT_TRUE(host->Children().empty());
  }
}

TEST_F(WebViewX11, HelperReportsAParentWindowThatDoesNotExist) {
  ASSERT_TRUE(driver->Open(0x3fffff1, 300, 200));
  ASSERT_TRUE(loop.RunUntil([&] { return !client.failures.empty(); }, testing::kPatience));
  EXPECT_NE(client.failures[0].find("does not exist"), std::string::npos) << client.failures[0];
  EXPECT_NE(client.failures[0].find("exited with status 2"), std::string::npos) << client.failures[0];
}

}  // namespace
}  // namespace tc::webview
