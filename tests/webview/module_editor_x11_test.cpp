// The editor of the built TavrikCorvel bundle, opened as a Linux VST3 host opens it: the module
// is loaded with dlopen, the controller's createView("editor") gives the plug view, the host's
// frame lends its run loop (here the poll() loop) and attached() gets a plain X11 window. The
// real page then shows the plug-in's start-up data, a click on a control changes the plug-in's
// parameter, and removing the view leaves no process behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/vst3/com.h"
#include "platform/vst3/interfaces/edit_controller.h"
#include "platform/vst3/interfaces/plug_view.h"
#include "tests/support/temp_data_home.h"
#include "tests/webview/test_support.h"
#include "tests/webview/editor_host.h"
#include "tools/offline_host/module.h"
#include "tools/offline_host/plugin_instance.h"

namespace tc::webview {
namespace {

using namespace std::chrono_literals;
using namespace tc::vst3;
using testing::HeldView;
using testing::HostFrame;
using testing::HostWindow;
using testing::PollRunLoop;
using testing::Rgb;
using testing::ShareOf;

constexpr int kHostX = 40;
constexpr int kHostY = 40;
constexpr ParamID kBypassId = 43;  // the plug-in's own "Bypass" switch
constexpr ParamID kInputId = 40;   // "Input", in dB
constexpr Rgb kHostColour{32, 48, 160};

class ModuleEditorX11 : public testing::XServerTest {
 protected:
  static void SetUpTestSuite() {
    // The plug-in makes its user preset folder when the editor opens: not in the user's home.
    sDataHome = new testsupport::TempDataHome("tc-webview-");
    XServerTest::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    XServerTest::TearDownTestSuite();
    delete sDataHome;
    sDataHome = nullptr;
  }

  void SetUp() override {
    if (access(TC_BUNDLE_HELPER, X_OK) != 0) GTEST_SKIP() << "no helper in the bundle: " TC_BUNDLE_HELPER;
    if (!XServerRunning()) GTEST_SKIP() << "no X server: " << sXvfbError;
    module = vst3::host::Module::load(TC_BUNDLE_DIR, "tc-webview-test-host");
    instance = std::make_unique<vst3::host::PluginInstance>(module, module->firstAudioEffectClass().cid);
  }

  void TearDown() override {
    instance.reset();
    module.reset();
    if (XServerRunning()) ExpectNoProcessLeft(loop);
  }

  // The controller's editor view (createView("editor")); empty, with the failure reported, when
  // it has none.
  HeldView CreateEditor() {
    HeldView view(instance->controller().createView(ViewType::kEditor));
    if (!view) ADD_FAILURE() << "createView(\"editor\") gave no view";
    return view;
  }
  // Attaches `view` as a Linux host does: setFrame(frame), then attached() with the window's id.
  static bool Attach(const HeldView& view, HostWindow& window, HostFrame& frame) {
    if (view->setFrame(&frame) != kResultOk) {
      ADD_FAILURE() << "setFrame() refused the frame";
      return false;
    }
    const tresult attached = view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(window.Id())),
                                            kPlatformTypeX11EmbedWindowID);
    if (attached != kResultOk) ADD_FAILURE() << "attached() answered " << attached;
    return attached == kResultOk;
  }
  // The editor open in `window`: created and attached; empty (the failure reported) when either
  // step fails.
  HeldView OpenEditor(HostWindow& window, HostFrame& frame) {
    HeldView view = CreateEditor();
    if (view && !Attach(view, window, frame)) return HeldView(nullptr);
    return view;
  }

  // The page covers the host window and shows the start-up data (editor_host.h).
  static bool ShowsStartUpData(const testing::Screenshot& shot, Rgb background = Rgb{255, 255, 255}) {
    return testing::ShowsStartUpData(shot, kHostX, kHostY, kHostColour, background);
  }

  static testsupport::TempDataHome* sDataHome;
  PollRunLoop loop;
  std::shared_ptr<vst3::host::Module> module;
  std::unique_ptr<vst3::host::PluginInstance> instance;
};

testsupport::TempDataHome* ModuleEditorX11::sDataHome = nullptr;

