// Files and folders by UTF-8 path on Windows: every path goes through WideFromUtf8 and the wide
// ("W") form of the system call; every name that comes back goes through Utf8FromWide.
#include "platform/framework/file_system.h"

#include <windows.h>

#include <direct.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/framework/win/utf16.h"

namespace tc::fw {
namespace {

// The classic path limit of the Win32 calls, terminator included.
constexpr DWORD kMaxPath = MAX_PATH;

// The UTF-16 path for the system; nullopt for invalid UTF-8 and for a path with a NUL inside,
// which the system would read as a shorter path.
std::optional<std::wstring> SystemPath(const std::string& utf8Path) {
  if (utf8Path.empty() || utf8Path.find('\0') != std::string::npos) return std::nullopt;
  return win::WideFromUtf8(utf8Path);
}

bool Status(const std::string& utf8Path, struct _stat64& status) {
  const auto wide = SystemPath(utf8Path);
  return wide && ::_wstat64(wide->c_str(), &status) == 0;
}

// A handle closed when it goes out of scope.
class Handle {
 public:
  explicit Handle(HANDLE handle) : mHandle(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return mHandle; }
  explicit operator bool() const { return mHandle != INVALID_HANDLE_VALUE; }
  bool Close() {
    if (mHandle == INVALID_HANDLE_VALUE) return true;
    const bool closed = CloseHandle(mHandle) != 0;
    mHandle = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE mHandle;
};

// True when the open handle is a file on a disk, not a folder: a device (CON, NUL, COM1), a pipe
// or a folder is not one.
bool IsRegularFileHandle(HANDLE file) {
  if (GetFileType(file) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION information{};
  return GetFileInformationByHandle(file, &information) != 0 &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// An entry's name in UTF-8: the long name when its UTF-8 form fits in kMaxPath bytes with the
// terminator, else the short 8.3 name by the same rule, else "?".
std::string EntryName(const WIN32_FIND_DATAW& entry) {
  for (const wchar_t* name : {entry.cFileName, entry.cAlternateFileName}) {
    if (name[0] == L'\0') continue;
    const auto utf8 = win::Utf8FromWide(name);
    if (utf8 && utf8->size() < kMaxPath) return *utf8;
  }
  return "?";
}

}  // namespace

std::filesystem::path PathFromUtf8(const std::string& utf8Path) {
  const auto wide = SystemPath(utf8Path);
  return wide ? std::filesystem::path(*wide) : std::filesystem::path();
}

bool ReadRegularFile(const std::string& utf8Path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  const auto wide = SystemPath(utf8Path);
  if (!wide) return false;
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open; opening a device or a pipe does not
  // wait, and the handle's type refuses it before anything is read.
  Handle file(CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file || !IsRegularFileHandle(file.get())) return false;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file.get(), &size) == 0 || size.QuadPart < 0 ||
      static_cast<std::uint64_t>(size.QuadPart) > maxBytes) {
    return false;
  }
  // Up to one byte past the bound, as the file may grow while it is read.
  std::uint8_t buffer[16384];
  for (;;) {
    DWORD got = 0;
    if (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) == 0) {
      bytes.clear();
      return false;
    }
    if (got == 0) return true;
    if (bytes.size() + got > maxBytes) {
      bytes.clear();
      return false;
    }
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
}

// ---------------------------------------------------------------------------------------------
// Saving a file whole

// The file replaced or created (a link's final target), the temporary file beside it, and its
// handle while it is written.
struct AtomicFileWriter::Pending {
  std::wstring target;
  std::wstring temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  std::uint64_t end = 0;  // the furthest byte written

