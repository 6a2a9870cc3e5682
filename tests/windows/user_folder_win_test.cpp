// The plug-in's user preset folder on Windows, run under Wine in the Wine user's own local
// application data folder: where it is, "preferences.json", and the preset scan through the
// Windows listing, with names outside ASCII made independently through the UTF-16 calls.
//
// These tests share that one real folder with each other (CTest runs them one at a time, see
// CMakeLists.txt); other tests only ever create it.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/plugin/plugin_test_support.h"

namespace tc::plugintest {
namespace {

namespace fs = std::filesystem;

// The folder, found independently of the plug-in: LOCALAPPDATA, which Wine's prefix sets.
fs::path WindowsFolder() {
  const wchar_t* localAppData = _wgetenv(L"LOCALAPPDATA");
  return fs::path(localAppData != nullptr ? localAppData : L"") / L"TavrikCorvel";
}

void WriteWide(const fs::path& path, std::string_view text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string ReadWide(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class WindowsUserFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(_wgetenv(L"LOCALAPPDATA"), nullptr);
    std::error_code ignored;
    fs::remove_all(WindowsFolder(), ignored);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(WindowsFolder(), ignored);
  }
};

TEST_F(WindowsUserFolder, FirstStartMakesTheFolderInLocalApplicationData) {
  TavrikCorvel plugin{fw::InstanceInfo{}};
  const std::string folder = plugin.UserPresetFolder();
  EXPECT_EQ(fs::path(std::u8string(folder.begin(), folder.end())), WindowsFolder());
  EXPECT_EQ(folder.substr(folder.size() - 13), "\\TavrikCorvel");
  EXPECT_TRUE(fs::is_directory(WindowsFolder()));
  EXPECT_FALSE(fs::exists(WindowsFolder() / L"preferences.json"));
  EXPECT_EQ(Probe::uiMode(plugin), kUIModeAuto);
  plugin.ScanUserPresets();
  EXPECT_TRUE(Probe::userPresetNames(plugin).empty());
}

TEST_F(WindowsUserFolder, WrittenModeIsReadByTheNextInstance) {
  {
    TavrikCorvel plugin{fw::InstanceInfo{}};
    plugin.WritePreferences(kUIModeDark);
  }
  EXPECT_EQ(ReadWide(WindowsFolder() / L"preferences.json"), "{\"dark\":2}");
  TavrikCorvel next{fw::InstanceInfo{}};
  EXPECT_EQ(Probe::uiMode(next), kUIModeDark);
  // A file that another deliverable (or an older one) left there is read the same way.
  WriteWide(WindowsFolder() / L"preferences.json", "{\"dark\": 1.9}");
  EXPECT_EQ(next.ReadPreferences(), 1);
}

// The listing's own order is the system's: compared as sets.
TEST_F(WindowsUserFolder, ScanListsTheFxpNamesAsUtf8) {
  { TavrikCorvel maker{fw::InstanceInfo{}}; }  // makes the folder
  const fs::path folder = WindowsFolder();
  for (const wchar_t* file :
       {L"Warm.fxp", L"notes.txt", L"Old.FXP", L"a.fxp.bak", L".fxp", L"x.fxp.fxp", L"\u00c9t\u00e9 chaud.fxp",
        L"\u00c4rger.fxp", L"\u65e5\u672c.fxp", L"Knob \U0001F39B.fxp"}) {
    WriteWide(folder / file, "");
  }
  fs::create_directory(folder / L"Set.fxp");

  TavrikCorvel plugin{fw::InstanceInfo{}};
  plugin.ScanUserPresets();
  std::vector<std::string> names = Probe::userPresetNames(plugin);
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {"Warm",
                                       "",
                                       "x.fxp",
                                       "\xC3\x89t\xC3\xA9 chaud",
                                       "\xC3\x84rger",
                                       "\xE6\x97\xA5\xE6\x9C\xAC",
                                       "Knob \xF0\x9F\x8E\x9B",
                                       "Set"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

TEST_F(WindowsUserFolder, FolderRemovedWhileRunningIsMadeAgainByTheNextScan) {
  TavrikCorvel plugin{fw::InstanceInfo{}};
  WriteWide(WindowsFolder() / L"Warm.fxp", "");
  fs::remove_all(WindowsFolder());
  plugin.WritePreferences(kUIModeLight);  // no folder: nothing is written
  EXPECT_FALSE(fs::exists(WindowsFolder()));
  plugin.ScanUserPresets();
  EXPECT_TRUE(fs::is_directory(WindowsFolder()));
  EXPECT_TRUE(Probe::userPresetNames(plugin).empty());
}

std::vector<double> Values(TavrikCorvel& plugin) {
  std::vector<double> values;
  for (int i = 0; i < plugin.NParams(); ++i) values.push_back(plugin.GetParam(i)->Value());
  return values;
}

std::vector<fs::path> FolderEntries() {
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(WindowsFolder())) entries.push_back(entry.path().filename());
  std::sort(entries.begin(), entries.end());
  return entries;
}

// A preset saved under a name outside ASCII is a UTF-16 file name on disk; the next instance lists
// it under the same UTF-8 name and loads it.
TEST_F(WindowsUserFolder, PresetNamedOutsideAsciiIsSavedListedAndLoaded) {
  const std::string name = "\xC3\x89t\xC3\xA9 chaud \xE6\x97\xA5";  // "Été chaud 日"
  std::vector<double> saved;
  {
    TavrikCorvel plugin{fw::InstanceInfo{}};
    plugin.SetParameterValue(BandParam(1, kBandThreshold), 0.25);
    plugin.SetParameterValue(kMidCrossFreq, 0.5);
    plugin.SetParameterValue(kOversampling, 1.0);
    saved = Values(plugin);
    Probe::saveUserPreset(plugin, name);
  }
  EXPECT_TRUE(fs::is_regular_file(WindowsFolder() / L"\u00c9t\u00e9 chaud \u65e5.fxp"));

  TavrikCorvel next{fw::InstanceInfo{}};
  next.ScanUserPresets();
  EXPECT_EQ(Probe::userPresetNames(next), std::vector<std::string>{name});
  ASSERT_NE(Values(next), saved);
  Probe::loadUserPreset(next, name);
  EXPECT_EQ(Values(next), saved);
}

// Names that would leave the folder, name a stream or open a device are refused: nothing is
// written, and a load returns at once (reading "CON" would wait for console input).
TEST_F(WindowsUserFolder, HostileNamesWriteNothingAndLoadNothing) {
  TavrikCorvel plugin{fw::InstanceInfo{}};
  Probe::saveUserPreset(plugin, "Kept");
  const std::vector<fs::path> before = FolderEntries();
  const std::vector<double> values = Values(plugin);
  for (const char* name :
       {"..\\x", "../x",   "a\\b",   "C:x", "Kept:hidden", "con", "CON", "nul",  "Nul .x",    "aux", "prn",
        "COM1",  "lpt9.x", "CONIN$", "a?b", "a*b",         "a<b", "a|b", "a\"b", "tab\there", ".",   ".."}) {
    SCOPED_TRACE(name);
    Probe::saveUserPreset(plugin, name);
    EXPECT_EQ(FolderEntries(), before);
    Probe::loadUserPreset(plugin, name);
    EXPECT_EQ(Values(plugin), values);
  }
  EXPECT_FALSE(fs::exists(WindowsFolder().parent_path() / L"x.fxp"));
  EXPECT_EQ(fs::file_size(WindowsFolder() / L"Kept.fxp") > 0, true);
}

}  // namespace
}  // namespace tc::plugintest