TEST_F(ModuleEditorX11, EditorShowsTheStartUpDataAndAClickChangesAParameter) {
  HostWindow window(sXvfb->Display(), kHostX, kHostY, 1080, 720, kHostColour);
  HostFrame frame(loop, window);
  HeldView view = CreateEditor();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
  EXPECT_EQ(view->canResize(), kResultFalse);
  ViewRect size{};
  ASSERT_EQ(view->getSize(&size), kResultOk);
  EXPECT_EQ(size.right - size.left, 1080);
  EXPECT_EQ(size.bottom - size.top, 720);
  ASSERT_TRUE(Attach(view, window, frame));

  testing::Screenshot shot;
  const bool filled = loop.RunUntil(
      [&] {
        shot = window.Capture();
        return ShowsStartUpData(shot);
      },
      testing::kPatience);
  const std::string saved = shot.Save(std::string(TC_WEBVIEW_SCREENSHOT_DIR) + "/module-editor");
  ASSERT_TRUE(filled) << "see " << saved;

  // A click on the plug-in's Bypass switch (top right) switches the parameter on in the plug-in,
  // and the host hears of it.
  const std::string xdotool = testing::FindProgram("xdotool");
  if (xdotool.empty()) GTEST_SKIP() << "xdotool is not installed";
  EXPECT_EQ(instance->controller().getParamNormalized(kBypassId), 0.0);
  const std::string command =
      xdotool + " mousemove " + std::to_string(kHostX + 975) + " " + std::to_string(kHostY + 57) + " click 1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const bool switched =
      loop.RunUntil([&] { return instance->controller().getParamNormalized(kBypassId) == 1.0; }, testing::kPatience);
  EXPECT_TRUE(switched) << "see "
                        << window.Capture().Save(std::string(TC_WEBVIEW_SCREENSHOT_DIR) + "/module-editor-click");
  bool hostHeard = false;
  for (const auto& call : instance->componentHandler().calls()) {
    if (call.kind == vst3::host::ComponentHandler::Call::kPerformEdit && call.id == kBypassId && call.value == 1.0) {
      hostHeard = true;
    }
  }
  EXPECT_TRUE(hostHeard);

  EXPECT_EQ(view->removed(), kResultOk);
  EXPECT_EQ(frame.Registered(), 0u);
  EXPECT_TRUE(window.Children().empty());
  EXPECT_EQ(view.Release(), 0u);
  EXPECT_EQ(frame.references, 0);
}

// A host that uses the keyboard (space starts its transport) keeps it: after a click on a control
// of the page, space pressed over the page reaches the host's window; while a number box is being
// edited the typed keys go to the box (the value reaches the plug-in on Enter, Escape abandons it)
// and none to the host, and after Enter or Escape the host has the keyboard again.
TEST_F(ModuleEditorX11, KeysReachTheHostExceptWhileANumberBoxIsEdited) {
  const std::string xdotool = testing::FindProgram("xdotool");
  if (xdotool.empty()) GTEST_SKIP() << "xdotool is not installed";
  HostWindow window(sXvfb->Display(), kHostX, kHostY, 1080, 720, kHostColour);
  HostFrame frame(loop, window);
  HeldView view = OpenEditor(window, frame);
  ASSERT_TRUE(view);
  ASSERT_TRUE(loop.RunUntil([&] { return ShowsStartUpData(window.Capture()); }, testing::kPatience));
  loop.RunFor(500ms);
  window.TakeFocusAndRecordKeys();
  const auto run = [&](const std::string& actions) {
    ASSERT_EQ(std::system((xdotool + " " + actions).c_str()), 0) << actions;
  };
  const auto spaceReachesTheHost = [&] {
    if (!loop.RunUntil([&] { return window.HasFocus(); }, testing::kPatience)) return false;
    window.PressedKeys();
    run("key space");
    std::vector<std::string> keys;
    loop.RunUntil(
        [&] {
          keys = window.PressedKeys();
          return !keys.empty();
        },
        10s);
    return keys == std::vector<std::string>{"space"};
  };
  const std::string overBypass = "mousemove " + std::to_string(kHostX + 975) + " " + std::to_string(kHostY + 57);
  const std::string overInput = "mousemove " + std::to_string(kHostX + 600) + " " + std::to_string(kHostY + 57);

  run(overBypass + " click 1");
  ASSERT_TRUE(
      loop.RunUntil([&] { return instance->controller().getParamNormalized(kBypassId) == 1.0; }, testing::kPatience));
  EXPECT_TRUE(spaceReachesTheHost()) << "after a click on Bypass";
  // Space did not reach the page either: Bypass is still on.
  loop.RunFor(300ms);
  EXPECT_EQ(instance->controller().getParamNormalized(kBypassId), 1.0);

  run(overInput + " click 1");
  ASSERT_TRUE(loop.RunUntil([&] { return !window.HasFocus(); }, testing::kPatience));
  loop.RunFor(300ms);
  window.PressedKeys();
  run("type --delay 30 -- -3");
  loop.RunFor(300ms);
  const std::vector<std::string> typedToHost = window.PressedKeys();
  EXPECT_TRUE(typedToHost.empty()) << "the host got " << typedToHost.size() << " keys typed into the box";
  run("key Return");
  const auto inputDb = [&] {
    return instance->controller().normalizedParamToPlain(kInputId, instance->controller().getParamNormalized(kInputId));
  };
  EXPECT_TRUE(loop.RunUntil([&] { return inputDb() == -3.0; }, testing::kPatience))
      << "Input is " << inputDb() << " dB";
  EXPECT_TRUE(spaceReachesTheHost()) << "after Enter in the Input box";

  // Escape abandons what was typed: Input keeps its value, and the host has the keyboard again.
  run(overInput + " click 1");
  ASSERT_TRUE(loop.RunUntil([&] { return !window.HasFocus(); }, testing::kPatience));
  loop.RunFor(300ms);
  run("type --delay 30 -- 12");
  loop.RunFor(300ms);
  run("key Escape");
  EXPECT_TRUE(spaceReachesTheHost()) << "after Escape in the Input box";
  loop.RunFor(300ms);
  EXPECT_EQ(inputDb(), -3.0);
}

