#pragma once
// Shared by the offline host's tests: where the test bundles are built, and a scratch folder that
// is removed with the test.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace tc::test {

// TC_TEST_BUNDLE_DIR is set by CMake to the folder the test bundles are built into.
inline std::filesystem::path testBundle(const std::string& name) {
  return std::filesystem::path(TC_TEST_BUNDLE_DIR) / (name + ".vst3");
}

inline std::filesystem::path testBinary(const std::string& name) {
  return testBundle(name) / "Contents" / "x86_64-linux" / (name + ".so");
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tc-host-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder " + pattern);
    mPath = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::filesystem::path operator/(const std::string& name) const { return mPath / name; }
  const std::filesystem::path& path() const { return mPath; }

 private:
  std::filesystem::path mPath;
};

}  // namespace tc::test
