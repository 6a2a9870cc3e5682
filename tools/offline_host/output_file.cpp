#include "tools/offline_host/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>

#include "tools/offline_host/audio_file.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tc::offline {
namespace fs = std::filesystem;
namespace {

// Links followed at most, as the system's own limit for a path (Linux: 40).
constexpr int kMaxLinkHops = 40;
// Unique names tried before the folder counts as unusable.
constexpr int kMaxNameAttempts = 100;

#ifndef _WIN32
// The temporary files the signal handler removes: a fixed table, as a handler may only call
// functions that are safe in it (unlink, signal, raise) and touch no allocation.
constexpr int kSignalSlots = 4;
constexpr std::size_t kMaxPathBytes = 4096;
char gPendingPaths[kSignalSlots][kMaxPathBytes];
volatile std::sig_atomic_t gPendingUsed[kSignalSlots];

extern "C" void removePendingAndStop(int signalNumber) {
  for (int slot = 0; slot < kSignalSlots; ++slot) {
    if (gPendingUsed[slot] != 0) {
      ::unlink(gPendingPaths[slot]);
    }
  }
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

void installSignalHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = removePendingAndStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGXFSZ, SIG_IGN);
}

int registerPending(const fs::path& path) {
  installSignalHandlers();
  const std::string& text = path.native();
  if (text.size() >= kMaxPathBytes) return -1;
  for (int slot = 0; slot < kSignalSlots; ++slot) {
    if (gPendingUsed[slot] == 0) {
      std::memcpy(gPendingPaths[slot], text.c_str(), text.size() + 1);
      gPendingUsed[slot] = 1;
      return slot;
    }
  }
  return -1;
}

void unregisterPending(int slot) {
  if (slot >= 0) gPendingUsed[slot] = 0;
}
#else
// Windows: the temporary file of a stopped render stays (a console's Ctrl+C handler runs on a
// thread of its own while the file is open, which Windows does not let it remove).
void unregisterPending(int) {}
#endif

std::string systemText(int error) { return std::generic_category().message(error); }

// Where `path` ends up when it is a symbolic link (or a chain of them): the file it points to,
// which need not exist yet.
fs::path followLinks(const fs::path& path) {
  fs::path current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(current, error))) {
      return current;
    }
    const fs::path next = fs::read_symlink(current, error);
    if (error) {
      return current;
    }
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return current;  // a loop: opening it fails below with the system's reason
}

bool userMayWrite(const fs::path& path) {
#ifdef _WIN32
  std::error_code error;
  return (fs::status(path, error).permissions() & fs::perms::owner_write) != fs::perms::none;
#else
  return ::access(path.c_str(), W_OK) == 0;
#endif
}

// Why the file at `path` (where the target's links lead) may not be replaced; empty when it may.
// `existed`: whether a file stood there when the output was begun.
std::string refusal(const fs::path& target, const fs::path& path, bool existed) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (fs::is_symlink(status)) {
    return "too many symbolic links";
  }
  if (!fs::exists(status)) {
    // A link to nothing: where it points may be a drive that is not there; nothing is made.
    return path != target && !existed ? "it is a symbolic link to " + path.string() + ", which does not exist" : "";
  }
  if (!fs::is_regular_file(status)) {
    return fs::is_directory(status) ? "it is a folder" : "it is no regular file";
  }
  return userMayWrite(path) ? "" : "it is read-only (the file is left as it is)";
}

}  // namespace