// Dragging the page's resize corner (real pointer events) grows and then shrinks the window of a
// strict host (it resizes only for a size that differs from getSize), and the page fills the
// window each time: getSize reports the old size until the host has confirmed the new one.
TEST_F(ModuleEditorX11, DraggingTheResizeCornerGrowsAndShrinksAStrictHostsWindow) {
  const std::string xdotool = testing::FindProgram("xdotool");
  if (xdotool.empty()) GTEST_SKIP() << "xdotool is not installed";
  constexpr int kX = kHostX;
  constexpr int kY = kHostY;
  HostWindow window(sXvfb->Display(), kX, kY, 1080, 720, kHostColour);
  HostFrame frame(loop, window);
  HeldView view = OpenEditor(window, frame);
  ASSERT_TRUE(view);
  // The page's scripts have set up its controls (the resize corner too) once the values show.
  ASSERT_TRUE(loop.RunUntil([&] { return ShowsStartUpData(window.Capture()); }, testing::kPatience));
  loop.RunFor(500ms);

  // The page asks for the width under the pointer, with its proportions (3:2) kept.
  struct Drag {
    const char* name;
    int width;
  };
  int current = 1080;
  // 1140 x 760 at (40, 40) ends at the bottom of the 1280 x 800 screen.
  for (const Drag drag : {Drag{"grow", 1140}, Drag{"shrink", 900}}) {
    SCOPED_TRACE(drag.name);
    const int expectedHeight = drag.width * 2 / 3;
    const int cornerX = kX + current - 30;
    const int cornerY = kY + current * 2 / 3 - 6;
    // A hand's drag: small steps, each one a motion event the page answers before the next.
    std::string command =
        xdotool + " mousemove " + std::to_string(cornerX) + " " + std::to_string(cornerY) + " mousedown 1 sleep 0.2";
    const int distance = kX + drag.width - cornerX;
    const int steps = std::max(1, std::abs(distance) / 10);
    for (int step = 1; step <= steps; ++step) {
      command += " mousemove " + std::to_string(cornerX + distance * step / steps) + " " + std::to_string(cornerY) +
                 " sleep 0.03";
    }
    command += " sleep 0.3 mouseup 1";
    const std::size_t before = frame.resizes.size();
    ASSERT_EQ(std::system(command.c_str()), 0);
    const bool resized = loop.RunUntil([&] { return window.SizeOf() == std::make_pair(drag.width, expectedHeight); },
                                       testing::kPatience);
    const std::string saved =
        window.Capture().Save(std::string(TC_WEBVIEW_SCREENSHOT_DIR) + "/module-editor-" + drag.name);
    ASSERT_TRUE(resized) << frame.resizes.size() << " requests, last "
                         << (frame.resizes.empty() ? 0 : frame.resizes.back().first) << "; host window "
                         << window.SizeOf().first << "x" << window.SizeOf().second << ", see " << saved;
    EXPECT_GT(frame.resizes.size(), before);
    ViewRect size{};
    view->getSize(&size);
    EXPECT_EQ(std::make_pair(size.right - size.left, size.bottom - size.top),
              std::make_pair(drag.width, expectedHeight));
    // The page fills the window: none of the host's colour shows.
    const bool filled = loop.RunUntil(
        [&] { return ShareOf(window.Capture(), kX, kY, kX + drag.width, kY + expectedHeight, kHostColour) < 0.001; },
        10s);
    EXPECT_TRUE(filled) << "see "
                        << window.Capture().Save(std::string(TC_WEBVIEW_SCREENSHOT_DIR) + "/module-editor-" +
                                                 drag.name + "-fill");
    current = drag.width;
  }
}