  Pending() = default;
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  ~Pending() { CloseFile(); }
  // False when the system reports an error on closing.
  bool CloseFile() {
    if (file == INVALID_HANDLE_VALUE) return true;
    return CloseHandle(std::exchange(file, INVALID_HANDLE_VALUE)) != 0;
  }
};

namespace {

// The attributes a replaced file passes on to its new content (ReplaceFileW keeps its security).
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The system's text for an error code ("There is not enough space on the disk."), without its
// line end; the code itself when the system has no text.
std::string SystemText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::optional<std::string> utf8;
  if (length > 0 && text != nullptr) {
    std::wstring_view wide(text, length);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) {
      wide.remove_suffix(1);
    }
    utf8 = win::Utf8FromWide(wide);
  }
  if (text != nullptr) LocalFree(text);
  return utf8 && !utf8->empty() ? *utf8 : "Windows error " + std::to_string(code);
}

// The path of the file an open handle reached, links followed ("\\?\C:\..."); empty when the
// system has no such name for it (a volume without a drive letter).
std::wstring FinalPath(HANDLE file) {
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0);
  if (length >= path.size()) {
    path.resize(length);
    length = GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0);
  }
  if (length == 0 || length >= path.size()) return {};
  path.resize(length);
  return path;
}

// The file a save replaces or creates: what the path names, a link (reparse point) followed to
// its final target; the path itself when nothing stands there. Refused (nullopt, with the reason
// in `why`): something that does not open (a link that points at nothing), is not a regular file,
// or cannot be looked at.
std::optional<std::wstring> ResolveSaveTarget(const std::wstring& path, std::string& why) {
  Handle target(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!target) {
    const DWORD error = GetLastError();
    const bool nothingThere = GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
    if (error == ERROR_FILE_NOT_FOUND && nothingThere) return path;
    why = error == ERROR_PATH_NOT_FOUND && nothingThere                    ? "its folder does not exist"
          : error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? "it is a symbolic link that leads nowhere"
                                                                           : SystemText(error);
    return std::nullopt;
  }
  if (!IsRegularFileHandle(target.get())) {
    why =
        (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0 ? "it is a folder" : "it is no regular file";
    return std::nullopt;
  }
  std::wstring real = FinalPath(target.get());
  if (!real.empty()) return real;
  // No name to reach it by: the path as given, unless that is a link (which a rename would replace).
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    why = "it is a link to a file that has no path";
    return std::nullopt;
  }
  return path;
}

