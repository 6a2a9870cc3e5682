#pragma once
// The host's Linux::IRunLoop as a plug-in object uses it: a timer and a descriptor watch, each
// registered for the life of a small object and unregistered when it goes. The single-component
// effect ticks the plug-in with a RunLoopTimer on the run loop of its host context; the Linux
// editor view drives the web view with both on the run loop of its IPlugFrame.
//
// Threads: main thread only (the host calls the callbacks on it too).
// The handler the host holds is a reference-counted object of its own: the host may keep it a
// moment longer than the owner lives; once the owner is gone (or Stop was called) a call the host
// still makes does nothing. A callback may destroy its own RunLoopTimer or RunLoopWatch.

#include <functional>
#include <memory>

#include "platform/vst3/com.h"
#include "platform/vst3/interfaces/linux_run_loop.h"

namespace tc::vst3 {

namespace detail {
class RunLoopHandler;
}

class RunLoopTimer {
 public:
  // Calls `onTimer` about every `periodMs` milliseconds on the host's run loop until destroyed.
  // nullptr when `loop` is null or refuses the timer. Holds a reference to `loop`.
  static std::unique_ptr<RunLoopTimer> Start(Linux::IRunLoop* loop, int periodMs, std::function<void()> onTimer);
  ~RunLoopTimer();
  RunLoopTimer(const RunLoopTimer&) = delete;
  RunLoopTimer& operator=(const RunLoopTimer&) = delete;

 private:
  RunLoopTimer(Linux::IRunLoop* loop, Ref<detail::RunLoopHandler> handler);
  Ref<Linux::IRunLoop> mLoop;
  Ref<detail::RunLoopHandler> mHandler;
};

class RunLoopWatch {
 public:
  // Calls `onReadable` whenever `fd` is readable or hung up, until destroyed. nullptr when
  // `loop` is null or refuses the descriptor. Holds a reference to `loop`.
  static std::unique_ptr<RunLoopWatch> Start(Linux::IRunLoop* loop, int fd, std::function<void()> onReadable);
  ~RunLoopWatch();
  RunLoopWatch(const RunLoopWatch&) = delete;
  RunLoopWatch& operator=(const RunLoopWatch&) = delete;

 private:
  RunLoopWatch(Linux::IRunLoop* loop, Ref<detail::RunLoopHandler> handler);
  Ref<Linux::IRunLoop> mLoop;
  Ref<detail::RunLoopHandler> mHandler;
};

}  // namespace tc::vst3
