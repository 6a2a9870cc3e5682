#include "platform/vst3/linux/view_run_loop.h"

#include <utility>

namespace tc::vst3 {

ViewRunLoop::ViewRunLoop(Linux::IRunLoop* hostLoop) : mHostLoop(Ref<Linux::IRunLoop>::share(hostLoop)) {}

ViewRunLoop::~ViewRunLoop() {
  // One at a time: a handler's destruction must not find the maps half torn down.
  while (!mWatches.empty()) {
    UnwatchFd(mWatches.begin()->first);
  }
  while (!mTimers.empty()) {
    RemoveTimer(mTimers.begin()->first);
  }
}

bool ViewRunLoop::WatchFd(int fd, Callback onReadable) {
  UnwatchFd(fd);
  auto watch = RunLoopWatch::Start(mHostLoop.get(), fd, std::move(onReadable));
  if (!watch) {
    return false;
  }
  mWatches[fd] = std::move(watch);
  return true;
}

void ViewRunLoop::UnwatchFd(int fd) {
  const auto found = mWatches.find(fd);
  if (found == mWatches.end()) {
    return;
  }
  // Out of the map first: the watch may be removed from inside its own callback.
  std::unique_ptr<RunLoopWatch> watch = std::move(found->second);
  mWatches.erase(found);
}

int ViewRunLoop::AddTimer(int periodMs, Callback onTimer) {
  auto timer = RunLoopTimer::Start(mHostLoop.get(), periodMs, std::move(onTimer));
  if (!timer) {
    return 0;
  }
  const int id = ++mNextTimerId;
  mTimers[id] = std::move(timer);
  return id;
}

void ViewRunLoop::RemoveTimer(int timerId) {
  const auto found = mTimers.find(timerId);
  if (found == mTimers.end()) {
    return;
  }
  std::unique_ptr<RunLoopTimer> timer = std::move(found->second);
  mTimers.erase(found);
}

}  // namespace tc::vst3
