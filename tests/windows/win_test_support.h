#pragma once
// Shared by the Windows tests: a scratch folder whose own name lies outside ASCII, removed with
// the test, and UTF-16 paths written as literals (independent of the converter under test).

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string>

namespace tc::test::win {

// A fresh folder under the system's temporary folder, named with letters outside ASCII so that
// every path below it exercises the UTF-8 <-> UTF-16 conversion.
class ScratchFolder {
 public:
  ScratchFolder() {
    static std::atomic<int> counter{0};
    mPath = std::filesystem::temp_directory_path() /
            (L"tc-Fichiers-\u00e9t\u00e9-\u65e5\u672c-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(counter++));
    std::filesystem::create_directories(mPath);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return mPath; }
  // The folder as UTF-8 text, as the framework holds paths.
  std::string utf8() const {
    const std::u8string text = mPath.u8string();
    return std::string(text.begin(), text.end());
  }

 private:
  std::filesystem::path mPath;
};

// True when something stands at the UTF-16 path.
inline bool ExistsWide(const std::filesystem::path& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace tc::test::win
