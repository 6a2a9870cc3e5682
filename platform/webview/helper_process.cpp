/*
 * Starts the web-view helper program as a child in its own process group and later waits for it or
 * kills it. StartHelper checks the program and makes a socket pair, then spawns the helper with
 * the child's end on kHelperSocketFd and an environment filtered by HelperEnvironment and Kept.
 * The module keeps the other, non-blocking end in HelperProcess. ReapHelper takes that pid:
 * WaitFor polls it, Describe words the exit status, and the whole group is killed if the grace
 * period runs out.
 */
#include "platform/webview/helper_process.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

extern char** environ;

namespace tc::webview {
namespace {

// Names passed to the helper unchanged; any name starting with one of kKeptPrefixes too.
constexpr std::string_view kKeptNames[] = {
    "DISPLAY",
    "XAUTHORITY",
    "HOME",
    "USER",
    "LOGNAME",
    "PATH",
    "TMPDIR",
    "LANG",
    "LANGUAGE",
    "TZ",
    "XDG_RUNTIME_DIR",
    "XDG_DATA_DIRS",
    "XDG_CONFIG_DIRS",
    "XDG_DATA_HOME",
    "XDG_CONFIG_HOME",
    "XDG_CACHE_HOME",
    "DBUS_SESSION_BUS_ADDRESS",
    "GDK_SCALE",
    "GDK_DPI_SCALE",
    "GTK_THEME",
    "NO_AT_BRIDGE",
    "FONTCONFIG_FILE",
    "FONTCONFIG_PATH",
    "LIBGL_ALWAYS_SOFTWARE",
    "TC_WEBVIEW_DEBUG",
    "GTK_IM_MODULE",
    "XMODIFIERS",
    "XCURSOR_THEME",
    "XCURSOR_SIZE",
};
// The locale categories, and the web engine's own switches (for diagnosing a machine's graphics).
constexpr std::string_view kKeptPrefixes[] = {"LC_", "WEBKIT_"};

// Exact names are checked first, then prefixes: "LC_ALL" passes by its prefix, while "LCX" passes
// neither test.
bool Kept(std::string_view name) {
  for (const std::string_view kept : kKeptNames) {
    if (name == kept) return true;
  }
  for (const std::string_view prefix : kKeptPrefixes) {
    if (name.starts_with(prefix)) return true;
  }
  return false;
}

std::string Describe(int status) {
  // Status 127 is tested before the generic exit case so that it gets the longer message.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    // The dynamic loader's status when a library is missing (the loader names it on stderr).
    return "exited with status 127: a library it needs, such as WebKitGTK 4.1 (libwebkit2gtk-4.1), is missing";
  }
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
  return "ended";
}

// Whether `pid` ended within `timeoutMs`; its status is then in `status` (or -1 when it was
// reaped by someone else).
bool WaitFor(pid_t pid, int timeoutMs, int& status) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
#ifdef SYS_pidfd_open
  // A pidfd becomes readable when the process ends, so poll can sleep until then; without one, the
  // loop wakes every 2 ms.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  const int pidfd = -1;
#endif
  for (;;) {
    // WNOHANG returns 0 while the child still runs, and the loop then goes on to wait.
    const pid_t result = waitpid(pid, &status, WNOHANG);
    if (result == pid) break;
    if (result < 0 && errno != EINTR) {
      status = -1;  // not our child (a host that reaps every child, or SIGCHLD ignored)
      break;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      if (pidfd >= 0) close(pidfd);
      return false;
    }
    if (pidfd >= 0) {
      pollfd watch{pidfd, POLLIN, 0};
      // The result of poll is not checked, because the next waitpid call decides whether the child
      // ended, whether poll was woken or timed out.
      poll(&watch, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long>(left.count(), 2)));
    }
  }
  if (pidfd >= 0) close(pidfd);
  return true;
}

}  // namespace

std::string HelperPathBesideModule() {
  Dl_info info{};
  // dladdr is given this function's own address, so it names the shared object holding this code
  // rather than the host executable.
  if (dladdr(reinterpret_cast<void*>(&HelperPathBesideModule), &info) == 0 || info.dli_fname == nullptr) return {};
  std::string path = info.dli_fname;
  const std::size_t slash = path.rfind('/');
  // For example, "/p/Contents/x86_64-linux/plug.so" keeps "/p/Contents/x86_64-linux/", and the
  // helper's name is then added. A name with no slash gives the bare program name.
  path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  return path + kHelperProgramName;
}

