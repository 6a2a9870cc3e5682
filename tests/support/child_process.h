#pragma once
// Runs part of a test in a child process (Linux): a hang is stopped by an alarm there (a guard
// against hanging the suite, not a timing test), the child's peak resident memory is measured on
// its own, and the child may give up root's rights first. The tests run as root, to whom every
// file is readable and writable: what a permission means to an ordinary user is tested in a child
// that has become the user "nobody".

#include <grp.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <string>

namespace tc::testsupport {

// The user and group "nobody" of Debian, which the permission cases run as.
inline constexpr uid_t kNobodyUid = 65534;
inline constexpr gid_t kNobodyGid = 65534;
// How long a child may take before it counts as hanging: far beyond anything a case needs.
inline constexpr unsigned kHangGuardSeconds = 60;

inline long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

struct ChildOutcome {
  std::string failure;  // empty when the child ran to its end and found nothing wrong
  long addedResidentKb = 0;
};

// Runs `body` in a child process, whose result is the text of what went wrong (empty: nothing).
// `ordinaryUser`: the child drops root's supplementary groups and becomes "nobody" (group and user)
// before `body` runs.
inline ChildOutcome RunInChild(const std::function<std::string()>& body, bool ordinaryUser = false) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return {"pipe failed"};
  const long inherited = ResidentKb();
  const pid_t child = ::fork();
  if (child < 0) return {"fork failed"};
  if (child == 0) {
    ::close(pipeEnds[0]);
    ::alarm(kHangGuardSeconds);
    std::string failure;
    if (ordinaryUser && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyGid) != 0 || ::setuid(kNobodyUid) != 0)) {
      failure = "cannot become nobody";
    } else {
      failure = body();
    }
    if (::write(pipeEnds[1], failure.data(), failure.size()) < 0) ::_exit(2);
    ::_exit(failure.empty() ? 0 : 1);  // no exit handlers: the parent's objects are not the child's
  }
  ::close(pipeEnds[1]);
  std::string message;
  char buffer[512];
  ssize_t got = 0;
  while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) message.append(buffer, static_cast<std::size_t>(got));
  ::close(pipeEnds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  ChildOutcome outcome;
  outcome.addedResidentKb = usage.ru_maxrss - inherited;
  if (WIFSIGNALED(status)) {
    outcome.failure = WTERMSIG(status) == SIGALRM ? "hung (stopped by the guard)"
                                                  : "killed by signal " + std::to_string(WTERMSIG(status));
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    outcome.failure = message.empty() ? "exit status " + std::to_string(WEXITSTATUS(status)) : message;
  }
  return outcome;
}

}  // namespace tc::testsupport
