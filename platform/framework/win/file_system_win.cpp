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
#include <optional>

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

bool WriteFileAtomically(const std::string& utf8Path, std::span<const std::uint8_t> bytes) {
  const auto wide = SystemPath(utf8Path);
  if (!wide) return false;
  // Whatever stands at the target must be a regular file, or nothing. Opened for its attributes
  // only (a folder needs FILE_FLAG_BACKUP_SEMANTICS to open at all).
  {
    Handle target(CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (target) {
      if (!IsRegularFileHandle(target.get())) return false;
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
      return false;
    }
  }

  const std::size_t slash = wide->find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? std::wstring() : wide->substr(0, slash + 1);

  // A name no other save uses (this process's id and a counter; CREATE_NEW makes sure it is new),
  // hidden by its leading dot as on Linux, never ending in a file type that a scan looks for.
  static std::atomic<unsigned> counter{0};
  std::wstring temporary;
  HANDLE created = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = folder + L".save-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(counter.fetch_add(1, std::memory_order_relaxed)) + L".tmp";
    created = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) break;
  }
  Handle file(created);
  if (!file) return false;

  bool complete = true;
  for (std::size_t done = 0; complete && done < bytes.size();) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    complete = WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr) != 0 && written > 0;
    done += written;
  }
  complete = complete && FlushFileBuffers(file.get()) != 0;
  if (!file.Close() || !complete ||
      MoveFileExW(temporary.c_str(), wide->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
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
