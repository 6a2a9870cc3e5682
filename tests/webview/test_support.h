#pragma once
// What the web-view tests need around the driver: the host's surroundings of x11_host.h (a private
// X server, a host window, a poll() run loop, screenshots and process listings), a test suite that
// runs on a private X server, and a client that records what the driver reports.

// GoogleTest before Xlib, which defines macros with common names (None, Bool, Status).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webview/web_view_driver.h"
#include "tests/webview/x11_host.h"

namespace tc::webview::testing {

// How long a test waits for something that should happen (a page load, a message, a process's
// end) before calling it a failure. Waits end as soon as it happens; the bound is generous
// because a web engine starting on a busy machine can take many seconds.
inline constexpr std::chrono::seconds kPatience{60};

// ---------------------------------------------------------------------------------------------
// A client that keeps what the driver reports.

class RecordingClient final : public WebViewClient {
 public:
  void OnPageLoaded() override { ++pagesLoaded; }
  void OnPageMessage(std::string_view json) override { messages.emplace_back(json); }
  void OnTick() override {
    ++ticks;
    if (onTick) onTick();
  }
  void OnVisibilityChanged(bool shown) override { visibility.push_back(shown); }
  void OnWebViewFailed(std::string_view reason) override { failures.emplace_back(reason); }

  // The first message holding `fragment` from position `from` on, if any.
  std::optional<std::string> Find(std::string_view fragment, std::size_t from = 0) const {
    for (std::size_t i = from; i < messages.size(); ++i) {
      if (messages[i].find(fragment) != std::string::npos) return messages[i];
    }
    return std::nullopt;
  }

  int pagesLoaded = 0;
  int ticks = 0;
  std::vector<std::string> messages;
  std::vector<bool> visibility;  // the helper's reports: false hidden, true shown
  std::vector<std::string> failures;
  std::function<void()> onTick;
};

// A test suite on a private X server: the server starts before the suite's first test, with
// DISPLAY pointing at it, and ends after its last. This process also becomes the reaper of its
// orphaned descendants, so that processes which lose their parent stay in Descendants().
class XServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    sXvfb = new Xvfb;
    if (sXvfb->Start(sXvfbError)) setenv("DISPLAY", sXvfb->Display().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete sXvfb;
    sXvfb = nullptr;
  }

  static bool XServerRunning() { return sXvfb != nullptr && sXvfb->Pid() > 0; }

  // Once the helper has gone, its web engine's processes must follow: waits for them on `loop`
  // and fails the test with those that stay. Only the X server may remain.
  static void ExpectNoProcessLeft(PollRunLoop& loop) {
    const std::set<pid_t> xserver = {sXvfb->Pid()};
    loop.RunUntil([&] { return Descendants(xserver).empty(); }, kPatience);
    EXPECT_TRUE(Descendants(xserver).empty()) << "left behind: " << Names(Descendants(xserver));
  }

  static inline Xvfb* sXvfb = nullptr;
  static inline std::string sXvfbError;
};

}  // namespace tc::webview::testing
