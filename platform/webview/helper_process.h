#pragma once
// Starting and ending the web-view helper program (tc-webview-helper).

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tc::webview {

inline constexpr const char* kHelperProgramName = "tc-webview-helper";
// The descriptor on which the helper finds its end of the socket.
inline constexpr int kHelperSocketFd = 3;

// The helper beside the module that contains this code (found with dladdr): in a bundle,
// Contents/x86_64-linux/tc-webview-helper next to the plug-in's .so.
std::string HelperPathBesideModule();

// The environment the helper runs with: only what a GTK program needs to reach the display and
// the user's locale and fonts, taken from `environment` (NAME=value entries), plus
// GDK_BACKEND=x11. Everything a host sets for its own libraries (LD_LIBRARY_PATH, LD_PRELOAD,
// GTK_PATH, GDK_PIXBUF_MODULE_FILE, GTK2_RC_FILES, ...) stays behind.
std::vector<std::string> HelperEnvironment(const char* const* environment);

struct HelperProcess {
  pid_t pid = -1;
  int socket = -1;  // the module's end: non-blocking, close-on-exec
};

// Starts `program` with `arguments` (not counting the program's name) in a process group of its
// own, with the other end of a new socket pair on kHelperSocketFd, /dev/null as its input, the
// host's output and error streams, every other descriptor closed, default signal handling and the
// cleaned environment. Returns at once. False with `error` set when it could not be started.
bool StartHelper(const std::string& program, const std::vector<std::string>& arguments, HelperProcess& process,
                 std::string& error);

// Waits up to `graceMs` for the helper to end by itself, then kills its process group; reaps it
// either way (no zombie is left). Returns how it ended, in words ("exited with status 2",
// "killed by signal 9"). A pid that is no child of ours ends at once.
std::string ReapHelper(pid_t pid, int graceMs);

}  // namespace tc::webview