OutputFile::OutputFile(const fs::path& target, std::string what) : mTarget(target), mWhat(std::move(what)) {
  const std::string where = "cannot write the " + mWhat + " " + mTarget.string() + ": ";
  mFinal = followLinks(mTarget);
  std::error_code error;
  mReplacesExisting = fs::exists(fs::symlink_status(mFinal, error));
  if (const std::string reason = refusal(mTarget, mFinal, false); !reason.empty()) {
    throw AudioFileError(where + reason);
  }
  fs::path folder = mFinal.parent_path();
  if (folder.empty()) folder = ".";
  if (!fs::is_directory(folder, error)) {
    throw AudioFileError(where + "the folder " + folder.string() +
                         (fs::exists(folder, error) ? " is no folder" : " does not exist"));
  }

  const std::string stem = "." + mFinal.filename().string() + ".";
  for (int attempt = 0; attempt < kMaxNameAttempts && mStream == nullptr; ++attempt) {
#ifdef _WIN32
    mTemporary = folder / (stem + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt) + ".tmp");
    // Created here or refused (O_EXCL), as on Linux; every C runtime of Windows knows these flags.
    const int fd = _wopen(mTemporary.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
      if (errno != EEXIST) break;
      continue;
    }
    mStream = _wfdopen(fd, L"w+b");
    if (mStream == nullptr) {
      const int error = errno;
      _close(fd);
      _wunlink(mTemporary.c_str());
      errno = error;
      break;
    }
#else
    mTemporary = folder / (stem + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp");
    // Known to the signal handler before it exists, so that no moment leaves it behind.
    mSignalSlot = registerPending(mTemporary);
    // The permissions of the file it replaces, else the usual ones under the creation mask.
    const int fd = ::open(mTemporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      const int error = errno;
      unregisterPending(mSignalSlot);
      mSignalSlot = -1;
      errno = error;
      if (errno != EEXIST) break;
      continue;
    }
    // The permission bits, owner and group of the file it replaces where the process may set
    // them (not set-user-ID or set-group-ID: new content does not inherit them).
    struct stat existing {};
    if (mReplacesExisting && ::stat(mFinal.c_str(), &existing) == 0) {
      if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        // An ordinary user keeps the file as its own.
      }
      ::fchmod(fd, existing.st_mode & 01777);
    }
    mStream = ::fdopen(fd, "w+b");
    if (mStream == nullptr) {
      const int error = errno;
      ::close(fd);
      ::unlink(mTemporary.c_str());
      unregisterPending(mSignalSlot);
      mSignalSlot = -1;
      errno = error;
      break;
    }
#endif
  }
  if (mStream == nullptr) {
    throw AudioFileError(where + "no file can be made in its folder " + folder.string() + " (" + systemText(errno) +
                         ")");
  }
}

OutputFile::~OutputFile() {
  if (mStream != nullptr) {
    std::fclose(mStream);
  }
  if (!mCommitted) {
    std::error_code error;
    fs::remove(mTemporary, error);
  }
  unregisterPending(mSignalSlot);
}

void OutputFile::fail() {
  if (mError.empty()) {
    mError = errno != 0 ? systemText(errno) : "an error of the system's file calls";
  }
}

bool OutputFile::write(const void* bytes, std::size_t count) {
  errno = 0;
  if (std::fwrite(bytes, 1, count, mStream) != count) {
    fail();
    return false;
  }
  return true;
}

std::int64_t OutputFile::read(void* bytes, std::size_t count) {
  errno = 0;
  const std::size_t got = std::fread(bytes, 1, count, mStream);
  if (got < count && std::ferror(mStream)) {
    fail();
    return -1;
  }
  return static_cast<std::int64_t>(got);
}

bool OutputFile::seek(std::int64_t offset, int whence) {
  errno = 0;
#ifdef _WIN32
  const int result = _fseeki64(mStream, offset, whence);
#else
  const int result = ::fseeko(mStream, static_cast<off_t>(offset), whence);
#endif
  if (result != 0) {
    fail();
    return false;
  }
  return true;
}

std::int64_t OutputFile::tell() {
#ifdef _WIN32
  const std::int64_t position = _ftelli64(mStream);
#else
  const std::int64_t position = ::ftello(mStream);
#endif
  if (position < 0) fail();
  return position;
}

std::int64_t OutputFile::size() {
  const std::int64_t position = tell();
  if (position < 0 || !seek(0, SEEK_END)) return -1;
  const std::int64_t end = tell();
  return seek(position, SEEK_SET) ? end : -1;
}

void OutputFile::commit() {
  const std::string where = "cannot write the " + mWhat + " " + mTarget.string() + ": ";
  errno = 0;
  bool flushed = std::fflush(mStream) == 0;
#ifdef _WIN32
  flushed = flushed && _commit(_fileno(mStream)) == 0;
#else
  flushed = flushed && ::fsync(::fileno(mStream)) == 0;
#endif
  if (!flushed) fail();
  const int closed = std::fclose(mStream);
  mStream = nullptr;
  if (closed != 0) fail();
  if (!mError.empty()) {
    throw AudioFileError(where + mError);
  }
  // Checked again: the target may have changed during a long render.
  if (const std::string reason = refusal(mTarget, mFinal, mReplacesExisting); !reason.empty()) {
    throw AudioFileError(where + reason);
  }
#ifdef _WIN32
  if (MoveFileExW(mTemporary.c_str(), mFinal.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    throw AudioFileError(where + "the finished file could not take its place (Windows error " +
                         std::to_string(GetLastError()) + ")");
  }
#else
  if (::rename(mTemporary.c_str(), mFinal.c_str()) != 0) {
    throw AudioFileError(where + "the finished file could not take its place (" + systemText(errno) + ")");
  }
#endif
  mCommitted = true;
  unregisterPending(mSignalSlot);
  mSignalSlot = -1;
}

}  // namespace tc::offline
