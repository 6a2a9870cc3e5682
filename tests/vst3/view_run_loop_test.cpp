// The web view's run loop over a host's VST3 Linux::IRunLoop (the Linux editor view's, built on the
// same timer and watch as the effect's own timer): handlers reach the host as proper
// reference-counted objects, fire while registered and never after, may unregister themselves,
// and are all given back when the editor closes.

#include "platform/vst3/linux/view_run_loop.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <vector>

#include "platform/webview/web_view_driver.h"
#include "tests/webview/test_support.h"

namespace tc::webview {
namespace {

using vst3::ViewRunLoop;

using namespace std::chrono_literals;
namespace Linux = vst3::Linux;

// A host's run loop as the VST3 Linux hosts run it: it holds a reference to each handler while it
// is registered and calls it from its own loop.
class FakeHostRunLoop final : public Linux::IRunLoop {
 public:
  vst3::tresult TC_VST3_API queryInterface(const vst3::TUID, void** object) override {
    *object = nullptr;
    return vst3::kNoInterface;
  }
  vst3::uint32 TC_VST3_API addRef() override { return 1; }
  vst3::uint32 TC_VST3_API release() override { return 1; }

  vst3::tresult TC_VST3_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override {
    if (handler == nullptr || events.count(handler) != 0) return vst3::kInvalidArgument;
    // A host keeps the interface it is given, obtained the way it would from any plug-in object.
    void* asked = nullptr;
    if (handler->queryInterface(Linux::IEventHandler::iid.data(), &asked) != vst3::kResultOk)
      return vst3::kInvalidArgument;
    events[handler] = fd;
    return vst3::kResultOk;
  }
  vst3::tresult TC_VST3_API unregisterEventHandler(Linux::IEventHandler* handler) override {
    if (events.erase(handler) == 0) return vst3::kInvalidArgument;
    handler->release();
    return vst3::kResultOk;
  }
  vst3::tresult TC_VST3_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval ms) override {
    if (handler == nullptr || ms == 0) return vst3::kInvalidArgument;
    handler->addRef();
    timers[handler] = ms;
    return vst3::kResultOk;
  }
  vst3::tresult TC_VST3_API unregisterTimer(Linux::ITimerHandler* handler) override {
    if (timers.erase(handler) == 0) return vst3::kInvalidArgument;
    handler->release();
    return vst3::kResultOk;
  }

  // One round: every readable descriptor's handler, then every timer (as if due). Like some hosts,
  // it works from a copy taken before the round, so it may call a handler unregistered meanwhile.
  void RunRound(int pollMs = 20) {
    const auto eventCopy = events;
    std::vector<pollfd> fds;
    for (const auto& [handler, fd] : eventCopy) fds.push_back({fd, POLLIN, 0});
    poll(fds.data(), fds.size(), pollMs);
    std::size_t i = 0;
    std::vector<Linux::IEventHandler*> held;
    for (const auto& [handler, fd] : eventCopy) {
      handler->addRef();
      held.push_back(handler);
      if (fds[i++].revents != 0) handler->onFDIsSet(fd);
    }
    std::vector<Linux::ITimerHandler*> timerCopy;
    for (const auto& [handler, ms] : timers) {
      handler->addRef();
      timerCopy.push_back(handler);
    }
    for (Linux::ITimerHandler* handler : timerCopy) handler->onTimer();
    for (Linux::IEventHandler* handler : held) handler->release();
    for (Linux::ITimerHandler* handler : timerCopy) handler->release();
  }

  std::map<Linux::IEventHandler*, int> events;
  std::map<Linux::ITimerHandler*, Linux::TimerInterval> timers;
};

TEST(ViewRunLoop, HandlersFireWhileRegisteredAndNeverAfter) {
  FakeHostRunLoop host;
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  {
    ViewRunLoop loop(&host);
    int reads = 0;
    int firstTicks = 0;
    int secondTicks = 0;
    int second = 0;
    ASSERT_TRUE(loop.WatchFd(pipeFds[0], [&] {
      char byte;
      ASSERT_EQ(read(pipeFds[0], &byte, 1), 1);
      ++reads;
    }));
    // The first timer removes the second and itself from inside its callback.
    int first = 0;
    first = loop.AddTimer(60, [&] {
      ++firstTicks;
      loop.RemoveTimer(second);
      loop.RemoveTimer(first);
    });
    second = loop.AddTimer(5, [&] { ++secondTicks; });
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_EQ(host.timers.size(), 2u);

    ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
    host.RunRound();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(firstTicks, 1);
    // The second was unregistered during the round; the host still called its copy: no effect.
    EXPECT_EQ(secondTicks, 0);
    EXPECT_TRUE(host.timers.empty());
    host.RunRound();
    EXPECT_EQ(firstTicks, 1);
    EXPECT_EQ(reads, 1);  // nothing written since
    // Left registered on purpose: the adapter's destructor gives it back.
  }
  EXPECT_TRUE(host.events.empty());
  close(pipeFds[0]);
  close(pipeFds[1]);
  // Every handler object has been released by the host and the adapter: a leak would show in the
  // sanitizer build.
}

TEST(ViewRunLoop, DriverOverTheHostsLoopGivesEverythingBack) {
  FakeHostRunLoop host;
  ViewRunLoop loop(&host);
  testing::RecordingClient client;
  testing::TempDir dir;
  // Reads the socket until it closes: a helper that never answers.
  const std::string standIn = dir.Program("silent", "exec cat <&3 >/dev/null");
  WebViewDriver driver(loop, client, {.helperPath = standIn, .tickPeriodMs = 1});
  ASSERT_TRUE(driver.Open(0x400001, 100, 100));
  EXPECT_EQ(host.events.size(), 1u);
  EXPECT_EQ(host.timers.size(), 1u);
  driver.EvaluateJavaScript("SPVFD(0, 1.000000)");
  for (int round = 0; round < 3; ++round) host.RunRound(1);
  EXPECT_EQ(client.ticks, 3);
  driver.Close();
  EXPECT_TRUE(host.events.empty());
  EXPECT_TRUE(host.timers.empty());
  EXPECT_TRUE(client.failures.empty());
}

}  // namespace
}  // namespace tc::webview
