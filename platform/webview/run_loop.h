#pragma once
// RunLoop: the host's event loop, as the web view needs it. On Linux a plug-in has no GUI loop of
// its own: the host lends its own (VST3: Linux::IRunLoop from the plug frame), and tests use
// poll(). Every callback runs on the host's main thread.
//
// An implementation must allow a callback to unregister itself, or any other handler, while it
// runs, and must not call a handler again once it has been unregistered.

#include <functional>

namespace tc::webview {

class RunLoop {
 public:
  using Callback = std::function<void()>;

  virtual ~RunLoop() = default;
  // Calls `onReadable` whenever `fd` is readable or hung up, until UnwatchFd(fd). False when the
  // loop cannot watch it.
  virtual bool WatchFd(int fd, Callback onReadable) = 0;
  virtual void UnwatchFd(int fd) = 0;
  // Calls `onTimer` about every `periodMs` milliseconds until RemoveTimer. Returns the timer's
  // id (above 0), or 0 when the loop cannot add it.
  virtual int AddTimer(int periodMs, Callback onTimer) = 0;
  virtual void RemoveTimer(int timerId) = 0;
};

}  // namespace tc::webview
