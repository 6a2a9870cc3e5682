// The driver against stand-in helpers (small shell programs on the helper's socket): what it
// sends, how it batches, what it makes of a helper that talks garbage, fails or dies, and what
// the helper inherits. No X server or web engine is needed; see web_view_x11_test.cpp for those.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/webview/frame_protocol.h"
#include "platform/webview/helper_process.h"
#include "platform/webview/web_view_driver.h"
#include "tests/webview/test_support.h"

namespace tc::webview {
namespace {

using testing::PollRunLoop;
using testing::RecordingClient;
using testing::TempDir;
using namespace std::chrono_literals;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Reaped(pid_t pid) {
  // Neither running nor a zombie of ours: waitpid finds no such child.
  return waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

TEST(WebViewDriver, MissingHelperFailsOpenWithAClearMessage) {
  PollRunLoop loop;
  RecordingClient client;
  WebViewDriver driver(loop, client, {.helperPath = "/nonexistent/tc-webview-helper"});
  EXPECT_FALSE(driver.Open(0x400001, 1080, 720));
  EXPECT_NE(driver.LastError().find("/nonexistent/tc-webview-helper"), std::string::npos) << driver.LastError();
  EXPECT_FALSE(driver.IsOpen());
  EXPECT_EQ(loop.WatchedFds(), 0u);
  EXPECT_EQ(loop.Timers(), 0u);
  // The plug-in's calls to a web view that never started are dropped, not crashes.
  driver.LoadHTML("<p>");
  driver.EvaluateJavaScript("SPVFD(0, 0.5)");
  driver.Resize(10, 10);
  driver.Close();
}

TEST(WebViewDriver, HelperPathBesideModuleNamesTheHelperInTheModulesFolder) {
  // In a test program the "module" is the program itself.
  const std::string path = HelperPathBesideModule();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(path, std::filesystem::path(self).parent_path().string() + "/tc-webview-helper");
}

// What the driver writes, as a helper that records its socket sees it.
TEST(WebViewDriver, SendsPageScriptsInBatchesSizesAndQuit) {
  TempDir dir;
  const std::string record = dir.Path() + "/received";
  const std::string helper = dir.Program("recorder", "exec cat <&3 > '" + record + "'");
  PollRunLoop loop;
  RecordingClient client;
  WebViewDriver driver(loop, client, {.helperPath = helper, .tickPeriodMs = 20});
  ASSERT_TRUE(driver.Open(0x400001, 1080, 720));

  driver.EvaluateJavaScript("dropped()");  // batched for a page that the next load replaces
  driver.LoadHTML("<p>page</p>");
  driver.EvaluateJavaScript("SPVFD(0, 0.500000)");
  driver.EvaluateJavaScript("SPVFD(1, 1.000000)");
  const std::string longScript = "big('" + std::string(WebViewDriver::kBatchableScriptBytes, 'x') + "')";
  driver.EvaluateJavaScript(longScript);  // sends the batch first, then goes alone
  driver.EvaluateJavaScript("SPVFD(2, 0.250000)");
  driver.Resize(700, 466);                               // not batched: goes at once
  loop.RunUntil([&] { return client.ticks >= 1; }, 2s);  // the tick sends the open batch
  driver.Close();
  EXPECT_EQ(driver.HelperEnding(), "exited with status 0");  // quit, not killed
  EXPECT_EQ(loop.WatchedFds(), 0u);
  EXPECT_EQ(loop.Timers(), 0u);

  const std::string bytes = ReadFile(record);
  FrameReader reader(FrameDirection::kToHelper);
  reader.Append(bytes.data(), bytes.size());
  std::vector<Frame> frames;
  Frame frame;
  while (reader.Next(frame) == FrameReader::Result::kFrame) frames.push_back(frame);
  ASSERT_EQ(frames.size(), 6u);
  EXPECT_EQ(frames[0].type, FrameType::kLoadHtml);
  EXPECT_EQ(frames[0].payload, "<p>page</p>");
  EXPECT_EQ(frames[1].type, FrameType::kEvaluateScript);
  EXPECT_EQ(frames[1].payload, "SPVFD(0, 0.500000);\nSPVFD(1, 1.000000)");
  EXPECT_EQ(frames[2].payload, longScript);
  EXPECT_EQ(frames[3].type, FrameType::kResize);
  int width = 0;
  int height = 0;
  ASSERT_TRUE(DecodeSize(frames[3].payload, width, height));
  EXPECT_EQ(width, 700);
  EXPECT_EQ(height, 466);
  EXPECT_EQ(frames[4].payload, "SPVFD(2, 0.250000)");
  EXPECT_EQ(frames[5].type, FrameType::kQuit);
  EXPECT_EQ(reader.BufferedBytes(), 0u);
}

// Each row: a helper that misbehaves, and what the report must say.
struct MisbehavingHelper {
  const char* what;
  const char* body;
  const char* reported;
};

TEST(WebViewDriver, HelperThatTalksGarbageFailsOrDiesIsReportedAndReaped) {
  const std::vector<MisbehavingHelper> cases = {
      {"text that is no frame", "printf 'garbage, not a frame' >&3; exec sleep 30", "malformed frame"},
      {"a frame of 4 GiB", "printf 'g\\000\\000\\000\\377\\377\\377\\377' >&3; exec sleep 30", "over the limit"},
      {"a window id of 2 bytes", "printf 'e\\000\\000\\000\\002\\000\\000\\000ab' >&3; exec sleep 30",
       "malformed frame"},
      {"a frame the module sends", "printf '\\001\\000\\000\\000\\000\\000\\000\\000' >&3; exec sleep 30",
       "unexpected frame type 1"},
      {"its own failure, then exit", "printf 'i\\000\\000\\000\\022\\000\\000\\000no display here :9' >&3; exit 2",
       "no display here :9 (the helper exited with status 2)"},
      {"a crash", "kill -SEGV $$", "killed by signal 11"},
      {"a missing library", "exit 127", "WebKitGTK"},
      {"half a frame, then exit", "printf 'g\\000\\000\\000\\100\\000\\000\\000{\"msg\"' >&3; exit 0",
       "exited with status 0"},
  };
  TempDir dir;
  int index = 0;
  for (const MisbehavingHelper& row : cases) {
    SCOPED_TRACE(row.what);
    PollRunLoop loop;
    RecordingClient client;
    const std::string helper = dir.Program("helper" + std::to_string(index++), row.body);
    WebViewDriver driver(loop, client, {.helperPath = helper, .tickPeriodMs = 20, .quitGraceMs = 3000});
    ASSERT_TRUE(driver.Open(0x400001, 100, 100));
    const pid_t pid = driver.HelperPid();
    driver.LoadHTML("<p>");
    ASSERT_TRUE(loop.RunUntil([&] { return !client.failures.empty(); }, 10s));
    EXPECT_NE(client.failures[0].find(row.reported), std::string::npos) << client.failures[0];
    EXPECT_EQ(client.pagesLoaded, 0);
    EXPECT_TRUE(client.messages.empty());
    EXPECT_TRUE(Reaped(pid));
    EXPECT_FALSE(driver.HelperRunning());
    EXPECT_EQ(loop.WatchedFds(), 0u);
    // The editor is still open: the tick goes on until the host closes it.
    const int ticks = client.ticks;
    loop.RunUntil([&] { return client.ticks > ticks; }, 2s);
    EXPECT_GT(client.ticks, ticks);
    EXPECT_TRUE(driver.IsOpen());
    driver.EvaluateJavaScript("dropped()");
    driver.Close();
    EXPECT_EQ(loop.Timers(), 0u);
  }
}

// The helper's reports of its view hidden (106) and shown again (107) reach the client in order.
TEST(WebViewDriver, ViewHiddenAndShownReachTheClient) {
  TempDir dir;
  const std::string helper =
      dir.Program("visibility",
                  "printf 'j\\000\\000\\000\\000\\000\\000\\000k\\000\\000\\000\\000\\000\\000\\000"
                  "j\\000\\000\\000\\000\\000\\000\\000' >&3; exec cat <&3 >/dev/null");
  PollRunLoop loop;
  RecordingClient client;
  WebViewDriver driver(loop, client, {.helperPath = helper});
  ASSERT_TRUE(driver.Open(0x400001, 100, 100));
  EXPECT_TRUE(loop.RunUntil([&] { return client.visibility.size() == 3; }, 10s));
  EXPECT_EQ(client.visibility, (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(client.failures.empty());
  driver.Close();
}

// A helper that stops reading must not make the host's memory grow with every tick.
TEST(WebViewDriver, HelperThatStopsReadingIsEnded) {
  TempDir dir;
  const std::string helper = dir.Program("deaf", "exec sleep 60");
  PollRunLoop loop;
  RecordingClient client;
  WebViewDriver driver(loop, client, {.helperPath = helper});
  ASSERT_TRUE(driver.Open(0x400001, 100, 100));
  const pid_t pid = driver.HelperPid();
  const std::string script(WebViewDriver::kBatchableScriptBytes + 1, ' ');
  for (std::size_t sent = 0; sent <= 2 * WebViewDriver::kMaxUnreadBytes && driver.HelperRunning();
       sent += script.size()) {
    driver.EvaluateJavaScript(script);
  }
  ASSERT_EQ(client.failures.size(), 1u);
  EXPECT_NE(client.failures[0].find("stopped reading"), std::string::npos) << client.failures[0];
  EXPECT_TRUE(Reaped(pid));
  driver.Close();
}

// Close must not hang on a helper that ignores quit: it waits its grace time and kills it.
TEST(WebViewDriver, CloseKillsAHelperThatDoesNotQuit) {
  TempDir dir;
  const std::string helper = dir.Program("stubborn", "trap '' TERM; exec sleep 60");
  PollRunLoop loop;
  RecordingClient client;
  WebViewDriver driver(loop, client, {.helperPath = helper, .quitGraceMs = 200});
  ASSERT_TRUE(driver.Open(0x400001, 100, 100));
  const pid_t pid = driver.HelperPid();
  const auto start = std::chrono::steady_clock::now();
  driver.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_TRUE(Reaped(pid));
  EXPECT_EQ(driver.HelperEnding(), "was killed by signal 9");
  EXPECT_TRUE(client.failures.empty());  // closing is not a failure
}

TEST(WebViewDriver, HelperGetsOnlyItsSocketAndACleanedEnvironment) {
  TempDir dir;
  const std::string out = dir.Path() + "/seen";
  // ls lists its own descriptors: 0 to 3, plus the one it reads the folder with.
  const std::string helper = dir.Program(
      "inspector", "ls /proc/self/fd > '" + out + ".fd'; env > '" + out + ".env'; echo \"$@\" > '" + out + ".args'");
  const int leaked = fcntl(open("/dev/null", O_RDONLY), F_DUPFD, 57);  // a host's descriptor without close-on-exec
  ASSERT_GE(leaked, 57);
  setenv("LD_LIBRARY_PATH", "/opt/host/lib", 1);
  setenv("GDK_PIXBUF_MODULE_FILE", "/opt/host/loaders.cache", 1);
  setenv("GDK_BACKEND", "wayland", 1);
  setenv("DISPLAY", ":77", 1);
  setenv("LC_NUMERIC", "de_DE.UTF-8", 1);

  PollRunLoop loop;
  RecordingClient client;
  WebViewDriver driver(loop, client, {.helperPath = helper});
  ASSERT_TRUE(driver.Open(0x1e00004, 640, 480, 0x212529));
  loop.RunUntil([&] { return !client.failures.empty(); }, 5s);  // it ends at once
  driver.Close();
  close(leaked);

  std::vector<std::string> fds;
  std::ifstream fdList(out + ".fd");
  for (std::string line; std::getline(fdList, line);) fds.push_back(line);
  EXPECT_NE(std::find(fds.begin(), fds.end(), "3"), fds.end());
  EXPECT_EQ(std::find(fds.begin(), fds.end(), std::to_string(leaked)), fds.end());
  EXPECT_LE(fds.size(), 5u);

  const std::string env = ReadFile(out + ".env");
  EXPECT_NE(env.find("DISPLAY=:77\n"), std::string::npos);
  EXPECT_NE(env.find("GDK_BACKEND=x11\n"), std::string::npos);
  EXPECT_NE(env.find("LC_NUMERIC=de_DE.UTF-8\n"), std::string::npos);
  EXPECT_EQ(env.find("wayland"), std::string::npos);
  EXPECT_EQ(env.find("LD_LIBRARY_PATH"), std::string::npos);
  EXPECT_EQ(env.find("GDK_PIXBUF_MODULE_FILE"), std::string::npos);
  EXPECT_EQ(ReadFile(out + ".args"), "--parent 0x1e00004 --width 640 --height 480 --background 212529\n");
  unsetenv("LD_LIBRARY_PATH");
  unsetenv("GDK_PIXBUF_MODULE_FILE");
  unsetenv("GDK_BACKEND");
  unsetenv("LC_NUMERIC");
}

}  // namespace
}  // namespace tc::webview
