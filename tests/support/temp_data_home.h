#pragma once
// Scratch folders and environment variables for the tests that touch the per-user data folder:
// a variable set or cleared for a while, a fresh temporary folder, and both together as a
// temporary XDG_DATA_HOME. Also built for Windows, where the C runtime's calls stand in for the
// POSIX ones (XDG_DATA_HOME means nothing to the plug-in there, but is set all the same).

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#if defined(_WIN32)
#include "tests/windows/posix_test_shim.h"
#endif

namespace tc::testsupport {

// Sets or clears an environment variable for the life of the guard.
class EnvGuard {
 public:
  EnvGuard(const char* name, std::optional<std::string> value) : mName(name) {
    if (const char* old = std::getenv(name)) mOld = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvGuard() {
    if (mOld) {
      ::setenv(mName, mOld->c_str(), 1);
    } else {
      ::unsetenv(mName);
    }
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  const char* mName;
  std::optional<std::string> mOld;
};

// A fresh folder under the system's temporary folder, named `prefix` and six random characters,
// removed with everything in it at the end. Throws when the folder cannot be made: a test must
// not go on in a folder that is not its own.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot make a temporary folder " + pattern);
    }
    mPath = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return mPath; }

 private:
  std::string mPath;
};

// A fresh temporary folder that XDG_DATA_HOME points at; the plug-in's user folder is
// root() + "/TavrikCorvel".
class TempDataHome {
 public:
  explicit TempDataHome(const std::string& prefix = "tc_plugin_")
      : mFolder(prefix), mGuard("XDG_DATA_HOME", mFolder.path()) {}

  const std::string& root() const { return mFolder.path(); }
  std::string folder() const { return root() + "/TavrikCorvel"; }

 private:
  TempFolder mFolder;
  EnvGuard mGuard;
};

}  // namespace tc::testsupport
