// User preset files from the page: saved byte for byte as the independent fixtures have them
// (tests/plugin/fixtures/make_user_presets.py), listed, loaded back, and refused when the name
// is not a single file-name component or the file is not a whole program of this plug-in.
#include <set>

#include "tests/plugin/editor_test_support.h"

namespace tc::editor_test {
namespace {

std::set<std::string> ListedNames(const EditorFixture& f) {
  const auto messages = ArbitraryMessages(f.view.scripts);
  EXPECT_EQ(messages.size(), 1u);
  if (messages.empty()) return {};
  EXPECT_EQ(messages.back().tag, kMsgTagUserPresetList);
  const auto list = nlohmann::json::parse(messages.back().text);
  return {list.begin(), list.end()};
}

TEST(UserPresetSaveTest, FilesMatchTheFixturesAndTheListFollows) {
  EditorFixture f;
  f.Open();
  f.ClearRecords();
  f.Send(kMsgTagSaveUserPreset, "Default");
  EXPECT_EQ(ReadFile(f.home.UserFolder() / "Default.fxp"), ReadFile(FixturePath("defaults.fxp")));
  EXPECT_EQ(ListedNames(f), (std::set<std::string>{"Default"}));

  // After a factory recall the file carries the slot's name.
  f.Send(kMsgTagLoadFactoryPreset, "Drum Bus");
  f.ClearRecords();
  f.Send(kMsgTagSaveUserPreset, "Drums");
  EXPECT_EQ(ReadFile(f.home.UserFolder() / "Drums.fxp"), ReadFile(FixturePath("drum_bus.fxp")));
  EXPECT_EQ(ListedNames(f), (std::set<std::string>{"Default", "Drums"}));

  // An existing file is replaced without asking.
  f.ClearRecords();
  f.Send(kMsgTagSaveUserPreset, "Default");
  EXPECT_EQ(ReadFile(f.home.UserFolder() / "Default.fxp"), ReadFile(FixturePath("drum_bus.fxp")));
  EXPECT_EQ(ListedNames(f), (std::set<std::string>{"Default", "Drums"}));
}

TEST(UserPresetSaveTest, AFileThatCannotBeWrittenStillGetsTheListSent) {
  EditorFixture f;
  f.Open();
  fs::create_directories(f.home.UserFolder() / "Locked.fxp");
  f.ClearRecords();
  f.Send(kMsgTagSaveUserPreset, "Locked");
  EXPECT_TRUE(fs::is_empty(f.home.UserFolder() / "Locked.fxp"));
  EXPECT_EQ(ListedNames(f), (std::set<std::string>{"Locked"}));
  // A folder removed while the instance runs is made again by the rescan.
  fs::remove_all(f.home.UserFolder());
  f.ClearRecords();
  f.Send(kMsgTagSaveUserPreset, "Gone");
  EXPECT_TRUE(fs::is_directory(f.home.UserFolder()));
  EXPECT_EQ(ListedNames(f), (std::set<std::string>{}));
}

TEST(UserPresetRoundTripTest, SaveRescanAndLoadBringTheStateBack) {
  EditorFixture f;
  f.Open();
  // Edits from the page, then saved while slot 0 ("Empty") is current.
  const auto setFromPage = [&](int paramIdx, double normalized) {
    f.plugin->EditorMessageFromPage(
        nlohmann::json{{"msg", "SPVFUI"}, {"paramIdx", paramIdx}, {"value", normalized}}.dump());
  };
  setFromPage(BandParam(1, kBandThreshold), 0.25);  // -45 dB
  setFromPage(kMidCrossFreq, 0.5);
  setFromPage(kOversampling, 1.0);
  const std::vector<double> saved = f.Values();
  f.Send(kMsgTagSaveUserPreset, "Mine \xC3\xBC");  // "Mine ü"

  f.Send(kMsgTagLoadFactoryPreset, "Empty");
  ASSERT_NE(f.Values(), saved);
  f.ClearRecords();
  f.Send(kMsgTagLoadUserPreset, "Mine \xC3\xBC");
  EXPECT_EQ(f.Values(), saved);
  EXPECT_EQ(f.PresetNames()[0], "Empty");
  // The page and the host learn the loaded values.
  const auto calls = f.ValueCalls();
  ASSERT_GE(calls.size(), static_cast<std::size_t>(kParamCount));
  EXPECT_EQ(calls[calls.size() - kParamCount + kOversampling], "SPVFD(50, 1.000000)");
  for (int i = 0; i < kParamCount; ++i) EXPECT_EQ(f.host.LastValue(i), f.plugin->GetParam(i)->GetNormalized()) << i;
  EXPECT_TRUE(ArbitraryMessages(f.view.scripts).empty()) << "a load sends no new list";
}

TEST(UserPresetRoundTripTest, ALoadNamesTheCurrentSlotAfterTheFilesProgram) {
  EditorFixture f;
  f.Send(kMsgTagLoadFactoryPreset, "Drum Bus");
  f.Send(kMsgTagSaveUserPreset, "Punch");

  // A second instance, slot 0 current: the loaded state and the name "Drum Bus" go into slot 0,
  // and its next page lists "Drum Bus" twice.
  const PluginPtr other = EditorFixture::MakePlugin();
  RecordingWebView view;
  other->EditorAttach(&view);
  other->EditorPageLoaded();
  other->EditorMessageFromPage(PageMessage(kMsgTagLoadUserPreset, "Punch"));
  EXPECT_EQ(other->GetParam(BandParam(0, kBandThreshold))->Value(), -20.0);
  EXPECT_EQ(other->GetPresetName(0), "Drum Bus");
  view.scripts.clear();
  other->EditorPageLoaded();
  const auto info = nlohmann::json::parse(ArbitraryMessages(view.scripts).front().text);
  EXPECT_EQ(info.at("factoryPresets")[0], "Drum Bus");
  EXPECT_EQ(info.at("factoryPresets")[3], "Drum Bus");
}

TEST(UserPresetRoundTripTest, TheEmptyNameIsTheFileDotFxp) {
  EditorFixture f;
  f.Open();
  f.Send(kMsgTagLoadFactoryPreset, "Guitar Bus");
  const std::vector<double> saved = f.Values();
  f.ClearRecords();
  f.Send(kMsgTagSaveUserPreset, "");
  EXPECT_TRUE(fs::is_regular_file(f.home.UserFolder() / ".fxp"));
  EXPECT_EQ(ListedNames(f), (std::set<std::string>{""}));
  f.Send(kMsgTagLoadFactoryPreset, "Empty");
  f.Send(kMsgTagLoadUserPreset, "");
  EXPECT_EQ(f.Values(), saved);
}

// A preset file whose name is not UTF-8 (made by some other program) could never be named back from
// the page, whose names are UTF-8: it is left out of the list and alone. Its bytes, sent anyway,
// are refused as any unusable name is: nothing is loaded, written or sent.
TEST(UserPresetNameTest, NamesThatAreNotUtf8AreLeftAlone) {
  EditorFixture f;
  const std::string program = ReadFile(FixturePath("drum_bus.fxp"));
  const fs::path bad = f.home.UserFolder() / "Bad\xFF.fxp";
  WriteFile(bad, program);
  f.Open();
  f.ClearRecords();
  f.Send(kMsgTagSaveUserPreset, "Good");
  EXPECT_EQ(ListedNames(f), (std::set<std::string>{"Good"}));

  const std::vector<double> before = f.Values();
  f.ClearRecords();
  f.Send(kMsgTagLoadUserPreset, "Bad\xFF");
  f.Send(kMsgTagSaveUserPreset, "Bad\xFF");
  EXPECT_TRUE(f.view.scripts.empty()) << "neither a list nor values";
  EXPECT_EQ(f.Values(), before);
  EXPECT_EQ(ReadFile(bad), program);
}

TEST(UserPresetNameTest, NamesThatAreNotOneFileNameComponentAreRefused) {
  EditorFixture f;
  f.Open();
  // Program files where each refused name would lead, so that a refusal is not just "not found".
  const std::string program = ReadFile(FixturePath("drum_bus.fxp"));
  const fs::path folder = f.home.UserFolder();
  fs::create_directories(folder / "a");
  fs::create_directories(folder / "etc");
  for (const fs::path& target :
       {f.home.DataHome() / "x.fxp", folder / "a" / "b.fxp", folder / "..fxp", folder / "...fxp",
        folder / "etc" / "x.fxp", folder / "a\\b.fxp", f.home.Root() / "TavrikCorvel.fxp"}) {
    WriteFile(target, program);
  }
  const std::vector<double> before = f.Values();
  const auto treeBefore = Snapshot(f.home.Root());

  for (const char* name :
       {"../x", "a/b", "a\\b", ".", "..", "/etc/x", "etc/x", "x/", "/", "\\", "../../TavrikCorvel"}) {
    SCOPED_TRACE(std::string("name ") + name);
    f.ClearRecords();
    f.Send(kMsgTagSaveUserPreset, name);
    f.Send(kMsgTagLoadUserPreset, name);
    EXPECT_TRUE(f.view.scripts.empty()) << "neither a list nor values";
    EXPECT_TRUE(f.host.informs.empty());
    EXPECT_EQ(f.Values(), before);
    EXPECT_EQ(Snapshot(f.home.Root()), treeBefore) << "the folder and its parent are unchanged";
  }
}

TEST(UserPresetLoadTest, DamagedOrForeignFilesChangeNothing) {
  EditorFixture f;
  f.Open();
  f.Send(kMsgTagLoadFactoryPreset, "Nice Master");
  const std::vector<double> before = f.Values();
  const std::vector<std::string> namesBefore = f.PresetNames();
  const std::string program = ReadFile(FixturePath("drum_bus.fxp"));
  const fs::path path = f.home.UserFolder() / "Bad.fxp";

  const auto expectUnchanged = [&](const std::string& what, const std::string& name = "Bad") {
    f.ClearRecords();
    f.Send(kMsgTagLoadUserPreset, name);
    EXPECT_TRUE(f.view.scripts.empty()) << what;
    EXPECT_TRUE(f.host.informs.empty()) << what;
    EXPECT_EQ(f.Values(), before) << what;
    EXPECT_EQ(f.PresetNames(), namesBefore) << what;
    EXPECT_EQ(f.plugin->GetCurrentPresetIdx(), 2) << what;
  };

  expectUnchanged("no file");
  // Every truncation of a good file: a whole program or nothing.
  // (One new file each: creating is cheaper for the file system than truncating one file anew.)
  for (std::size_t length = 0; length < program.size(); ++length) {
    const std::string name = "Cut" + std::to_string(length);
    WriteFile(f.home.UserFolder() / (name + ".fxp"), program.substr(0, length));
    expectUnchanged("cut to " + std::to_string(length) + " bytes", name);
  }
  const auto patched = [&](std::size_t offset, std::string_view bytes) {
    std::string copy = program;
    copy.replace(offset, bytes.size(), bytes);
    return copy;
  };
  const std::pair<std::string, std::string> damaged[] = {
      {"chunk length past the end", patched(56, "\x7F\xFF\xFF\xFF")},
      {"negative chunk length", patched(56, "\xFF\xFF\xFF\xF0")},
      {"another plug-in's code", ReadFile(FixturePath("foreign_code.fxp"))},
      {"format version 2", patched(12, std::string("\0\0\0\x02", 4))},
      {"unknown kind", patched(8, "FBCh")},
      {"not a program file", patched(0, "RIFF")},
      {"list kind cut short", ReadFile(FixturePath("value_list.fxp")).substr(0, 56 + 4 * 50)},
  };
  for (const auto& [what, bytes] : damaged) {
    WriteFile(path, bytes);
    expectUnchanged(what);
  }
  fs::remove(path);
  fs::create_directories(path);
  expectUnchanged("a folder named like a preset");
}

TEST(UserPresetLoadTest, OtherWritersFilesLoad) {
  struct Case {
    const char* fixture;
    int paramIdx;
    double value;
    std::string slotName;  // slot 0's name afterwards
  };
  const Case cases[] = {
      {"version_10003.fxp", BandParam(0, kBandThreshold), -30.0, "Older"},   // the version is not tested
      {"no_chunk_header.fxp", BandParam(0, kBandThreshold), -42.5, "Bare"},  // state at offset 60
      {"value_list.fxp", BandParam(0, kBandThreshold), -30.0, "Listed"},     // "FxCk": normalised floats
      {"value_list.fxp", kOversampling, 1.0, "Listed"},
      {"long_name.fxp", BandParam(0, kBandGain), 3.0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01"},  // 28 bytes, no zero
      {"latin1_name.fxp", BandParam(1, kBandGain), -3.0, "Caf\xEF\xBF\xBD"},            // repaired to UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    EditorFixture f;
    f.Open();
    fs::copy_file(FixturePath(c.fixture), f.home.UserFolder() / "In.fxp");
    f.ClearRecords();
    f.Send(kMsgTagLoadUserPreset, "In");
    EXPECT_EQ(f.Value(c.paramIdx), c.value);
    EXPECT_EQ(f.PresetNames()[0], c.slotName);
    EXPECT_EQ(f.host.LastValue(c.paramIdx), f.plugin->GetParam(c.paramIdx)->GetNormalized());

    // Saved again, the name field holds at most 27 bytes and a zero byte.
    f.Send(kMsgTagSaveUserPreset, "Out");
    const std::string out = ReadFile(f.home.UserFolder() / "Out.fxp");
    ASSERT_GE(out.size(), 60u);
    const std::string field = out.substr(28, 28);
    EXPECT_EQ(field.substr(0, field.find('\0')), c.slotName.substr(0, 27));
    EXPECT_EQ(field[27], '\0');
  }
}

}  // namespace
}  // namespace tc::editor_test
