// The editor of the built TavrikCorvel bundle, opened as a Linux VST3 host opens it: the module
// is loaded with dlopen, the controller's createView("editor") gives the plug view, the host's
// frame lends its run loop (here the poll() loop) and attached() gets a plain X11 window. The
// real page then shows the plug-in's start-up data, a click on a control changes the plug-in's
// parameter, and removing the view leaves no process behind.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "platform/vst3/interfaces/edit_controller.h"
#include "platform/vst3/interfaces/linux_run_loop.h"
#include "platform/vst3/interfaces/plug_view.h"
#include "tests/support/temp_data_home.h"
#include "tests/webview/test_support.h"
#include "tools/offline_host/module.h"
#include "tools/offline_host/plugin_instance.h"

namespace tc::webview {
namespace {

using namespace std::chrono_literals;
using namespace tc::vst3;
using testing::HostWindow;
using testing::PollRunLoop;
using testing::Rgb;
using testing::ShareOf;

constexpr int kHostX = 40;
constexpr int kHostY = 40;
constexpr ParamID kBypassId = 43;  // the plug-in's own "Bypass" switch
constexpr Rgb kHostColour{32, 48, 160};

bool SameIid(const TUID queried, const TuidBytes& iid) { return std::memcmp(queried, iid.data(), iid.size()) == 0; }

// The host's side of the view: its frame, which also lends the host's run loop, as Linux hosts do.
class HostFrame final : public IPlugFrame, public Linux::IRunLoop {
 public:
  HostFrame(PollRunLoop& loop, HostWindow& window) : mLoop(loop), mWindow(window) {}

  tresult TC_VST3_API queryInterface(const TUID queried, void** object) override {
    if (SameIid(queried, FUnknown::iid) || SameIid(queried, IPlugFrame::iid)) {
      *object = static_cast<IPlugFrame*>(this);
    } else if (SameIid(queried, Linux::IRunLoop::iid)) {
      *object = static_cast<Linux::IRunLoop*>(this);
    } else {
      *object = nullptr;
      return kNoInterface;
    }
    ++references;
    return kResultOk;
  }
  uint32 TC_VST3_API addRef() override { return ++references; }
  uint32 TC_VST3_API release() override { return --references; }

  // IPlugFrame: the host resizes its window, then tells the view.
  tresult TC_VST3_API resizeView(IPlugView* view, ViewRect* rect) override {
    resizes.emplace_back(rect->right - rect->left, rect->bottom - rect->top);
    mWindow.Resize(rect->right - rect->left, rect->bottom - rect->top);
    return view->onSize(rect);
  }

  // Linux::IRunLoop over the poll() loop.
  tresult TC_VST3_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override {
    handler->addRef();
    mFds[handler] = fd;
    mLoop.WatchFd(fd, [handler, fd] { handler->onFDIsSet(fd); });
    return kResultOk;
  }
  tresult TC_VST3_API unregisterEventHandler(Linux::IEventHandler* handler) override {
    const auto found = mFds.find(handler);
    if (found == mFds.end()) return kInvalidArgument;
    mLoop.UnwatchFd(found->second);
    mFds.erase(found);
    handler->release();
    return kResultOk;
  }
  tresult TC_VST3_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval ms) override {
    handler->addRef();
    mTimers[handler] = mLoop.AddTimer(static_cast<int>(ms), [handler] { handler->onTimer(); });
    return kResultOk;
  }
  tresult TC_VST3_API unregisterTimer(Linux::ITimerHandler* handler) override {
    const auto found = mTimers.find(handler);
    if (found == mTimers.end()) return kInvalidArgument;
    mLoop.RemoveTimer(found->second);
    mTimers.erase(found);
    handler->release();
    return kResultOk;
  }

  std::size_t Registered() const { return mFds.size() + mTimers.size(); }

  int references = 0;
  std::vector<std::pair<int, int>> resizes;

 private:
  PollRunLoop& mLoop;
  HostWindow& mWindow;
  std::map<Linux::IEventHandler*, int> mFds;
  std::map<Linux::ITimerHandler*, int> mTimers;
};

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

  // Text pixels (dark grey to black) in a rectangle of the page, in page coordinates. The host
  // window's own dark blue is no text.
  long TextPixels(const testing::Screenshot& shot, int x0, int y0, int x1, int y1) const {
    long count = 0;
    for (int y = kHostY + y0; y < kHostY + y1; ++y) {
      for (int x = kHostX + x0; x < kHostX + x1; ++x) {
        const Rgb p = shot.At(x, y);
        const int high = std::max({p.r, p.g, p.b});
        const int low = std::min({p.r, p.g, p.b});
        if (high < 120 && high - low < 30) ++count;
      }
    }
    return count;
  }

