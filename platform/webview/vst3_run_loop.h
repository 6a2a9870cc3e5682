#pragma once
// Vst3RunLoop: the web view's RunLoop over the host's VST3 Linux::IRunLoop, which a plug view
// finds on its IPlugFrame (queryInterface) once setFrame has been called:
//
//   Linux::IRunLoop* hostLoop = ...;          // from the frame, held while the view is attached
//   Vst3RunLoop runLoop(hostLoop);
//   PluginEditor editor(plugin, runLoop);
//
// Each watched descriptor and each timer is a small reference-counted handler object registered
// with the host; unregistering releases it, and a handler that the host calls after that (in the
// same round of its loop) does nothing. Destroying the adapter unregisters whatever is left.

#include <map>

#include "platform/vst3/interfaces/linux_run_loop.h"
#include "platform/webview/run_loop.h"

namespace tc::webview {

class Vst3RunLoop final : public RunLoop {
 public:
  // `hostLoop` must stay valid for the adapter's life.
  explicit Vst3RunLoop(vst3::Linux::IRunLoop* hostLoop);
  ~Vst3RunLoop() override;
  Vst3RunLoop(const Vst3RunLoop&) = delete;
  Vst3RunLoop& operator=(const Vst3RunLoop&) = delete;

  bool WatchFd(int fd, Callback onReadable) override;
  void UnwatchFd(int fd) override;
  int AddTimer(int periodMs, Callback onTimer) override;
  void RemoveTimer(int timerId) override;

  class FdHandler;
  class TimerHandler;

 private:
  vst3::Linux::IRunLoop* mHostLoop;
  std::map<int, FdHandler*> mFds;
  std::map<int, TimerHandler*> mTimers;
  int mNextTimerId = 0;
};

}  // namespace tc::webview
