#include "tools/offline_host/output_file.h"

#include <csignal>
#include <cstring>
#include <system_error>

#include "tools/offline_host/audio_file.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace tc::offline {
namespace {

std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

#ifndef _WIN32
// The temporary files the signal handler removes: a fixed table, as a handler may only call
// functions that are safe in it (unlink, signal, raise) and touch no allocation.
constexpr int kSignalSlots = 4;
constexpr std::size_t kMaxPathBytes = 4096;
char gPendingPaths[kSignalSlots][kMaxPathBytes];
volatile std::sig_atomic_t gPendingUsed[kSignalSlots];
sigset_t gMaskBeforeHold;

extern "C" void removePendingAndStop(int signalNumber) {
  for (int slot = 0; slot < kSignalSlots; ++slot) {
    if (gPendingUsed[slot] != 0) {
      ::unlink(gPendingPaths[slot]);
    }
  }
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

// SIGINT and SIGTERM wait while a temporary file is made and entered in the table, so that no
// moment leaves one behind; the handler is installed the first time.
void holdStopSignals() {
  static bool installed = false;
  if (!installed) {
    installed = true;
    struct sigaction action {};
    action.sa_handler = removePendingAndStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
  }
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigprocmask(SIG_BLOCK, &stops, &gMaskBeforeHold);
}

void releaseStopSignals() { sigprocmask(SIG_SETMASK, &gMaskBeforeHold, nullptr); }

int registerPending(const std::string& path) {
  if (path.empty() || path.size() >= kMaxPathBytes) return -1;
  for (int slot = 0; slot < kSignalSlots; ++slot) {
    if (gPendingUsed[slot] == 0) {
      std::memcpy(gPendingPaths[slot], path.c_str(), path.size() + 1);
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
void holdStopSignals() {}
void releaseStopSignals() {}
int registerPending(const std::string&) { return -1; }
void unregisterPending(int) {}
#endif

}  // namespace

OutputFile::OutputFile(const std::filesystem::path& target, std::string what)
    : mTarget(target), mWhat(std::move(what)), mWriter((holdStopSignals(), utf8(target))) {
  mSignalSlot = registerPending(mWriter.TemporaryPath());
  releaseStopSignals();
  if (!mWriter.IsOpen()) {
    throw AudioFileError("cannot write the " + mWhat + " " + mTarget.string() + ": " + mWriter.Failure());
  }
  std::error_code error;
  mReplacesExisting = std::filesystem::exists(target, error);
}

OutputFile::~OutputFile() {
  mWriter.Abort();
  unregisterPending(mSignalSlot);
}

bool OutputFile::write(std::span<const std::uint8_t> bytes) {
  if (!mWriter.WriteAt(static_cast<std::uint64_t>(mPosition), bytes)) return false;
  mPosition += static_cast<std::int64_t>(bytes.size());
  mSize = std::max(mSize, mPosition);
  return true;
}

bool OutputFile::seek(std::int64_t offset, int whence) {
  const std::int64_t base = whence == SEEK_CUR ? mPosition : whence == SEEK_END ? mSize : 0;
  if (base + offset < 0) return false;
  mPosition = base + offset;
  return true;
}

void OutputFile::commit() {
  const bool committed = mWriter.Commit();
  unregisterPending(mSignalSlot);
  mSignalSlot = -1;
  if (!committed) {
    throw AudioFileError("cannot write the " + mWhat + " " + mTarget.string() + ": " + mWriter.Failure());
  }
}

}  // namespace tc::offline
