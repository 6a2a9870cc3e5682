#include "platform/vst3/linux/view_run_loop.h"

#include <utility>

namespace tc::vst3 {

ViewRunLoop::ViewRunLoop(Linux::IRunLoop* hostLoop) : hostLoop_(Ref<Linux::IRunLoop>::share(hostLoop)) {}

ViewRunLoop::~ViewRunLoop() {
    // One at a time: a handler's destruction must not find the maps half torn down.
    while (!watches_.empty()) {
        UnwatchFd(watches_.begin()->first);
    }
    while (!timers_.empty()) {
        RemoveTimer(timers_.begin()->first);
    }
}

bool ViewRunLoop::WatchFd(int fd, Callback onReadable) {
    UnwatchFd(fd);
    auto watch = RunLoopWatch::Start(hostLoop_.get(), fd, std::move(onReadable));
    if (!watch) {
        return false;
    }
    watches_[fd] = std::move(watch);
    return true;
}

void ViewRunLoop::UnwatchFd(int fd) {
    const auto found = watches_.find(fd);
    if (found == watches_.end()) {
        return;
    }
    // Out of the map first: the watch may be removed from inside its own callback.
    std::unique_ptr<RunLoopWatch> watch = std::move(found->second);
    watches_.erase(found);
}

int ViewRunLoop::AddTimer(int periodMs, Callback onTimer) {
    auto timer = RunLoopTimer::Start(hostLoop_.get(), periodMs, std::move(onTimer));
    if (!timer) {
        return 0;
    }
    const int id = ++nextTimerId_;
    timers_[id] = std::move(timer);
    return id;
}

void ViewRunLoop::RemoveTimer(int timerId) {
    const auto found = timers_.find(timerId);
    if (found == timers_.end()) {
        return;
    }
    std::unique_ptr<RunLoopTimer> timer = std::move(found->second);
    timers_.erase(found);
}

}  // namespace tc::vst3
