#pragma once
// A Linux host's surroundings for the web view, for the tests and the editor's benchmark: a private
// X server (Xvfb), a host window made with plain Xlib as a host makes it, a poll() run loop in
// place of the host's, screenshots, and process listings. No test framework here: see
// test_support.h for what the tests add.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webview/run_loop.h"
#include "tests/support/temp_data_home.h"

extern char** environ;

namespace tc::webview::testing {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------
// A run loop like a host's: descriptors and timers, driven by poll() on the test's thread.

class PollRunLoop final : public RunLoop {
 public:
  bool WatchFd(int fd, Callback onReadable) override {
    mFds[fd] = {++mGeneration, std::move(onReadable)};
    return true;
  }
  void UnwatchFd(int fd) override { mFds.erase(fd); }
  int AddTimer(int periodMs, Callback onTimer) override {
    const int id = ++mNextTimer;
    mTimers[id] = {std::chrono::milliseconds(periodMs), Clock::now() + std::chrono::milliseconds(periodMs),
                   std::move(onTimer)};
    return id;
  }
  void RemoveTimer(int timerId) override { mTimers.erase(timerId); }

  std::size_t WatchedFds() const { return mFds.size(); }
  std::size_t Timers() const { return mTimers.size(); }

  // Runs handlers until `done` holds or `timeout` has passed; returns whether `done` held.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
      if (Clock::now() >= deadline) return false;
      RunOnce(deadline);
    }
    return true;
  }
  void RunFor(std::chrono::milliseconds time) {
    RunUntil([] { return false; }, time);
  }

 private:
  struct Watch {
    std::uint64_t generation;
    Callback callback;
  };
  struct Timer {
    std::chrono::milliseconds period;
    Clock::time_point due;
    Callback callback;
  };

  void RunOnce(Clock::time_point deadline) {
    auto wake = deadline;
    for (const auto& [id, timer] : mTimers) wake = std::min(wake, timer.due);
    std::vector<pollfd> fds;
    for (const auto& [fd, watch] : mFds) fds.push_back({fd, POLLIN, 0});
    const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();
    poll(fds.data(), fds.size(), static_cast<int>(std::max<long>(0, std::min<long>(waitMs, 50))));
    for (const pollfd& entry : fds) {
      if ((entry.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const auto found = mFds.find(entry.fd);
      if (found == mFds.end()) continue;  // unregistered by an earlier handler
      const Callback callback = found->second.callback;
      callback();
    }
    const auto now = Clock::now();
    std::vector<int> due;
    for (const auto& [id, timer] : mTimers) {
      if (timer.due <= now) due.push_back(id);
    }
    for (const int id : due) {
      const auto found = mTimers.find(id);
      if (found == mTimers.end()) continue;
      found->second.due = now + found->second.period;
      const Callback callback = found->second.callback;
      callback();
    }
  }

  std::map<int, Watch> mFds;
  std::map<int, Timer> mTimers;
  std::uint64_t mGeneration = 0;
  int mNextTimer = 0;
};

// ---------------------------------------------------------------------------------------------
// Programs and processes

// A temporary folder, removed with everything in it.
class TempDir {
 public:
  const std::string& Path() const { return mFolder.path(); }

  // Writes an executable shell program; `body` runs with the socket on descriptor 3.
  std::string Program(const std::string& name, const std::string& body) const {
    const std::string path = Path() + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
  }

 private:
  testsupport::TempFolder mFolder{"tc-webview-"};
};

inline std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

struct ProcessInfo {
  pid_t pid = 0;
  pid_t parent = 0;
  char state = '?';
  std::string name;
};

inline std::vector<ProcessInfo> ListProcesses() {
  std::vector<ProcessInfo> result;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return result;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    // Plain read(): a process may vanish between listing and reading (ESRCH).
    const int fd = open(("/proc/" + std::string(entry->d_name) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buffer[1024];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    if (n <= 0) continue;
    const std::string text(buffer, static_cast<std::size_t>(n));
    const std::size_t open = text.find('(');
    const std::size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= text.size()) continue;
    ProcessInfo info;
    info.pid = pid;
    info.name = text.substr(open + 1, close - open - 1);
    info.state = text[close + 2];
    info.parent = static_cast<pid_t>(std::atoi(text.c_str() + close + 4));
    result.push_back(info);
  }
  closedir(proc);
  return result;
}

// The processes below this one (children, their children, ...) except those in `except`.
// Zombies among our own children are reaped on the way, so that only what still runs or waits
// for someone else to reap it is listed.
inline std::vector<ProcessInfo> Descendants(const std::set<pid_t>& except) {
  const pid_t self = getpid();
  std::vector<ProcessInfo> all = ListProcesses();
  std::set<pid_t> below = {self};
  bool grew = true;
  while (grew) {
    grew = false;
    for (const ProcessInfo& info : all) {
      if (below.count(info.parent) != 0 && below.count(info.pid) == 0) {
        below.insert(info.pid);
        grew = true;
      }
    }
  }
  std::vector<ProcessInfo> result;
  for (const ProcessInfo& info : all) {
    if (info.pid == self || below.count(info.pid) == 0 || except.count(info.pid) != 0) continue;
    if (info.state == 'Z' && info.parent == self && waitpid(info.pid, nullptr, WNOHANG) == info.pid) continue;
    result.push_back(info);
  }
  return result;
}

inline std::string Names(const std::vector<ProcessInfo>& processes) {
  std::string text;
  for (const ProcessInfo& info : processes) {
    text +=
        std::to_string(info.pid) + ":" + info.name + "(" + info.state + ",parent " + std::to_string(info.parent) + ") ";
  }
  return text;
}

// Processor time (user and system) that process `pid` has used, in seconds, or its thread `tid`
// when one is given; 0 when it is gone.
inline double ProcessorSeconds(pid_t pid, pid_t tid = 0) {
  const std::string path = "/proc/" + std::to_string(pid) + (tid != 0 ? "/task/" + std::to_string(tid) : "") + "/stat";
  std::ifstream file(path);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0.0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {  // fields 14 and 15: utime and stime
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// ---------------------------------------------------------------------------------------------
// A private X server on a free display number.

class Xvfb {
 public:
  Xvfb() = default;
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  ~Xvfb() { Stop(); }

  // Starts Xvfb and waits for it to take connections; false (with `error`) when it cannot.
  bool Start(std::string& error, int width = 1280, int height = 800) {
    const std::string program = FindProgram("Xvfb");
    if (program.empty()) {
      error = "Xvfb is not installed (Debian package xvfb)";
      return false;
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
      error = "no pipe";
      return false;
    }
    const std::string fdText = std::to_string(pipeFds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> args = {program, "-displayfd", fdText, "-screen", "0",
                                     screen,  "-nolisten",  "tcp",  "-noreset"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    mPid = fork();
    if (mPid == 0) {
      // The server ends with the test, even when the test is killed (a timeout): no stray server
      // keeps a display number.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      close(pipeFds[0]);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(pipeFds[1]);
    if (mPid < 0) {
      close(pipeFds[0]);
      mPid = -1;
      error = "cannot start Xvfb";
      return false;
    }
    std::string number;
    char c = 0;
    pollfd watch{pipeFds[0], POLLIN, 0};
    while (poll(&watch, 1, 10000) > 0 && read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipeFds[0]);
    if (number.empty()) {
      error = "Xvfb did not report a display";
      Stop();
      return false;
    }
    mDisplay = ":" + number;
    return true;
  }

  void Stop() {
    if (mPid <= 0) return;
    kill(mPid, SIGTERM);
    waitpid(mPid, nullptr, 0);
    mPid = -1;
  }

  const std::string& Display() const { return mDisplay; }
  pid_t Pid() const { return mPid; }

 private:
  pid_t mPid = -1;
  std::string mDisplay;
};

// A test suite on a private X server: the server starts before the suite's first test, with
// DISPLAY pointing at it, and ends after its last. This process also becomes the reaper of its
// orphaned descendants, so that processes which lose their parent stay in Descendants().
// ---------------------------------------------------------------------------------------------
// The host's window: a plain Xlib window, as a host that knows nothing of XEmbed makes it.

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool Near(const Rgb& other, int tolerance = 12) const {
    return std::abs(r - other.r) <= tolerance && std::abs(g - other.g) <= tolerance &&
           std::abs(b - other.b) <= tolerance;
  }
};

struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;
  Rgb At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }

  // Writes a PPM and, where ImageMagick is installed, a PNG beside it; returns the PNG's path
  // (or the PPM's).
  std::string Save(const std::string& stem) const {
    std::filesystem::create_directories(std::filesystem::path(stem).parent_path());
    const std::string ppm = stem + ".ppm";
    {
      std::ofstream out(ppm, std::ios::binary);
      out << "P6\n" << width << " " << height << "\n255\n";
      for (const Rgb& p : pixels) {
        const char rgb[3] = {static_cast<char>(p.r), static_cast<char>(p.g), static_cast<char>(p.b)};
        out.write(rgb, 3);
      }
    }
    const std::string convert = FindProgram("convert");
    if (convert.empty()) return ppm;
    const std::string png = stem + ".png";
    const std::string command = convert + " '" + ppm + "' '" + png + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return ppm;
    std::filesystem::remove(ppm);
    return png;
  }
};

class HostWindow {
 public:
  HostWindow(const std::string& display, int x, int y, int width, int height, Rgb background)
      : mDisplay(XOpenDisplay(display.c_str())) {
    if (mDisplay == nullptr) return;
    const unsigned long pixel = (static_cast<unsigned long>(background.r) << 16) |
                                (static_cast<unsigned long>(background.g) << 8) |
                                static_cast<unsigned long>(background.b);
    mWindow = XCreateSimpleWindow(mDisplay, DefaultRootWindow(mDisplay), x, y, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), 0, 0, pixel);
    XMapWindow(mDisplay, mWindow);
    XSync(mDisplay, False);
  }
  ~HostWindow() {
    if (mDisplay == nullptr) return;
    Destroy();
    XCloseDisplay(mDisplay);
  }
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  bool Valid() const { return mDisplay != nullptr && mWindow != 0; }
  std::uint64_t Id() const { return mWindow; }
  ::Display* Connection() const { return mDisplay; }

  void Resize(int width, int height) {
    XResizeWindow(mDisplay, mWindow, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(mDisplay, False);
  }
  void Destroy() {
    if (mWindow == 0) return;
    XDestroyWindow(mDisplay, mWindow);
    XSync(mDisplay, False);
    mWindow = 0;
  }

  // Makes this window the keyboard's focus and has it record the keys pressed in it, as a host
  // that uses the keyboard itself (space starts its transport) does.
  void TakeFocusAndRecordKeys() {
    XSelectInput(mDisplay, mWindow, KeyPressMask);
    XSetInputFocus(mDisplay, mWindow, RevertToParent, CurrentTime);
    XSync(mDisplay, False);
  }
  bool HasFocus() const {
    ::Window focus = 0;
    int revertTo = 0;
    XGetInputFocus(mDisplay, &focus, &revertTo);
    return focus == mWindow;
  }
  // The keys pressed in this window (key names such as "space") since the last call.
  std::vector<std::string> PressedKeys() {
    std::vector<std::string> keys;
    while (XPending(mDisplay) > 0) {
      XEvent event;
      XNextEvent(mDisplay, &event);
      if (event.type != KeyPress) continue;
      const char* name = XKeysymToString(XLookupKeysym(&event.xkey, 0));
      keys.emplace_back(name != nullptr ? name : "?");
    }
    return keys;
  }

  // The size of window `window` (default: this one); 0 x 0 when it does not exist.
  std::pair<int, int> SizeOf(std::uint64_t window = 0) const {
    XWindowAttributes attributes{};
    auto* previous = XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    const Status ok = XGetWindowAttributes(mDisplay, window != 0 ? window : mWindow, &attributes);
    XSync(mDisplay, False);
    XSetErrorHandler(previous);
    if (ok == 0) return {0, 0};
    return {attributes.width, attributes.height};
  }

  // The children of this window, as the X server knows them.
  std::vector<std::uint64_t> Children() const {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<std::uint64_t> result;
    if (XQueryTree(mDisplay, mWindow, &root, &parent, &children, &count) != 0) {
      for (unsigned int i = 0; i < count; ++i) result.push_back(children[i]);
      if (children != nullptr) XFree(children);
    }
    return result;
  }

  Screenshot Capture() const {
    Screenshot shot;
    const ::Window root = DefaultRootWindow(mDisplay);
    XWindowAttributes attributes{};
    XGetWindowAttributes(mDisplay, root, &attributes);
    XImage* image = XGetImage(mDisplay, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return shot;
    shot.width = attributes.width;
    shot.height = attributes.height;
    shot.pixels.resize(static_cast<std::size_t>(shot.width) * shot.height);
    for (int y = 0; y < shot.height; ++y) {
      for (int x = 0; x < shot.width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        shot.pixels[static_cast<std::size_t>(y) * shot.width + x] = {static_cast<int>((pixel >> 16) & 0xFF),
                                                                     static_cast<int>((pixel >> 8) & 0xFF),
                                                                     static_cast<int>(pixel & 0xFF)};
      }
    }
    XDestroyImage(image);
    return shot;
  }

 private:
  ::Display* mDisplay = nullptr;
  ::Window mWindow = 0;
};

// Share of the pixels of the rectangle that are near `colour`.
inline double ShareOf(const Screenshot& shot, int x0, int y0, int x1, int y1, Rgb colour) {
  long hits = 0;
  long total = 0;
  for (int y = std::max(0, y0); y < std::min(shot.height, y1); ++y) {
    for (int x = std::max(0, x0); x < std::min(shot.width, x1); ++x) {
      ++total;
      if (shot.At(x, y).Near(colour)) ++hits;
    }
  }
  return total == 0 ? 0.0 : static_cast<double>(hits) / static_cast<double>(total);
}

}  // namespace tc::webview::testing