std::vector<std::string> HelperEnvironment(const char* const* environment) {
  std::vector<std::string> result;
  // A null environment gives only "GDK_BACKEND=x11".
  for (const char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::size_t equals = text.find('=');
    // Entries with no '=' or with an empty name, such as "=x", are skipped.
    if (equals == std::string_view::npos || equals == 0) continue;
    const std::string_view name = text.substr(0, equals);
    // The host's own value, such as "GDK_BACKEND=wayland", is dropped, so the x11 entry added
    // below is the only one.
    if (name == "GDK_BACKEND") continue;
    if (Kept(name)) result.emplace_back(text);
  }
  result.emplace_back("GDK_BACKEND=x11");
  return result;
}

bool StartHelper(const std::string& program, const std::vector<std::string>& arguments, HelperProcess& process,
                 std::string& error) {
  if (access(program.c_str(), X_OK) != 0) {
    error = "the editor's helper program " + program + " is missing or not executable (" + std::strerror(errno) + ")";
    return false;
  }
  int sockets[2];
  // SOCK_CLOEXEC keeps both ends out of any other program the host runs; the helper's copy is made
  // by dup2, which clears the flag.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    error = std::string("cannot make a socket for the editor: ") + std::strerror(errno);
    return false;
  }
  // The child's end moves to kHelperSocketFd. Keep it above that number first, so that dup2 never
  // meets itself and the close-on-exec flag is cleared on the copy.
  int childEnd = sockets[1];
  // Moving the end above 3 also keeps it off descriptor 0, which the /dev/null open below replaces
  // before the dup2 runs.
  if (childEnd <= kHelperSocketFd) {
    childEnd = fcntl(sockets[1], F_DUPFD_CLOEXEC, kHelperSocketFd + 1);
    close(sockets[1]);
    if (childEnd < 0) {
      close(sockets[0]);
      error = std::string("cannot make a socket for the editor: ") + std::strerror(errno);
      return false;
    }
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, childEnd, kHelperSocketFd);
  // The file actions run in order, so this also closes childEnd's own number in the child. Only 0,
  // 1, 2 and kHelperSocketFd remain.
  posix_spawn_file_actions_addclosefrom_np(&actions, kHelperSocketFd + 1);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t noSignals;
  sigemptyset(&noSignals);
  sigset_t allSignals;
  sigfillset(&allSignals);
  posix_spawnattr_setsigmask(&attributes, &noSignals);
  posix_spawnattr_setsigdefault(&attributes, &allSignals);
  // Process group 0 means a new group whose id is the helper's pid, and ReapHelper's kill(-pid)
  // depends on that.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(
      &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_USEVFORK);

  std::vector<std::string> argumentStrings;
  argumentStrings.push_back(program);
  argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The strings stay alive until posix_spawn returns, and data() gives the non-const char* that
  // argv needs.
  for (std::string& argument : argumentStrings) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> environmentStrings = HelperEnvironment(environ);
  std::vector<char*> envp;
  for (std::string& entry : environmentStrings) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int result = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent's copy of the child's end is closed in every case, so once the helper ends, the
  // module's end reads end-of-file.
  close(childEnd);
  // posix_spawn returns the error number itself rather than setting errno, so it is passed to
  // strerror directly.
  if (result != 0) {
    close(sockets[0]);
    error = "cannot start the editor's helper program " + program + ": " + std::strerror(result);
    return false;
  }
  fcntl(sockets[0], F_SETFL, fcntl(sockets[0], F_GETFL) | O_NONBLOCK);
  process.pid = pid;
  process.socket = sockets[0];
  return true;
}

std::string ReapHelper(pid_t pid, int graceMs) {
  // The check also keeps kill(-pid) below from signalling the caller's own process group when pid
  // is 0.
  if (pid <= 0) return "was not running";
  int status = 0;
  // A status of -1 means another part of the process reaped the child, so its status is unknown.
  if (WaitFor(pid, graceMs, status)) return status == -1 ? "ended" : Describe(status);
  // It did not end in time: end it, and whatever of its process group is still there.
  kill(-pid, SIGKILL);
  // The pid is also killed on its own in case the helper has left its group.
  kill(pid, SIGKILL);
  if (!WaitFor(pid, 5000, status)) return "could not be ended";
  return status == -1 ? "was killed" : Describe(status);
}

}  // namespace tc::webview
