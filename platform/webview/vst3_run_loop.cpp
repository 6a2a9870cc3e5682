#include "platform/webview/vst3_run_loop.h"

#include <atomic>
#include <cstring>
#include <utility>

namespace tc::webview {
namespace {

using vst3::FUnknown;
using vst3::tresult;
using vst3::uint32;

bool SameIid(const vst3::TUID queried, const vst3::TuidBytes& iid) {
  return std::memcmp(queried, iid.data(), iid.size()) == 0;
}

// A callback the host may call until it is deactivated; the object lives while anyone holds it.
template <class Interface>
class Handler : public Interface {
 public:
  explicit Handler(RunLoop::Callback callback) : mCallback(std::move(callback)) {}

  tresult TC_VST3_API queryInterface(const vst3::TUID queried, void** object) override {
    if (SameIid(queried, FUnknown::iid) || SameIid(queried, Interface::iid)) {
      addRef();
      *object = static_cast<Interface*>(this);
      return vst3::kResultOk;
    }
    *object = nullptr;
    return vst3::kNoInterface;
  }
  uint32 TC_VST3_API addRef() override { return ++mReferences; }
  uint32 TC_VST3_API release() override {
    const uint32 left = --mReferences;
    if (left == 0) delete this;
    return left;
  }

  void Deactivate() { mActive = false; }

 protected:
  virtual ~Handler() = default;

  void Call() {
    if (!mActive) return;
    // The callback may unregister this handler: hold it until the callback has returned.
    addRef();
    try {
      mCallback();
    } catch (...) {
      // Nothing may escape into the host's run loop.
    }
    release();
  }

 private:
  RunLoop::Callback mCallback;
  std::atomic<uint32> mReferences{1};
  bool mActive = true;
};

}  // namespace

class Vst3RunLoop::FdHandler final : public Handler<vst3::Linux::IEventHandler> {
 public:
  using Handler::Handler;
  void TC_VST3_API onFDIsSet(vst3::Linux::FileDescriptor) override { Call(); }
};

class Vst3RunLoop::TimerHandler final : public Handler<vst3::Linux::ITimerHandler> {
 public:
  using Handler::Handler;
  void TC_VST3_API onTimer() override { Call(); }
};

Vst3RunLoop::Vst3RunLoop(vst3::Linux::IRunLoop* hostLoop) : mHostLoop(hostLoop) {}

Vst3RunLoop::~Vst3RunLoop() {
  while (!mFds.empty()) UnwatchFd(mFds.begin()->first);
  while (!mTimers.empty()) RemoveTimer(mTimers.begin()->first);
}

bool Vst3RunLoop::WatchFd(int fd, Callback onReadable) {
  if (mHostLoop == nullptr) return false;
  UnwatchFd(fd);
  auto* handler = new FdHandler(std::move(onReadable));
  if (mHostLoop->registerEventHandler(handler, fd) != vst3::kResultOk) {
    handler->release();
    return false;
  }
  mFds[fd] = handler;
  return true;
}

void Vst3RunLoop::UnwatchFd(int fd) {
  const auto found = mFds.find(fd);
  if (found == mFds.end()) return;
  FdHandler* handler = found->second;
  mFds.erase(found);
  handler->Deactivate();
  mHostLoop->unregisterEventHandler(handler);
  handler->release();
}

int Vst3RunLoop::AddTimer(int periodMs, Callback onTimer) {
  if (mHostLoop == nullptr || periodMs < 1) return 0;
  auto* handler = new TimerHandler(std::move(onTimer));
  if (mHostLoop->registerTimer(handler, static_cast<vst3::Linux::TimerInterval>(periodMs)) != vst3::kResultOk) {
    handler->release();
    return 0;
  }
  const int id = ++mNextTimerId;
  mTimers[id] = handler;
  return id;
}

void Vst3RunLoop::RemoveTimer(int timerId) {
  const auto found = mTimers.find(timerId);
  if (found == mTimers.end()) return;
  TimerHandler* handler = found->second;
  mTimers.erase(found);
  handler->Deactivate();
  mHostLoop->unregisterTimer(handler);
  handler->release();
}

}  // namespace tc::webview
