// Files and folders by UTF-8 path on Linux: the path's bytes go to the system unchanged. A path
// with a NUL inside is refused, as on Windows: the system would read it as a shorter path.
#include "platform/framework/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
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
  std::string folderPath;  // for TemporaryPath
  std::string name;
  std::string temporary;
  int file = -1;
  std::uint64_t end = 0;  // the furthest byte written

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

std::string SystemText(int error) { return std::generic_category().message(error); }

// The file a save replaces or creates: the folder it lies in and its name there. A link is
// followed to its final target (realpath). Refused (nullopt, with the reason in `why`): a link
// that points at nothing or loops, a path that ends in a separator, a path the system cannot look
// at.
struct SaveTarget {
  std::string folder;
  std::string name;
};

std::optional<SaveTarget> ResolveSaveTarget(const std::string& path, std::string& why) {
  std::string resolved = path;
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) == 0) {
    if (S_ISLNK(entry.st_mode)) {
      const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
      if (!real) {
        why = errno == ENOENT ? "it is a symbolic link that leads nowhere" : SystemText(errno);
        return std::nullopt;
      }
      resolved = real.get();
    }
  } else if (errno != ENOENT) {
    why = SystemText(errno);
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
  if (target.name.empty() || target.name == "." || target.name == "..") {
    why = "it names a folder";
    return std::nullopt;
  }
  return target;
}

// Why the target may not be replaced now, empty when it may: it must be a regular file the
// effective user may write, or absent. `status` receives what stands there (st_mode 0 when
// nothing).
std::string Refusal(int folder, const std::string& name, struct stat& status) {
  status = {};
  if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    status = {};
    return errno == ENOENT ? std::string() : SystemText(errno);
  }
  if (S_ISDIR(status.st_mode)) return "it is a folder";
  if (!S_ISREG(status.st_mode)) return "it is no regular file";
  if (::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0) {
    return errno == EACCES ? "it is read-only" : SystemText(errno);
  }
  return {};
}

bool WriteAllAt(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    if (written == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(const std::string& utf8Path) {
  if (!Usable(utf8Path)) {
    mFailure = "the path is empty or holds a NUL character";
    return;
  }
  const std::optional<SaveTarget> target = ResolveSaveTarget(utf8Path, mFailure);
  if (!target) return;
  auto pending = std::make_unique<Pending>();
  pending->folder = ::open(target->folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (pending->folder < 0) {
    mFailure = errno == ENOENT    ? "the folder " + target->folder + " does not exist"
               : errno == ENOTDIR ? target->folder + " is no folder"
                                  : SystemText(errno);
    return;
  }
  pending->folderPath = target->folder;
  pending->name = target->name;
  struct stat status {};
  mFailure = Refusal(pending->folder, pending->name, status);
  if (!mFailure.empty()) return;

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
  if (pending->file < 0) {
    mFailure = "no file can be made in the folder " + target->folder + " (" + SystemText(errno) + ")";
    return;
  }
  mPending = std::move(pending);
}

AtomicFileWriter::~AtomicFileWriter() { Abort(); }

bool AtomicFileWriter::IsOpen() const { return mPending != nullptr; }

std::string AtomicFileWriter::TemporaryPath() const {
  return mPending ? mPending->folderPath + "/" + mPending->temporary : std::string();
}

bool AtomicFileWriter::Fail(std::string reason) {
  if (mFailure.empty()) mFailure = std::move(reason);
  Abort();
  return false;
}

bool AtomicFileWriter::Write(std::span<const std::uint8_t> bytes) {
  return mPending != nullptr && WriteAt(mPending->end, bytes);
}

bool AtomicFileWriter::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (!mPending) return false;
  if (!WriteAllAt(mPending->file, offset, bytes)) return Fail(SystemText(errno));
  mPending->end = std::max<std::uint64_t>(mPending->end, offset + bytes.size());
  return true;
}

bool AtomicFileWriter::Commit() {
  if (!mPending) return false;
  Pending& p = *mPending;
  struct stat status {};
  if (std::string refusal = Refusal(p.folder, p.name, status); !refusal.empty()) return Fail(std::move(refusal));
  if (status.st_mode != 0) {
    // The owner first: a change of owner clears the set-ID marks, and the permission bits come
    // after it. Only root may give a file away; an owner may still pass on the group.
    if (::fchown(p.file, status.st_uid, status.st_gid) != 0) {
      [[maybe_unused]] const int groupOnly = ::fchown(p.file, static_cast<uid_t>(-1), status.st_gid);
    }
    if (::fchmod(p.file, status.st_mode & 0777) != 0) return Fail(SystemText(errno));
  }
  if (::fsync(p.file) != 0 || !p.CloseFile()) return Fail(SystemText(errno));
  if (::renameat(p.folder, p.temporary.c_str(), p.folder, p.name.c_str()) != 0) return Fail(SystemText(errno));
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
