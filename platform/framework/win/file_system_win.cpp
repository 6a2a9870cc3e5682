// Files and folders by UTF-8 path on Windows: every path goes through WideFromUtf8 and the wide
// ("W") form of the system call; every name that comes back goes through Utf8FromWide.
#include "platform/framework/file_system.h"

#include <windows.h>

#include <direct.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <array>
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

std::FILE* OpenFile(const std::string& utf8Path, const char* mode) {
  const auto wide = SystemPath(utf8Path);
  const auto wideMode = win::WideFromUtf8(mode);
  if (!wide || !wideMode) return nullptr;
  return ::_wfopen(wide->c_str(), wideMode->c_str());
}

bool PathExists(const std::string& utf8Path) {
  struct _stat64 status {};
  return Status(utf8Path, status);
}

bool IsRegularFile(const std::string& utf8Path, std::int64_t* size) {
  struct _stat64 status {};
  if (!Status(utf8Path, status) || (status.st_mode & _S_IFMT) != _S_IFREG) return false;
  if (size != nullptr) *size = static_cast<std::int64_t>(status.st_size);
  return true;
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
