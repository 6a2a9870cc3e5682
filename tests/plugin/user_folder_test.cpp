// The user preset folder, "preferences.json" and the preset scan, in a temporary XDG_DATA_HOME.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/plugin/plugin_test_support.h"
#include "tests/support/child_process.h"

namespace tc::plugintest {
namespace {

namespace fs = std::filesystem;

void WriteText(const std::string& path, std::string_view text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The tests here write and delete presets under XDG_DATA_HOME: a test that gets no scratch folder of
// its own must stop, not go on in the user's real folder.
TEST(UserFolderTest, TempDataHomeStopsATestWithoutAFolderOfItsOwn) {
  EnvGuard xdg("XDG_DATA_HOME", "/kept");
  EnvGuard tmp("TMPDIR", "/proc");  // no folder can be made there, not even by root
  EXPECT_THROW({ TempDataHome home; }, std::runtime_error);
  EXPECT_STREQ(std::getenv("XDG_DATA_HOME"), "/kept");
}

TEST(UserFolderTest, FirstStartCreatesTheFolderWithDefaults) {
  TempDataHome home;
  ASSERT_FALSE(fs::exists(home.folder()));
  TavrikCorvel plugin{fw::InstanceInfo{}};
  EXPECT_EQ(plugin.UserPresetFolder(), home.folder());
  EXPECT_TRUE(fs::is_directory(home.folder()));
  struct stat status {};
  ASSERT_EQ(::stat(home.folder().c_str(), &status), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(status.st_mode & 0777, 0755u & ~mask);
  EXPECT_FALSE(fs::exists(home.folder() + "/preferences.json"));
  EXPECT_EQ(Probe::uiMode(plugin), kUIModeAuto);
  plugin.ScanUserPresets();
  EXPECT_TRUE(Probe::userPresetNames(plugin).empty());
}

TEST(UserFolderTest, WrittenModeIsReadByTheNextInstance) {
  TempDataHome home;
  {
    TavrikCorvel plugin{fw::InstanceInfo{}};
    plugin.WritePreferences(kUIModeDark);
  }
  EXPECT_EQ(ReadText(home.folder() + "/preferences.json"), "{\"dark\":2}");
  TavrikCorvel next{fw::InstanceInfo{}};
  EXPECT_EQ(Probe::uiMode(next), kUIModeDark);
  EXPECT_EQ(next.ReadPreferences(), 2);
  // Any integer is kept as it is; the page ignores what it does not know.
  next.WritePreferences(-7);
  EXPECT_EQ(ReadText(home.folder() + "/preferences.json"), "{\"dark\":-7}");
  EXPECT_EQ(next.ReadPreferences(), -7);
}

TEST(UserFolderTest, PreferencesFileCases) {
  struct Case {
    const char* text;
    int mode;
  } cases[] = {
      {"{\"dark\":1}", 1},
      {"{\"dark\": 1.9}", 1},
      {"{\"dark\":-1.9}", -1},
      {"{\"dark\":true}", 1},
      {"{\"dark\":false}", 0},
      {"{\"dark\":\"2\"}", 0},
      {"{\"dark\":7}", 7},
      {"{\"dark\":null}", 0},
      {"{\"dark\":[1]}", 0},
      {"{\"dark\":{}}", 0},
      {"{}", 0},
      {"[2]", 0},
      {"null", 0},
      {"2", 0},
      {"", 0},
      {"{\"dark\":2} x", 0},
      {"{\"dark\":2}\n \t", 2},
      {"/* note */{\"dark\":2}", 0},
      {"{\"dark\":2", 0},
      {"{\"light\":1,\"dark\":2}", 2},
      {"{\"dark\":4294967298}", 2},            // low 32 bits
      {"{\"dark\":-2147483649}", 2147483647},  // low 32 bits
      {"{\"dark\":18446744073709551615}", -1},
      {"{\"dark\":1e300}", 0},  // a fraction with no 32-bit integer to cut to
      {"{\"dark\":-1e300}", 0},
      {"{\"dark\":2147483647.5}", 2147483647},
      {"\xff\xfe{", 0},
  };
  TempDataHome home;
  TavrikCorvel plugin{fw::InstanceInfo{}};
  const std::string path = home.folder() + "/preferences.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteText(path, c.text);
    EXPECT_EQ(plugin.ReadPreferences(), c.mode);
    EXPECT_EQ(ReadText(path), c.text);  // reading never rewrites the file
  }
  // A folder in place of the file reads as nothing, also during construction.
  fs::remove(path);
  fs::create_directory(path);
  EXPECT_EQ(plugin.ReadPreferences(), 0);
  TavrikCorvel another{fw::InstanceInfo{}};
  EXPECT_EQ(Probe::uiMode(another), 0);
  another.WritePreferences(kUIModeDark);
  EXPECT_TRUE(fs::is_directory(path));
}

TEST(UserFolderTest, ScanListsExactlyTheFxpNames) {
  TempDataHome home;
  TavrikCorvel plugin{fw::InstanceInfo{}};
  const std::string folder = home.folder();
  // Left out besides the other extensions: names that no load or save can reach again (not UTF-8,
  // ".", a backslash).
  for (const char* name : {"Warm.fxp", "notes.txt", "Old.FXP", "a.fxp.bak", ".fxp", "x.fxp.fxp", "fxp", "Mixed.Fxp",
                           "Ünïcode preset.fxp", "Latin\xE9.fxp", "..fxp", "a\\b.fxp"}) {
    WriteText(folder + "/" + name, "not a program file");
  }
  fs::create_directory(folder + "/Set.fxp");
  fs::create_directory(folder + "/Sub");
  WriteText(folder + "/Sub/Nested.fxp", "");
  plugin.ScanUserPresets();
  std::vector<std::string> names = Probe::userPresetNames(plugin);
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {"", "Set", "Warm", "x.fxp", "Ünïcode preset"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);

  // A new scan starts from an empty list.
  fs::remove(folder + "/Warm.fxp");
  plugin.ScanUserPresets();
  EXPECT_EQ(Probe::userPresetNames(plugin).size(), 4u);
}

TEST(UserFolderTest, FolderRemovedWhileRunning) {
  TempDataHome home;
  TavrikCorvel plugin{fw::InstanceInfo{}};
  WriteText(home.folder() + "/Warm.fxp", "");
  plugin.ScanUserPresets();
  ASSERT_EQ(Probe::userPresetNames(plugin).size(), 1u);
  fs::remove_all(home.folder());

  // A colour-mode change writes nothing and does not bring the folder back.
  plugin.WritePreferences(kUIModeLight);
  EXPECT_FALSE(fs::exists(home.folder()));
  // The next scan makes it again, empty.
  plugin.ScanUserPresets();
  EXPECT_TRUE(fs::is_directory(home.folder()));
  EXPECT_TRUE(Probe::userPresetNames(plugin).empty());
}

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

// What a user sees of a save (the save's own rules are tested in tests/framework): a preset that
// is a link into a synced folder is saved there, the link stays and the preset loads back; a
// private "preferences.json" stays private; a preset the user made read-only is not overwritten,
// and the list still comes back.
TEST(UserFolderTest, SavesKeepWhatTheUserOwns) {
  TempDataHome home;
  TavrikCorvel plugin{fw::InstanceInfo{}};
  const std::string folder = home.folder();
  const std::string synced = home.root() + "/Synced/Warm.fxp";
  fs::create_directory(home.root() + "/Synced");
  WriteText(synced, "old");
  ::chmod(synced.c_str(), 0640);
  fs::create_symlink(synced, folder + "/Warm.fxp");
  plugin.SetParameterValue(BandParam(0, kBandThreshold), 0.25);
  Probe::saveUserPreset(plugin, "Warm");
  EXPECT_TRUE(fs::is_symlink(folder + "/Warm.fxp"));
  EXPECT_EQ(ReadText(synced).substr(0, 4), "CcnK");
  EXPECT_EQ(ModeOf(synced), 0640u);
  TavrikCorvel other{fw::InstanceInfo{}};
  Probe::loadUserPreset(other, "Warm");
  EXPECT_DOUBLE_EQ(other.GetParam(BandParam(0, kBandThreshold))->GetNormalized(), 0.25);

  const std::string preferences = folder + "/preferences.json";
  WriteText(preferences, "{\"dark\":1}");
  ::chmod(preferences.c_str(), 0600);
  plugin.WritePreferences(kUIModeDark);
  EXPECT_EQ(ReadText(preferences), "{\"dark\":2}");
  EXPECT_EQ(ModeOf(preferences), 0600u);

  // As an ordinary user, in a folder open to them: their own preset, made read-only.
  ::chmod(home.root().c_str(), 0755);
  ::chmod(folder.c_str(), 0777);
  const std::string locked = folder + "/Locked.fxp";
  WriteText(locked, "old");
  ASSERT_EQ(::chown(locked.c_str(), testsupport::kNobodyUid, testsupport::kNobodyGid), 0);
  ::chmod(locked.c_str(), 0444);
  const auto save = testsupport::RunInChild(
      [] {
        TavrikCorvel nobodys{fw::InstanceInfo{}};
        Probe::saveUserPreset(nobodys, "Locked");
        const auto& names = Probe::userPresetNames(nobodys);
        return std::find(names.begin(), names.end(), "Locked") != names.end() ? std::string()
                                                                              : std::string("not listed");
      },
      true);
  EXPECT_EQ(save.failure, "");
  EXPECT_EQ(ReadText(locked), "old");
  EXPECT_EQ(ModeOf(locked), 0444u);
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".save-"));
  }
}

// Something other than a folder standing at the folder's path is left alone.
TEST(UserFolderTest, FileInPlaceOfTheFolder) {
  TempDataHome home;
  WriteText(home.folder(), "{\"dark\":2}");
  TavrikCorvel plugin{fw::InstanceInfo{}};
  EXPECT_EQ(Probe::uiMode(plugin), 0);
  plugin.ScanUserPresets();
  EXPECT_TRUE(Probe::userPresetNames(plugin).empty());
  plugin.WritePreferences(kUIModeDark);
  EXPECT_EQ(ReadText(home.folder()), "{\"dark\":2}");
  EXPECT_TRUE(fs::is_regular_file(home.folder()));
}

}  // namespace
}  // namespace tc::plugintest
