#pragma once
// Shared by the offline host's tests: where the test bundles are built, and a scratch folder that
// is removed with the test.

#include <filesystem>
#include <string>

#include "tests/support/temp_data_home.h"

namespace tc::test {

// TC_TEST_BUNDLE_DIR is set by CMake to the folder the test bundles are built into.
inline std::filesystem::path testBundle(const std::string& name) {
  return std::filesystem::path(TC_TEST_BUNDLE_DIR) / (name + ".vst3");
}

inline std::filesystem::path testBinary(const std::string& name) {
  return testBundle(name) / "Contents" / "x86_64-linux" / (name + ".so");
}

// A scratch folder, removed with everything in it at the end.
class TempDir {
 public:
  std::filesystem::path operator/(const std::string& name) const { return path() / name; }
  std::filesystem::path path() const { return mFolder.path(); }

 private:
  testsupport::TempFolder mFolder{"tc-host-"};
};

}  // namespace tc::test
