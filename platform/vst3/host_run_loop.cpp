#include "platform/vst3/host_run_loop.h"

#include <utility>

namespace tc::vst3 {
namespace detail {

// One object answers both handler interfaces; the host is given the one it registers.
class RunLoopHandler final : public ComObject<RunLoopHandler, Linux::ITimerHandler, Linux::IEventHandler> {
 public:
  explicit RunLoopHandler(std::function<void()> callback) : mCallback(std::move(callback)) {}

  void TC_VST3_API onTimer() override { call(); }
  void TC_VST3_API onFDIsSet(Linux::FileDescriptor) override { call(); }

  void deactivate() { mActive = false; }

 private:
  friend ComObject;
  ~RunLoopHandler() = default;

  void call() {
    if (!mActive) {
      return;
    }
    // The callback may destroy its owner, which releases this handler: hold it meanwhile.
    const auto hold = Ref<RunLoopHandler>::share(this);
    try {
      mCallback();
    } catch (...) {
      // Nothing may escape into the host's run loop.
    }
  }

  std::function<void()> mCallback;
  bool mActive = true;
};

}  // namespace detail

using detail::RunLoopHandler;

std::unique_ptr<RunLoopTimer> RunLoopTimer::Start(Linux::IRunLoop* loop, int periodMs, std::function<void()> onTimer) {
  if (loop == nullptr || periodMs < 1) {
    return nullptr;
  }
  auto handler = Ref<RunLoopHandler>::adopt(new RunLoopHandler(std::move(onTimer)));
  if (loop->registerTimer(handler.get(), static_cast<Linux::TimerInterval>(periodMs)) != kResultOk) {
    handler->deactivate();
    return nullptr;
  }
  return std::unique_ptr<RunLoopTimer>(new RunLoopTimer(loop, std::move(handler)));
}

RunLoopTimer::RunLoopTimer(Linux::IRunLoop* loop, Ref<RunLoopHandler> handler)
    : mLoop(Ref<Linux::IRunLoop>::share(loop)), mHandler(std::move(handler)) {}

RunLoopTimer::~RunLoopTimer() {
  mHandler->deactivate();
  mLoop->unregisterTimer(mHandler.get());
}

std::unique_ptr<RunLoopWatch> RunLoopWatch::Start(Linux::IRunLoop* loop, int fd, std::function<void()> onReadable) {
  if (loop == nullptr || fd < 0) {
    return nullptr;
  }
  auto handler = Ref<RunLoopHandler>::adopt(new RunLoopHandler(std::move(onReadable)));
  if (loop->registerEventHandler(handler.get(), fd) != kResultOk) {
    handler->deactivate();
    return nullptr;
  }
  return std::unique_ptr<RunLoopWatch>(new RunLoopWatch(loop, std::move(handler)));
}

RunLoopWatch::RunLoopWatch(Linux::IRunLoop* loop, Ref<RunLoopHandler> handler)
    : mLoop(Ref<Linux::IRunLoop>::share(loop)), mHandler(std::move(handler)) {}

RunLoopWatch::~RunLoopWatch() {
  mHandler->deactivate();
  mLoop->unregisterEventHandler(mHandler.get());
}

}  // namespace tc::vst3
