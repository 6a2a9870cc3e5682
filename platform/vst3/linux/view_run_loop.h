#pragma once
// ViewRunLoop: the web view's RunLoop (platform/webview/run_loop.h) over the Linux::IRunLoop that
// a host lends to a plug view on its IPlugFrame:
//
//   Linux::IRunLoop* hostLoop = ...;   // from the frame
//   ViewRunLoop runLoop(hostLoop);     // holds a reference to hostLoop
//   webview::PluginEditor editor(plugin, runLoop);
//
// Each watched descriptor and each timer is a RunLoopWatch or RunLoopTimer (host_run_loop.h);
// destroying the adapter unregisters whatever is left. Main thread only.

#include <map>
#include <memory>

#include "platform/vst3/host_run_loop.h"
#include "platform/webview/run_loop.h"

namespace tc::vst3 {

class ViewRunLoop final : public webview::RunLoop {
 public:
  explicit ViewRunLoop(Linux::IRunLoop* hostLoop);
  ~ViewRunLoop() override;
  ViewRunLoop(const ViewRunLoop&) = delete;
  ViewRunLoop& operator=(const ViewRunLoop&) = delete;

  bool WatchFd(int fd, Callback onReadable) override;
  void UnwatchFd(int fd) override;
  int AddTimer(int periodMs, Callback onTimer) override;
  void RemoveTimer(int timerId) override;

 private:
  Ref<Linux::IRunLoop> mHostLoop;
  std::map<int, std::unique_ptr<RunLoopWatch>> mWatches;
  std::map<int, std::unique_ptr<RunLoopTimer>> mTimers;
  int mNextTimerId = 0;
};

}  // namespace tc::vst3
