// The per-user settings folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "platform/framework/settings_folder.h"
#include "tests/support/temp_data_home.h"

namespace tc::fw {
namespace {

namespace fs = std::filesystem;

using testsupport::EnvGuard;

// Each test gets a fresh scratch folder, and root serves as XDG_DATA_HOME or HOME, so the lookups
// resolve inside it.
class SettingsFolderTest : public ::testing::Test {
 protected:
  testsupport::TempFolder scratch{"tc_settings_"};
  const std::string root = scratch.path();
};

TEST_F(SettingsFolderTest, UsesAnAbsoluteXdgDataHomeAndCreatesItsMissingParents) {
  EnvGuard xdg("XDG_DATA_HOME", root + "/a/b/");
  const std::string folder = UserSettingsFolder("TavrikCorvel");
  EXPECT_EQ(folder, root + "/a/b/TavrikCorvel");
  EXPECT_TRUE(fs::is_directory(root + "/a/b"));
  EXPECT_FALSE(fs::exists(folder));  // the folder itself is the caller's to make
  struct stat status {};
  ASSERT_EQ(::stat((root + "/a").c_str(), &status), 0);
  // The group and other write bits are masked out on both sides, so a mode such as 0775 under a
  // permissive umask still compares as 0755.
  EXPECT_EQ(status.st_mode & 0777 & ~0022u, 0755u & ~0022u);
}

TEST_F(SettingsFolderTest, FallsBackToHomeWhenXdgDataHomeIsMissingEmptyOrRelative) {
  EnvGuard home("HOME", root);
  // An unset variable, an empty one and a relative one must all fall back to HOME plus
  // /.local/share.
  for (const std::optional<std::string>& xdg :
       {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("relative/data")}) {
    // A guard per iteration, so each case sees only its own value of the variable.
    EnvGuard guard("XDG_DATA_HOME", xdg);
    EXPECT_EQ(UserSettingsFolder("TavrikCorvel"), root + "/.local/share/TavrikCorvel");
  }
  EXPECT_TRUE(fs::is_directory(root + "/.local/share"));
}

TEST_F(SettingsFolderTest, CreateFolderPathMakesEveryLevel) {
  EXPECT_TRUE(CreateFolderPath(root + "/x/y/z"));
  EXPECT_TRUE(fs::is_directory(root + "/x/y/z"));
  EXPECT_TRUE(CreateFolderPath(root + "/x/y/z"));  // already there
  {
    std::FILE* f = std::fopen((root + "/file").c_str(), "w");
    std::fclose(f);
  }
  // A path that runs through a regular file cannot be made; an empty path also fails.
  EXPECT_FALSE(CreateFolderPath(root + "/file/sub"));
  EXPECT_FALSE(CreateFolderPath(""));
}

}  // namespace
}  // namespace tc::fw