  // The page covers the host window and shows the start-up data: the Input box (its number, left
  // of "dB") holds the default 0 dB, the Ratio box of band 1 the default 1. Before the values
  // arrive the boxes are empty.
  bool ShowsStartUpData(const testing::Screenshot& shot) const {
    return ShareOf(shot, kHostX, kHostY, kHostX + 1080, kHostY + 720, kHostColour) < 0.01 &&
           TextPixels(shot, 580, 48, 624, 66) > 10 && TextPixels(shot, 590, 580, 622, 602) > 5;
  }

  static testsupport::TempDataHome* sDataHome;
  PollRunLoop loop;
  std::shared_ptr<vst3::host::Module> module;
  std::unique_ptr<vst3::host::PluginInstance> instance;
};

testsupport::TempDataHome* ModuleEditorX11::sDataHome = nullptr;

TEST_F(ModuleEditorX11, EditorShowsTheStartUpDataAndAClickChangesAParameter) {
  IPlugView* view = instance->controller().createView(ViewType::kEditor);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
  EXPECT_EQ(view->canResize(), kResultFalse);
  ViewRect size{};
  ASSERT_EQ(view->getSize(&size), kResultOk);
  EXPECT_EQ(size.right - size.left, 1080);
  EXPECT_EQ(size.bottom - size.top, 720);

  HostWindow window(sXvfb->Display(), kHostX, kHostY, size.right, size.bottom, kHostColour);
  HostFrame frame(loop, window);
  ASSERT_EQ(view->setFrame(&frame), kResultOk);
  ASSERT_EQ(view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(window.Id())),
                           kPlatformTypeX11EmbedWindowID),
            kResultOk);

  testing::Screenshot shot;
  const bool filled = loop.RunUntil([&] {
    shot = window.Capture();
    return ShowsStartUpData(shot);
  }, testing::kPatience);
  const std::string saved = shot.Save(std::string(TC_WEBVIEW_SCREENSHOT_DIR) + "/module-editor");
  ASSERT_TRUE(filled) << "see " << saved;

  // A click on the plug-in's Bypass switch (top right) switches the parameter on in the plug-in,
  // and the host hears of it.
  const std::string xdotool = testing::FindProgram("xdotool");
  if (xdotool.empty()) GTEST_SKIP() << "xdotool is not installed";
  EXPECT_EQ(instance->controller().getParamNormalized(kBypassId), 0.0);
  const std::string command = xdotool + " mousemove " + std::to_string(kHostX + 975) + " " + std::to_string(kHostY + 57) +
                              " click 1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const bool switched = loop.RunUntil([&] { return instance->controller().getParamNormalized(kBypassId) == 1.0; },
                                      testing::kPatience);
  EXPECT_TRUE(switched) << "see " << window.Capture().Save(std::string(TC_WEBVIEW_SCREENSHOT_DIR) + "/module-editor-click");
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
  EXPECT_EQ(view->release(), 0u);
  EXPECT_EQ(frame.references, 0);
}

// The page's resize request (the handle's drag) goes through the plug-in to the host's frame.
TEST_F(ModuleEditorX11, PagesResizeRequestReachesTheHostsFrame) {
  IPlugView* view = instance->controller().createView(ViewType::kEditor);
  ASSERT_NE(view, nullptr);
  HostWindow window(sXvfb->Display(), kHostX, kHostY, 1080, 720, kHostColour);
  HostFrame frame(loop, window);
  view->setFrame(&frame);
  ASSERT_EQ(view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(window.Id())),
                           kPlatformTypeX11EmbedWindowID),
            kResultOk);
  ASSERT_TRUE(loop.RunUntil([&] { return ShowsStartUpData(window.Capture()); }, testing::kPatience));
  // Drag the resize handle in the bottom right corner to the left: the page asks for a narrower
  // editor with its proportions kept.
  const std::string xdotool = testing::FindProgram("xdotool");
  if (xdotool.empty()) GTEST_SKIP() << "xdotool is not installed";
  const std::string command = xdotool + " mousemove " + std::to_string(kHostX + 1074) + " " +
                              std::to_string(kHostY + 714) + " mousedown 1 mousemove " + std::to_string(kHostX + 900) +
                              " " + std::to_string(kHostY + 600) + " sleep 0.3 mouseup 1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_TRUE(loop.RunUntil([&] { return !frame.resizes.empty(); }, testing::kPatience))
      << "see " << window.Capture().Save(std::string(TC_WEBVIEW_SCREENSHOT_DIR) + "/module-editor-resize");
  loop.RunFor(500ms);
  const auto [width, height] = frame.resizes.back();
  EXPECT_EQ(width, 900);
  EXPECT_EQ(height, 600);
  ViewRect size{};
  view->getSize(&size);
  EXPECT_EQ(size.right, width);
  EXPECT_EQ(window.SizeOf(), std::make_pair(width, height));
  window.Capture().Save(std::string(TC_WEBVIEW_SCREENSHOT_DIR) + "/module-editor-resized");
  view->removed();
  view->release();
}

}  // namespace
}  // namespace tc::webview