// A host that looks for the editor's window the moment attached() returns (as the SDK's Linux
// editor host does: it reads _XEMBED_INFO at once and gives up without it) finds it, mapped and
// marked, every time: 50 openings in a row while other threads keep the processors busy.
TEST_F(ModuleEditorX11, TheEditorsWindowIsEmbeddableWhenAttachedReturns) {
  constexpr int kOpenings = 50;
  std::atomic<bool> burning{true};
  std::vector<std::thread> burners;
  for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency() / 2); ++i) {
    burners.emplace_back([&] {
      volatile std::uint64_t spin = 0;
      while (burning.load(std::memory_order_relaxed)) spin = spin + 1;
    });
  }
  HostWindow window(sXvfb->Display(), kHostX, kHostY, 1080, 720, kHostColour);
  ::Display* x = window.Connection();
  const Atom xembedInfo = XInternAtom(x, "_XEMBED_INFO", False);
  int embeddable = 0;
  for (int opening = 0; opening < kOpenings; ++opening) {
    HostFrame frame(loop, window);
    HeldView view = OpenEditor(window, frame);
    ASSERT_TRUE(view);
    // At once, no waiting: the child, its XEmbed information (version 0, flags "mapped") and its
    // map state.
    const std::vector<std::uint64_t> children = window.Children();
    bool found = false;
    if (children.size() == 1) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(x, children[0], xembedInfo, 0, 2, False, xembedInfo, &type, &format, &items, &after,
                             &data) == Success &&
          data != nullptr) {
        const auto* info = reinterpret_cast<const unsigned long*>(data);
        XWindowAttributes attributes{};
        found = type == xembedInfo && format == 32 && items == 2 && info[0] == 0 && (info[1] & 1) != 0 &&
                XGetWindowAttributes(x, children[0], &attributes) != 0 && attributes.map_state == IsViewable;
      }
      if (data != nullptr) XFree(data);
    }
    EXPECT_TRUE(found) << "opening " << opening << ": " << children.size() << " children";
    embeddable += found ? 1 : 0;
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(window.Children().empty());
    EXPECT_EQ(frame.Registered(), 0u);
    EXPECT_EQ(view.Release(), 0u);
  }
  burning = false;
  for (std::thread& burner : burners) burner.join();
  EXPECT_EQ(embeddable, kOpenings);
}