// Why the file at `path` (already resolved) may not be replaced now, empty when it may: it must
// be a regular file that is not read-only and that opens for writing (which its security
// decides), or nothing at all. `attributes` receives its attributes (INVALID_FILE_ATTRIBUTES when
// nothing stands there).
std::string Refusal(const std::wstring& path, DWORD& attributes) {
  attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? std::string() : SystemText(error);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "it is a folder";
  if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) return "it is no regular file";
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return "it is read-only";
  const Handle writable(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return writable ? std::string() : SystemText(GetLastError());
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(const std::string& utf8Path) {
  const auto wide = SystemPath(utf8Path);
  if (!wide) {
    mFailure = "the path is empty, holds a NUL character or is not valid UTF-8";
    return;
  }
  const std::optional<std::wstring> target = ResolveSaveTarget(*wide, mFailure);
  if (!target) return;
  DWORD attributes = 0;
  mFailure = Refusal(*target, attributes);
  if (!mFailure.empty()) return;
  auto pending = std::make_unique<Pending>();
  pending->target = *target;

  // A name no other save uses (this process's id and a counter; CREATE_NEW makes sure it is new),
  // hidden by its leading dot as on Linux, never ending in a file type that a scan looks for.
  const std::size_t slash = pending->target.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? std::wstring() : pending->target.substr(0, slash + 1);
  static std::atomic<unsigned> counter{0};
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 100; ++attempt) {
    pending->temporary = folder + L".save-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                         std::to_wstring(counter.fetch_add(1, std::memory_order_relaxed)) + L".tmp";
    pending->file =
        CreateFileW(pending->temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    error = GetLastError();
    if (pending->file != INVALID_HANDLE_VALUE || error != ERROR_FILE_EXISTS) break;
  }
  if (pending->file == INVALID_HANDLE_VALUE) {
    const std::string folderText = win::Utf8FromWide(folder).value_or("?");
    mFailure = error == ERROR_PATH_NOT_FOUND
                   ? "the folder " + folderText + " does not exist"
                   : "no file can be made in the folder " + folderText + " (" + SystemText(error) + ")";
    return;
  }
  mPending = std::move(pending);
}

AtomicFileWriter::~AtomicFileWriter() { Abort(); }

bool AtomicFileWriter::IsOpen() const { return mPending != nullptr; }

std::string AtomicFileWriter::TemporaryPath() const {
  return mPending ? win::Utf8FromWide(mPending->temporary).value_or(std::string()) : std::string();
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
  for (std::size_t done = 0; done < bytes.size();) {
    const DWORD part = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    // A synchronous handle writes at the offset the OVERLAPPED names.
    OVERLAPPED at{};
    const std::uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD written = 0;
    if (WriteFile(mPending->file, bytes.data() + done, part, &written, &at) == 0 || written == 0) {
      return Fail(SystemText(GetLastError()));
    }
    done += written;
  }
  mPending->end = std::max<std::uint64_t>(mPending->end, offset + bytes.size());
  return true;
}

bool AtomicFileWriter::Commit() {
  if (!mPending) return false;
  Pending& p = *mPending;
  if (FlushFileBuffers(p.file) == 0 || !p.CloseFile()) return Fail(SystemText(GetLastError()));
  DWORD attributes = 0;
  if (std::string refusal = Refusal(p.target, attributes); !refusal.empty()) return Fail(std::move(refusal));
  bool done = false;
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    done = MoveFileExW(p.temporary.c_str(), p.target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
  } else {
    // ReplaceFileW keeps the replaced file's security and identity; its attributes are passed on
    // here, as not every system's ReplaceFileW does.
    const DWORD kept = attributes & kKeptAttributes;
    done = SetFileAttributesW(p.temporary.c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL) != 0 &&
           ReplaceFileW(p.target.c_str(), p.temporary.c_str(), nullptr,
                        REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr) != 0;
  }
  if (!done) return Fail(SystemText(GetLastError()));
  mPending.reset();
  return true;
}

void AtomicFileWriter::Abort() {
  if (!mPending) return;
  mPending->CloseFile();
  // A hidden or system mark does not stop the removal; the temporary file is never read-only.
  DeleteFileW(mPending->temporary.c_str());
  mPending.reset();
}

bool PathExists(const std::string& utf8Path) {
  struct _stat64 status {};
  return Status(utf8Path, status);
}

bool IsFolder(const std::string& utf8Path) {
  struct _stat64 status {};
  return Status(utf8Path, status) && (status.st_mode & _S_IFMT) == _S_IFDIR;
}

bool MakeFolder(const std::string& utf8Path, unsigned /*mode*/) {
  const auto wide = SystemPath(utf8Path);
  return wide && ::_wmkdir(wide->c_str()) == 0;
}

bool ListFolder(const std::string& utf8Path, std::vector<std::string>& names) {
  names.clear();
  const auto wide = SystemPath(utf8Path);
  if (!wide || wide->size() >= kMaxPath) return false;

  std::array<wchar_t, kMaxPath> full{};
  const DWORD fullLength = GetFullPathNameW(wide->c_str(), kMaxPath, full.data(), nullptr);
  if (fullLength == 0 || fullLength >= kMaxPath) return false;
  std::wstring pattern(full.data(), fullLength);
  const wchar_t last = pattern.back();
  if (last != L'\\' && last != L'/' && last != L':') pattern += L'\\';
  pattern += L'*';

  WIN32_FIND_DATAW entry{};
  const HANDLE listing =
      FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &entry, FindExSearchNameMatch, nullptr, 0);
  if (listing == INVALID_HANDLE_VALUE) return false;
  do {
    names.push_back(EntryName(entry));
  } while (FindNextFileW(listing, &entry));
  FindClose(listing);
  return true;
}

}  // namespace tc::fw
