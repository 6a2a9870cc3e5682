#include "platform/vst3/host_run_loop.h"

#include <atomic>
#include <cstring>
#include <utility>

namespace tc::vst3 {
namespace detail {

// One object answers both handler interfaces; the host is given the one it registers.
class RunLoopHandler final : public Linux::ITimerHandler, public Linux::IEventHandler {
public:
    explicit RunLoopHandler(std::function<void()> callback) : callback_(std::move(callback)) {}

    tresult TC_VST3_API queryInterface(const TUID queried, void** object) override {
        if (object == nullptr || queried == nullptr) {
            return kInvalidArgument;
        }
        *object = nullptr;
        if (Same(queried, FUnknown::iid) || Same(queried, Linux::ITimerHandler::iid)) {
            *object = static_cast<Linux::ITimerHandler*>(this);
        } else if (Same(queried, Linux::IEventHandler::iid)) {
            *object = static_cast<Linux::IEventHandler*>(this);
        } else {
            return kNoInterface;
        }
        addRef();
        return kResultOk;
    }
    uint32 TC_VST3_API addRef() override { return ++refs_; }
    uint32 TC_VST3_API release() override {
        const uint32 remaining = --refs_;
        if (remaining == 0) {
            delete this;
        }
        return remaining;
    }
    void TC_VST3_API onTimer() override { call(); }
    void TC_VST3_API onFDIsSet(Linux::FileDescriptor) override { call(); }

    void deactivate() { active_ = false; }

private:
    ~RunLoopHandler() = default;

    static bool Same(const TUID queried, const TuidBytes& iid) {
        return std::memcmp(queried, iid.data(), iid.size()) == 0;
    }

    void call() {
        if (!active_) {
            return;
        }
        // The callback may destroy its owner, which releases this handler: hold it meanwhile.
        addRef();
        try {
            callback_();
        } catch (...) {
            // Nothing may escape into the host's run loop.
        }
        release();
    }

    std::function<void()> callback_;
    std::atomic<uint32> refs_{1};
    bool active_ = true;
};

}  // namespace detail

using detail::RunLoopHandler;

std::unique_ptr<RunLoopTimer> RunLoopTimer::Start(Linux::IRunLoop* loop, int periodMs,
                                                  std::function<void()> onTimer) {
    if (loop == nullptr || periodMs < 1) {
        return nullptr;
    }
    auto* handler = new RunLoopHandler(std::move(onTimer));
    if (loop->registerTimer(handler, static_cast<Linux::TimerInterval>(periodMs)) != kResultOk) {
        handler->deactivate();
        handler->release();
        return nullptr;
    }
    return std::unique_ptr<RunLoopTimer>(new RunLoopTimer(loop, handler));
}

RunLoopTimer::RunLoopTimer(Linux::IRunLoop* loop, RunLoopHandler* handler)
    : loop_(loop), handler_(handler) {
    loop_->addRef();
}

RunLoopTimer::~RunLoopTimer() {
    handler_->deactivate();
    loop_->unregisterTimer(handler_);
    handler_->release();
    loop_->release();
}

std::unique_ptr<RunLoopWatch> RunLoopWatch::Start(Linux::IRunLoop* loop, int fd,
                                                  std::function<void()> onReadable) {
    if (loop == nullptr || fd < 0) {
        return nullptr;
    }
    auto* handler = new RunLoopHandler(std::move(onReadable));
    if (loop->registerEventHandler(handler, fd) != kResultOk) {
        handler->deactivate();
        handler->release();
        return nullptr;
    }
    return std::unique_ptr<RunLoopWatch>(new RunLoopWatch(loop, handler));
}

RunLoopWatch::RunLoopWatch(Linux::IRunLoop* loop, RunLoopHandler* handler)
    : loop_(loop), handler_(handler) {
    loop_->addRef();
}

RunLoopWatch::~RunLoopWatch() {
    handler_->deactivate();
    loop_->unregisterEventHandler(handler_);
    handler_->release();
    loop_->release();
}

}  // namespace tc::vst3
