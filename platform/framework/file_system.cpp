// Files and folders by UTF-8 path on Linux: the path's bytes go to the system unchanged. A path
// with a NUL inside is refused, as on Windows: the system would read it as a shorter path.
#include "platform/framework/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace tc::fw {
namespace {

bool Usable(const std::string& path) { return !path.empty() && path.find('\0') == std::string::npos; }

bool Status(const std::string& path, struct stat& status) { return Usable(path) && ::stat(path.c_str(), &status) == 0; }

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : mFd(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return mFd; }
  explicit operator bool() const { return mFd >= 0; }
  // False when the system reports an error on closing (a write that did not reach the disk).
  bool Close() {
    if (mFd < 0) return true;
    const bool closed = ::close(mFd) == 0;
    mFd = -1;
    return closed;
  }

 private:
  int mFd;
};

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

std::filesystem::path PathFromUtf8(const std::string& utf8Path) {
  return Usable(utf8Path) ? std::filesystem::path(utf8Path) : std::filesystem::path();
}

bool ReadRegularFile(const std::string& utf8Path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  if (!Usable(utf8Path)) return false;
  // O_NONBLOCK: opening a pipe for reading would otherwise wait for a writer. It changes nothing
  // for a regular file, whose reads never wait.
  Descriptor file(::open(utf8Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file) return false;
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > maxBytes) return false;

  // The size can change while the file is read (another instance rewriting it, a file that only
  // claims a size, as some under /proc do): read up to one byte past the bound and refuse that.
  std::uint8_t buffer[16384];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      bytes.clear();
      return false;
    }
    if (got == 0) return true;
    if (bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
      bytes.clear();
      return false;
    }
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
}

bool WriteFileAtomically(const std::string& utf8Path, std::span<const std::uint8_t> bytes) {
  if (!Usable(utf8Path)) return false;
  // Whatever stands at the target must be a regular file, or nothing (a dangling link counts as
  // nothing: the rename replaces the link).
  struct stat status {};
  if (::stat(utf8Path.c_str(), &status) == 0) {
    if (!S_ISREG(status.st_mode)) return false;
  } else if (errno != ENOENT) {
    return false;
  }

  const std::size_t slash = utf8Path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : utf8Path.substr(0, slash + 1);

  // A name no other save uses (this process's id and a counter; O_EXCL makes sure it is new),
  // hidden, and never ending in a file type that a folder scan looks for.
  static std::atomic<unsigned> counter{0};
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = folder + ".save-" + std::to_string(::getpid()) + "-" +
                std::to_string(counter.fetch_add(1, std::memory_order_relaxed)) + ".tmp";
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) break;
  }
  if (fd < 0) return false;
  Descriptor file(fd);

  const bool complete = WriteAll(file.get(), bytes) && ::fsync(file.get()) == 0;
  if (!file.Close() || !complete || ::rename(temporary.c_str(), utf8Path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool PathExists(const std::string& utf8Path) {
  struct stat status {};
  return Status(utf8Path, status);
}

bool IsFolder(const std::string& utf8Path) {
  struct stat status {};
  return Status(utf8Path, status) && S_ISDIR(status.st_mode);
}

bool MakeFolder(const std::string& utf8Path, unsigned mode) {
  return Usable(utf8Path) && ::mkdir(utf8Path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool ListFolder(const std::string& utf8Path, std::vector<std::string>& names) {
  names.clear();
  if (!Usable(utf8Path)) return false;
  DIR* listing = ::opendir(utf8Path.c_str());
  if (listing == nullptr) return false;
  while (const dirent* entry = ::readdir(listing)) names.emplace_back(entry->d_name);
  ::closedir(listing);
  return true;
}

}  // namespace tc::fw
