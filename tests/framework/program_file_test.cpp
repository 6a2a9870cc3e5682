// Program files (".fxp"): byte-exact saving against fixtures built by an independent script
// (fixtures/make_program_files.py), loading, and refusal of damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(_WIN32)
#include "tests/windows/posix_test_shim.h"
#endif

#include "platform/framework/program_file.h"
#include "tests/framework/test_plugin.h"
#include "tests/support/temp_data_home.h"

namespace tc::fw {
namespace {

using testing::EditorFixture;
using testing::TestPlugin;
using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void PutBigEndian(Bytes& bytes, std::size_t pos, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[pos + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// The values the "edited_long_name.fxp" fixture holds.
void ApplyEdits(TestPlugin& plugin) {
  const double values[] = {1.0, 2.0, -9.9, 10.0, 250.0, 0.0, 4.5};
  for (int i = 0; i < testing::kTestParamCount; ++i) plugin.GetParam(i)->Set(values[i]);
}

const std::vector<double> kDefaults = {0, 0, 0, 10, 100, 1, 0};

TEST(ProgramFileTest, SavedFilesMatchTheIndependentFixturesByteForByte) {
  TestPlugin plugin;
  plugin.MakeDefaultPreset();
  EXPECT_EQ(plugin.MakeProgramFile(), ReadFile(testing::FixturePath("defaults.fxp")));

  ApplyEdits(plugin);
  plugin.ModifyCurrentPreset("A program name longer than 27 bytes");
  const Bytes expected = ReadFile(testing::FixturePath("edited_long_name.fxp"));
  ASSERT_FALSE(expected.empty());
  const testsupport::TempFolder scratch{"tc_fxp_"};
  const std::string& folder = scratch.path();
  const std::string path = folder + "/edited.fxp";
  ASSERT_TRUE(plugin.SaveProgramAsFXP(path));
  EXPECT_EQ(ReadFile(path), expected);
  // Saving again replaces the file.
  ASSERT_TRUE(plugin.SaveProgramAsFXP(path));
  EXPECT_EQ(ReadFile(path), expected);
}

TEST(ProgramFileTest, LoadingTakesTheStateIntoTheCurrentSlotAndRecallsIt) {
  EditorFixture f;
  f.plugin.MakeDefaultPreset();
  ASSERT_TRUE(f.plugin.LoadProgramFromFXP(testing::FixturePath("edited_long_name.fxp")));
  EXPECT_EQ(f.plugin.Values(), (std::vector<double>{1, 2, -9.9, 10, 250, 0, 4.5}));
  EXPECT_EQ(f.plugin.GetPresetName(0), "A program name longer than ");  // the 27 bytes in the file
  EXPECT_EQ(f.plugin.GetCurrentPresetIdx(), 0);
  ASSERT_GE(f.view.scripts.size(), 7u);
  EXPECT_EQ(f.view.scripts.back(), "SPVFD(6, 0.625000)");  // Out 4.5 dB, sent after the recall

  ASSERT_TRUE(f.plugin.LoadProgramFromFXP(testing::FixturePath("defaults.fxp")));
  EXPECT_EQ(f.plugin.Values(), kDefaults);
  EXPECT_EQ(f.plugin.GetPresetName(0), "Empty");
}

TEST(ProgramFileTest, LoadsAListOfNormalisedValues) {
  TestPlugin plugin;
  plugin.MakeDefaultPreset();
  ASSERT_TRUE(plugin.LoadProgramFromFXP(testing::FixturePath("value_list.fxp")));
  const std::vector<double> values = plugin.Values();
  EXPECT_EQ(values[0], 1.0);
  EXPECT_EQ(values[1], 1.0);
  EXPECT_EQ(values[2], -9.0);
  EXPECT_EQ(values[3], 1.0);
  EXPECT_NEAR(values[4], 141.4213562373095, 1e-9);
  EXPECT_EQ(values[5], 0.0);
  EXPECT_EQ(values[6], 18.0);
  EXPECT_EQ(plugin.GetPresetName(0), "Listed");
}

TEST(ProgramFileTest, EveryTruncationIsRefusedAndLeavesTheStateAlone) {
  for (const char* name : {"defaults.fxp", "value_list.fxp"}) {
    const Bytes file = ReadFile(testing::FixturePath(name));
    ASSERT_FALSE(file.empty());
    TestPlugin plugin;
    plugin.MakeDefaultPreset();
    ApplyEdits(plugin);
    const std::vector<double> before = plugin.Values();
    for (std::size_t length = 0; length < file.size(); ++length) {
      // An exact-size copy, so that the sanitizer sees any read past the end.
      const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
      EXPECT_FALSE(plugin.LoadProgramFromBytes(prefix)) << name << " cut to " << length;
    }
    EXPECT_EQ(plugin.Values(), before);
    EXPECT_TRUE(plugin.Records().empty());
    EXPECT_EQ(plugin.GetPresetName(0), "Empty");
  }
}

TEST(ProgramFileTest, HeaderChecks) {
  const Bytes good = ReadFile(testing::FixturePath("defaults.fxp"));
  ASSERT_EQ(good.size(), 303u);
  struct Case {
    std::size_t offset;
    std::uint32_t value;
    bool loads;
    const char* what;
  } cases[] = {
      {0, FourCC("CcnL"), false, "file magic"},
      {8, FourCC("XXXX"), false, "unknown program kind"},
      {12, 2, false, "format version"},
      {16, FourCC("Tvrk"), false, "another plug-in's code"},
      {56, 0x80000000u, false, "negative chunk length"},
      {56, 0x7FFFFFFFu, false, "chunk length past the end"},
      {56, 244, false, "chunk length one past the end"},
      {4, 12345, true, "byte size is not checked"},
      {20, 10003, true, "a 1.0.3 file loads"},
      {24, 99, true, "parameter count is not checked"},
      {56, 200, true, "a chunk length inside the file"},
  };
  for (const auto& c : cases) {
    Bytes file = good;
    PutBigEndian(file, c.offset, c.value);
    TestPlugin plugin;
    plugin.MakeDefaultPreset();
    ApplyEdits(plugin);
    EXPECT_EQ(plugin.LoadProgramFromBytes(file), c.loads) << c.what;
    EXPECT_EQ(plugin.Values() == kDefaults, c.loads) << c.what;
  }
}

TEST(ProgramFileTest, ChunkWithoutTheFrameworkHeaderIsReadFromOffset60) {
  TestPlugin source;
  ApplyEdits(source);
  ByteChunk state;
  source.WriteStateChunk(state);
  ProgramFileHeader header{FourCC("kP3x"), 10004, 7, "Bare"};
  const Bytes file = BuildProgramFile(header, state);

  TestPlugin plugin;
  plugin.MakeDefaultPreset();
  ASSERT_TRUE(plugin.LoadProgramFromBytes(file));
  EXPECT_EQ(plugin.Values(), source.Values());
  EXPECT_EQ(plugin.GetPresetName(0), "Bare");
}

TEST(ProgramFileTest, ProgramNames) {
  Bytes file = ReadFile(testing::FixturePath("defaults.fxp"));
  // A name field without a zero byte gives all 28 bytes; invalid UTF-8 is repaired.
  for (std::size_t i = 0; i < 28; ++i) file[28 + i] = static_cast<std::uint8_t>('a' + i % 26);
  file[28] = 0xFF;
  TestPlugin plugin;
  plugin.MakeDefaultPreset();
  ASSERT_TRUE(plugin.LoadProgramFromBytes(file));
  EXPECT_EQ(plugin.GetPresetName(0),
            "\xEF\xBF\xBD"
            "bcdefghijklmnopqrstuvwxyzab");

  // Saving cuts a long name to 27 bytes, never inside a UTF-8 sequence, and ends it with zero.
  TestPlugin saver;
  saver.MakeDefaultPreset();
  saver.ModifyCurrentPreset(std::string(26, 'x') + "\xC3\xA9");
  const Bytes saved = saver.MakeProgramFile();
  EXPECT_EQ(std::string(saved.begin() + 28, saved.begin() + 56), std::string(26, 'x') + std::string(2, '\0'));
}

TEST(ProgramFileTest, DamagedStateInsideACompleteFileStoresNoNaN) {
  Bytes file = ReadFile(testing::FixturePath("defaults.fxp"));
  for (std::size_t i = 72; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(0xFF - i);
  TestPlugin plugin;
  plugin.MakeDefaultPreset();
  EXPECT_TRUE(plugin.LoadProgramFromBytes(file));
  for (const double v : plugin.Values()) EXPECT_TRUE(std::isfinite(v));
}

TEST(ProgramFileTest, FilesThatCannotBeReadOrWritten) {
  TestPlugin plugin;
  plugin.MakeDefaultPreset();
  const testsupport::TempFolder scratch{"tc_fxp_"};
  const std::string& folder = scratch.path();
  EXPECT_FALSE(plugin.SaveProgramAsFXP(""));
  EXPECT_FALSE(plugin.SaveProgramAsFXP(folder + "/missing/sub/x.fxp"));
  EXPECT_FALSE(plugin.SaveProgramAsFXP(folder));  // a folder
  EXPECT_FALSE(plugin.LoadProgramFromFXP(""));
  EXPECT_FALSE(plugin.LoadProgramFromFXP(folder + "/none.fxp"));
  EXPECT_FALSE(plugin.LoadProgramFromFXP(folder));

  // A file far larger than any program is not read at all.
  const std::string huge = folder + "/huge.fxp";
  { std::ofstream(huge, std::ios::binary) << "CcnK"; }
  std::filesystem::resize_file(huge, kMaxStateBytes + 1);
  EXPECT_FALSE(plugin.LoadProgramFromFXP(huge));
  EXPECT_EQ(plugin.Values(), kDefaults);
}

// A program file of up to kMaxStateBytes loads; one byte more is not read, and nothing changes.
// The state inside is padded with blanks, which may follow a JSON document.
TEST(ProgramFileTest, FilesUpToTheStateBoundLoadAndLargerOnesAreRefused) {
  TestPlugin source;
  source.MakeDefaultPreset();
  ApplyEdits(source);
  const Bytes program = source.MakeProgramFile();
  const auto paddedTo = [&](std::int64_t size) {
    Bytes file = program;
    file.resize(static_cast<std::size_t>(size), ' ');
    const auto chunkLength = static_cast<std::uint32_t>(size - 60);
    PutBigEndian(file, 4, chunkLength + 60);
    PutBigEndian(file, 56, chunkLength);
    const std::uint32_t textLength = chunkLength - 12;  // behind the chunk header and the length
    for (int i = 0; i < 4; ++i) file[68 + i] = static_cast<std::uint8_t>(textLength >> (8 * i));
    return file;
  };
  const testsupport::TempFolder scratch{"tc_fxp_"};
  const std::string path = scratch.path() + "/edge.fxp";
  const auto write = [&](const Bytes& file) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  };

  TestPlugin plugin;
  plugin.MakeDefaultPreset();
  write(paddedTo(kMaxStateBytes + 1));
  EXPECT_FALSE(plugin.LoadProgramFromFXP(path));
  EXPECT_EQ(plugin.Values(), kDefaults);
  write(paddedTo(kMaxStateBytes));
  EXPECT_TRUE(plugin.LoadProgramFromFXP(path));
  EXPECT_EQ(plugin.Values(), source.Values());
}

}  // namespace
}  // namespace tc::fw
