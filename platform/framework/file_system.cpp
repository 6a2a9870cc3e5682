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
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tc::fw {
namespace {

bool Usable(const std::string& path) { return !path.empty() && path.find('\0') == std::string::npos; }

bool Status(const std::string& path, struct stat& status) { return Usable(path) && ::stat(path.c_str(), &status) == 0; }

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : mFd(fd) {}
  ~Descriptor() {
    if (mFd >= 0) ::close(mFd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return mFd; }
  explicit operator bool() const { return mFd >= 0; }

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

// ---------------------------------------------------------------------------------------------
// Saving a file whole

// The target's folder, held open so that every later step (the checks, the temporary file, the
// rename) happens in that one folder whatever is renamed around it; the target's name in it; the
// temporary file beside it.
struct AtomicFileWriter::Pending {
  int folder = -1;
  std::string name;
  std::string temporary;
  int file = -1;

  Pending() = default;
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  ~Pending() {
    CloseFile();
    if (folder >= 0) ::close(folder);
  }
  // False when the system reports an error on closing (a write that did not reach the disk).
  bool CloseFile() { return file < 0 || ::close(std::exchange(file, -1)) == 0; }
};

namespace {

// The file a save replaces or creates: the folder it lies in and its name there. A link is
// followed to its final target (realpath); nullopt for a link that points at nothing or loops,
// a path that ends in a separator, and a path the system cannot look at.
struct SaveTarget {
  std::string folder;
  std::string name;
};

std::optional<SaveTarget> ResolveSaveTarget(const std::string& path) {
  std::string resolved = path;
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) == 0) {
    if (S_ISLNK(entry.st_mode)) {
      const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
      if (!real) return std::nullopt;
      resolved = real.get();
    }
  } else if (errno != ENOENT) {
    return std::nullopt;
  }
  const std::size_t slash = resolved.rfind('/');
  SaveTarget target;
  if (slash == std::string::npos) {
    target.folder = ".";
    target.name = resolved;
  } else {
    target.folder = slash == 0 ? std::string("/") : resolved.substr(0, slash);
    target.name = resolved.substr(slash + 1);
  }
  if (target.name.empty() || target.name == "." || target.name == "..") return std::nullopt;
  return target;
}

// Whether the target may be replaced now: it is a regular file the effective user may write, or
// it is absent. `status` receives what stands there (st_mode 0 when nothing).
bool MayReplace(int folder, const std::string& name, struct stat& status) {
  status = {};
  if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    status = {};
    return errno == ENOENT;
  }
  return S_ISREG(status.st_mode) && ::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) == 0;
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(const std::string& utf8Path) {
  if (!Usable(utf8Path)) return;
  const std::optional<SaveTarget> target = ResolveSaveTarget(utf8Path);
  if (!target) return;
  auto pending = std::make_unique<Pending>();
  pending->folder = ::open(target->folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (pending->folder < 0) return;
  pending->name = target->name;
  struct stat status {};
  if (!MayReplace(pending->folder, pending->name, status)) return;

  // A name no other save uses (this process's id and a counter; O_EXCL makes sure it is new),
  // hidden, and never ending in a file type that a folder scan looks for. Private while it is
  // written when it will take an existing file's permissions; a new file's usual mode otherwise.
  static std::atomic<unsigned> counter{0};
  const mode_t mode = status.st_mode != 0 ? 0600 : 0666;
  for (int attempt = 0; attempt < 100; ++attempt) {
    pending->temporary = ".save-" + std::to_string(::getpid()) + "-" +
                         std::to_string(counter.fetch_add(1, std::memory_order_relaxed)) + ".tmp";
    pending->file = ::openat(pending->folder, pending->temporary.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (pending->file >= 0 || errno != EEXIST) break;
  }
  if (pending->file >= 0) mPending = std::move(pending);
}

AtomicFileWriter::~AtomicFileWriter() { Abort(); }

bool AtomicFileWriter::IsOpen() const { return mPending != nullptr; }

bool AtomicFileWriter::Write(std::span<const std::uint8_t> bytes) {
  if (!mPending) return false;
  if (!WriteAll(mPending->file, bytes)) {
    Abort();
    return false;
  }
  return true;
}

bool AtomicFileWriter::Commit() {
  if (!mPending) return false;
  Pending& p = *mPending;
  struct stat status {};
  bool done = MayReplace(p.folder, p.name, status);
  if (done && status.st_mode != 0) {
    // The owner first: a change of owner clears the set-ID marks, and the permission bits come
    // after it. Only root may give a file away; an owner may still pass on the group.
    if (::fchown(p.file, status.st_uid, status.st_gid) != 0) {
      [[maybe_unused]] const int groupOnly = ::fchown(p.file, static_cast<uid_t>(-1), status.st_gid);
    }
    done = ::fchmod(p.file, status.st_mode & 0777) == 0;
  }
  done = done && ::fsync(p.file) == 0;
  done = p.CloseFile() && done;
  done = done && ::renameat(p.folder, p.temporary.c_str(), p.folder, p.name.c_str()) == 0;
  if (!done) {
    Abort();
    return false;
  }
  // The rename reaches the disk with the folder (best effort: a folder that cannot be opened for
  // reading has still been renamed in).
  Descriptor folder(::openat(p.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) ::fsync(folder.get());
  mPending.reset();
  return true;
}

void AtomicFileWriter::Abort() {
  if (!mPending) return;
  mPending->CloseFile();
  ::unlinkat(mPending->folder, mPending->temporary.c_str(), 0);
  mPending.reset();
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
