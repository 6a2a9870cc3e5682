#pragma once
// A Linux VST3 host of the built editor, for the module's editor tests and the editor's benchmark:
// the host's frame (IPlugFrame), which also lends the host's run loop (Linux::IRunLoop) as Linux
// hosts do, over the poll() loop of x11_host.h; the view as the host holds it; and what the
// TavrikCorvel page shows once its start-up data has arrived.

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "platform/vst3/com.h"
#include "platform/vst3/interfaces/linux_run_loop.h"
#include "platform/vst3/interfaces/plug_view.h"
#include "tests/webview/x11_host.h"

namespace tc::webview::testing {

class HostFrame final : public vst3::IPlugFrame, public vst3::Linux::IRunLoop {
 public:
  HostFrame(PollRunLoop& loop, HostWindow& window) : mLoop(loop), mWindow(window) {}

  vst3::tresult TC_VST3_API queryInterface(const vst3::TUID queried, void** object) override {
    if (vst3::SameIid(queried, vst3::FUnknown::iid) || vst3::SameIid(queried, vst3::IPlugFrame::iid)) {
      *object = static_cast<vst3::IPlugFrame*>(this);
    } else if (vst3::SameIid(queried, vst3::Linux::IRunLoop::iid)) {
      *object = static_cast<vst3::Linux::IRunLoop*>(this);
    } else {
      *object = nullptr;
      return vst3::kNoInterface;
    }
    ++references;
    return vst3::kResultOk;
  }
  vst3::uint32 TC_VST3_API addRef() override { return ++references; }
  vst3::uint32 TC_VST3_API release() override { return --references; }

  // IPlugFrame, as strict hosts answer it: a size the view already reports from getSize needs
  // nothing done; any other size resizes the host's window, then the host tells the view.
  vst3::tresult TC_VST3_API resizeView(vst3::IPlugView* view, vst3::ViewRect* rect) override {
    const int width = rect->right - rect->left;
    const int height = rect->bottom - rect->top;
    resizes.emplace_back(width, height);
    vst3::ViewRect current{};
    if (view->getSize(&current) != vst3::kResultOk) return vst3::kResultFalse;
    if (current.right - current.left == width && current.bottom - current.top == height) return vst3::kResultTrue;
    mWindow.Resize(width, height);
    return view->onSize(rect);
  }

  // Linux::IRunLoop over the poll() loop.
  vst3::tresult TC_VST3_API registerEventHandler(vst3::Linux::IEventHandler* handler,
                                                 vst3::Linux::FileDescriptor fd) override {
    handler->addRef();
    mFds[handler] = fd;
    mLoop.WatchFd(fd, [handler, fd] { handler->onFDIsSet(fd); });
    return vst3::kResultOk;
  }
  vst3::tresult TC_VST3_API unregisterEventHandler(vst3::Linux::IEventHandler* handler) override {
    const auto found = mFds.find(handler);
    if (found == mFds.end()) return vst3::kInvalidArgument;
    mLoop.UnwatchFd(found->second);
    mFds.erase(found);
    handler->release();
    return vst3::kResultOk;
  }
  vst3::tresult TC_VST3_API registerTimer(vst3::Linux::ITimerHandler* handler, vst3::Linux::TimerInterval ms) override {
    handler->addRef();
    mTimers[handler] = mLoop.AddTimer(static_cast<int>(ms), [handler] { handler->onTimer(); });
    return vst3::kResultOk;
  }
  vst3::tresult TC_VST3_API unregisterTimer(vst3::Linux::ITimerHandler* handler) override {
    const auto found = mTimers.find(handler);
    if (found == mTimers.end()) return vst3::kInvalidArgument;
    mLoop.RemoveTimer(found->second);
    mTimers.erase(found);
    handler->release();
    return vst3::kResultOk;
  }

  std::size_t Registered() const { return mFds.size() + mTimers.size(); }

  int references = 0;
  std::vector<std::pair<int, int>> resizes;

 private:
  PollRunLoop& mLoop;
  HostWindow& mWindow;
  std::map<vst3::Linux::IEventHandler*, int> mFds;
  std::map<vst3::Linux::ITimerHandler*, int> mTimers;
};

// The editor's view as the host holds it: removed and released when the holder goes (also when
// an assertion ends a test early, so that the view goes before the frame, the window and the
// module), unless the host released it itself.
class HeldView {
 public:
  explicit HeldView(vst3::IPlugView* view) : mView(view) {}
  HeldView(HeldView&& other) noexcept : mView(std::exchange(other.mView, nullptr)) {}
  HeldView& operator=(HeldView&&) = delete;
  ~HeldView() {
    if (mView == nullptr) return;
    mView->removed();
    mView->release();
  }
  vst3::IPlugView* operator->() const { return mView; }
  explicit operator bool() const { return mView != nullptr; }
  // The host lets the view go (after removed()): the references left.
  vst3::uint32 Release() { return std::exchange(mView, nullptr)->release(); }

 private:
  vst3::IPlugView* mView;
};

// The page at (pageX, pageY) of a screenshot. Text pixels (grey, far from the page's background:
// dark on the light one, light on the dark one) in a rectangle of the page, in page coordinates.
// A host window's own blue is no text.
inline long TextPixels(const Screenshot& shot, int pageX, int pageY, int x0, int y0, int x1, int y1, Rgb background) {
  const int backgroundLevel = std::max({background.r, background.g, background.b});
  long count = 0;
  for (int y = pageY + y0; y < pageY + y1; ++y) {
    for (int x = pageX + x0; x < pageX + x1; ++x) {
      const Rgb p = shot.At(x, y);
      const int high = std::max({p.r, p.g, p.b});
      const int low = std::min({p.r, p.g, p.b});
      if (std::abs(high - backgroundLevel) > 130 && high - low < 30) ++count;
    }
  }
  return count;
}

// The page (1080 x 720 at pageX, pageY) covers the host window (colour `hostColour`) and shows the
// start-up data: the Input box (its number, left of "dB") holds the default 0 dB, the Ratio box of
// band 1 the default 1. Before the values arrive the boxes are empty. `background`: the page's, in
// the theme it shows.
inline bool ShowsStartUpData(const Screenshot& shot, int pageX, int pageY, Rgb hostColour,
                             Rgb background = Rgb{255, 255, 255}) {
  return ShareOf(shot, pageX, pageY, pageX + 1080, pageY + 720, hostColour) < 0.01 &&
         TextPixels(shot, pageX, pageY, 560, 48, 633, 66, background) > 10 &&
         TextPixels(shot, pageX, pageY, 590, 580, 621, 602, background) > 5;
}

}  // namespace tc::webview::testing