// An XSETTINGS manager's settings in freedesktop.org's XSETTINGS layout (least significant byte
// first): one string setting.
std::string XSettingsWithString(const std::string& name, const std::string& value) {
  std::string bytes;
  const auto card = [&](std::uint32_t v, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const auto padded = [&](const std::string& text) {
    bytes += text;
    bytes.append((4 - text.size() % 4) % 4, '\0');
  };
  card(0, 4);  // byte order LSBFirst, three unused bytes
  card(1, 4);  // serial
  card(1, 4);  // one setting
  card(1, 1);  // a string
  card(0, 1);
  card(static_cast<std::uint32_t>(name.size()), 2);
  padded(name);
  card(0, 4);  // last change
  card(static_cast<std::uint32_t>(value.size()), 4);
  padded(value);
  return bytes;
}

// Until the page has painted, the editor's window shows the page's own background in the UI mode in
// effect, from the moment attached() returns: light or dark as chosen, and in Auto the colours the
// page will find the system preferring, whichever of GTK's sources says so (the variable GTK_THEME,
// GTK's settings file, the desktop's XSETTINGS manager). The page itself is the reference: its
// corner shows that same colour from the first look to the start-up data.
TEST_F(ModuleEditorX11, TheWindowShowsThePagesBackgroundFromTheStart) {
  constexpr Rgb kLight{255, 255, 255};  // the page's background, light and dark
  constexpr Rgb kDark{33, 37, 41};
  testing::TempDir config;
  std::filesystem::create_directories(config.Path() + "/gtk-3.0");
  struct Case {
    const char* name;
    int uiMode;
    const char* gtkTheme;        // GTK_THEME, or null
    const char* settingsIni;     // the user's GTK settings file, or null
    const char* xsettingsTheme;  // Net/ThemeName of an XSETTINGS manager, or null
    Rgb colour;
  };
  const Case cases[] = {
      {"Light", 1, "Adwaita:dark", nullptr, nullptr, kLight},
      {"Dark", 2, nullptr, nullptr, nullptr, kDark},
      {"Auto", 0, nullptr, nullptr, nullptr, kLight},
      {"Auto, GTK_THEME dark", 0, "Adwaita:dark", nullptr, nullptr, kDark},
      {"Auto, settings file prefers dark", 0, nullptr, "[Settings]\ngtk-application-prefer-dark-theme=1\n", nullptr,
       kDark},
      {"Auto, XSETTINGS theme dark", 0, nullptr, "[Settings]\ngtk-theme-name=Adwaita\n", "Adwaita-dark", kDark},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(sDataHome->folder() + "/preferences.json") << "{\"dark\":" << c.uiMode << "}";
    std::ofstream(config.Path() + "/gtk-3.0/settings.ini")
        << (c.settingsIni != nullptr ? c.settingsIni : "[Settings]\n");
    testsupport::EnvGuard gtkTheme("GTK_THEME",
                                   c.gtkTheme != nullptr ? std::optional<std::string>(c.gtkTheme) : std::nullopt);
    testsupport::EnvGuard configHome("XDG_CONFIG_HOME", config.Path());
    HostWindow manager(sXvfb->Display(), 0, 0, 1, 1, kHostColour);
    if (c.xsettingsTheme != nullptr) {
      ::Display* x = manager.Connection();
      const std::string settings = XSettingsWithString("Net/ThemeName", c.xsettingsTheme);
      const Atom type = XInternAtom(x, "_XSETTINGS_SETTINGS", False);
      XChangeProperty(x, static_cast<::Window>(manager.Id()), type, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(settings.data()), static_cast<int>(settings.size()));
      XSetSelectionOwner(x, XInternAtom(x, "_XSETTINGS_S0", False), static_cast<::Window>(manager.Id()), CurrentTime);
      XSync(x, False);
    }
    instance = std::make_unique<vst3::host::PluginInstance>(module, module->firstAudioEffectClass().cid);
    HostWindow window(sXvfb->Display(), kHostX, kHostY, 1080, 720, kHostColour);
    HostFrame frame(loop, window);
    HeldView view = OpenEditor(window, frame);
    ASSERT_TRUE(view);
    // At once, no waiting: the whole window.
    testing::Screenshot shot = window.Capture();
    EXPECT_GT(ShareOf(shot, kHostX, kHostY, kHostX + 1080, kHostY + 720, c.colour), 0.999)
        << "see " << shot.Save(std::string(TC_WEBVIEW_SCREENSHOT_DIR) + "/module-editor-background");
    // Then the page's corner, as often as the screen can be read, until the start-up data shows.
    int looks = 0;
    std::vector<std::string> others;
    const bool shown = loop.RunUntil(
        [&] {
          shot = window.Capture();
          ++looks;
          const Rgb corner = shot.At(kHostX + 4, kHostY + 4);
          if (!corner.Near(c.colour, 2)) {
            others.push_back(std::to_string(looks) + ": " + std::to_string(corner.r) + "," + std::to_string(corner.g) +
                             "," + std::to_string(corner.b) + " " +
                             shot.Save(std::string(TC_WEBVIEW_SCREENSHOT_DIR) + "/module-editor-background-other"));
          }
          return ShowsStartUpData(shot, c.colour);
        },
        testing::kPatience);
    EXPECT_TRUE(shown) << "see " << shot.Save(std::string(TC_WEBVIEW_SCREENSHOT_DIR) + "/module-editor-background");
    EXPECT_TRUE(others.empty()) << others.size() << " of " << looks << " looks, the first " << others.front();
    EXPECT_EQ(view->removed(), kResultOk);
  }
  std::filesystem::remove(sDataHome->folder() + "/preferences.json");
}

// A host that dies with the editor open (killed) leaves neither the helper nor a web process.
TEST_F(ModuleEditorX11, AHostThatDiesLeavesNoProcess) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t host = fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    // The host: the instance made in SetUp, its editor open in a window of its own.
    close(ready[0]);
    PollRunLoop hostLoop;
    HostWindow window(sXvfb->Display(), kHostX, kHostY, 1080, 720, kHostColour);
    HostFrame frame(hostLoop, window);
    HeldView view = OpenEditor(window, frame);
    if (!view) _exit(1);
    hostLoop.RunUntil([&] { return ShowsStartUpData(window.Capture()); }, testing::kPatience);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    hostLoop.RunFor(600s);
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  const bool shown = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  kill(host, SIGKILL);
  int status = 0;
  waitpid(host, &status, 0);
  ASSERT_TRUE(shown) << "the host never showed the editor";
  // TearDown: the helper and its web processes end by themselves.
}

}  // namespace
}  // namespace tc::webview
