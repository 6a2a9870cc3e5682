// Hostile contents of the user folder: what stands where "preferences.json" or a user preset is
// expected may be a pipe, a folder, a link loop, a device, an endless or huge file, text nested
// millions deep, or a file the user cannot read. Creating an instance, loading and saving must
// return at once, with memory bounded, and refuse cleanly.
//
// Each case runs in a child process (tests/support/child_process.h): a hang is stopped by an alarm
// there, and the child's peak resident memory is measured on its own. Tests run as root here;
// "unreadable" means something only to an ordinary user, so that case runs its child as the user
// "nobody".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/plugin/plugin_test_support.h"
#include "tests/support/child_process.h"

namespace tc::plugintest {
namespace {

namespace fs = std::filesystem;

// Peak resident memory a child may add to what it inherited: an instance, a 1 MiB program file
// read and parsed, and the sanitizers' bookkeeping fit well below it; reading any of these files
// whole (1 GiB sparse, /dev/zero, ten million "[") does not.
constexpr long kMaxAddedResidentKb = 256 * 1024;

using testsupport::ChildOutcome;
using testsupport::RunInChild;

std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A program file of this plug-in whose state text is `text`: the header of the committed default
// preset (made by tests/plugin/fixtures/make_user_presets.py), lengths patched for the new text.
std::string ProgramFileAround(std::string_view text) {
  std::string file = ReadBytes(FixturePath("defaults.fxp")).substr(0, 56);
  const auto putBigEndian = [&file](std::size_t pos, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file[pos + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
  };
  const auto n = static_cast<std::uint32_t>(12 + text.size());
  file.resize(60);
  putBigEndian(4, n + 60);
  putBigEndian(56, n);
  const auto appendLittleEndian = [&file](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<char>(v >> (8 * i)));
  };
  appendLittleEndian(0x70666674);  // the framework chunk header
  appendLittleEndian(0x00010000);
  appendLittleEndian(static_cast<std::uint32_t>(text.size()));
  file.append(text);
  return file;
}

// One hostile entry, made at a path; `regular` when it is a regular file (which a save replaces).
struct HostileEntry {
  const char* what;
  bool regular;
  std::function<void(const std::string& path, bool preset)> make;
};

const HostileEntry kHostileEntries[] = {
    {"a FIFO", false, [](const std::string& p, bool) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
    {"a folder", false, [](const std::string& p, bool) { ASSERT_EQ(::mkdir(p.c_str(), 0755), 0); }},
    {"a link to itself", false,
     [](const std::string& p, bool) { ASSERT_EQ(::symlink(fs::path(p).filename().c_str(), p.c_str()), 0); }},
    {"a link to /dev/zero", false, [](const std::string& p, bool) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); }},
    {"a sparse file of 1 GiB", true,
     [](const std::string& p, bool) {
       const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
       ASSERT_GE(fd, 0);
       ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
       ::close(fd);
     }},
    {"ten million [", true,
     [](const std::string& p, bool preset) {
       const std::string nested(10'000'000, '[');
       WriteBytes(p, preset ? ProgramFileAround(nested) : nested);
     }},
    // A document the reader would take but for the nesting limit: a member nested 40 deep beside a
    // UI mode, or beside a parameter value.
    {"nesting beyond the limit", true,
     [](const std::string& p, bool preset) {
       const std::string deep = std::string(40, '[') + std::string(40, ']');
       WriteBytes(p, preset ? ProgramFileAround(
                                  "{\"params\":[{\"name\":\"Threshold 1\",\"value\":-30,\"deep\":" + deep + "}]}")
                            : "{\"dark\":2,\"deep\":" + deep + "}");
     }},
    {"a file nobody may read", true,
     [](const std::string& p, bool preset) {
       WriteBytes(p, preset ? ReadBytes(FixturePath("drum_bus.fxp")) : std::string("{\"dark\":2}"));
       ASSERT_EQ(::chmod(p.c_str(), 0), 0);
     }},
};

bool NeedsOrdinaryUser(const HostileEntry& entry) { return std::string_view(entry.what) == "a file nobody may read"; }

// The scratch folder must be open to "nobody" for the unreadable case to be about the file alone.
void OpenToEveryone(const TempDataHome& home) {
  ::chmod(home.root().c_str(), 0755);
  ::chmod(home.folder().c_str(), 0777);
}

mode_t KindAt(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? (status.st_mode & S_IFMT) : 0;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(HostileFilesTest, PreferencesFileGivesTheDefaultModeAtOnce) {
  for (const HostileEntry& entry : kHostileEntries) {
    SCOPED_TRACE(entry.what);
    TempDataHome home;
    fs::create_directories(home.folder());
    OpenToEveryone(home);
    const std::string path = home.folder() + "/preferences.json";
    entry.make(path, false);
    const ChildOutcome outcome = RunInChild(
        [] {
          TavrikCorvel plugin{fw::InstanceInfo{}};
          const int mode = Probe::uiMode(plugin);
          return mode == kUIModeAuto ? std::string() : "mode " + std::to_string(mode);
        },
        NeedsOrdinaryUser(entry));
    EXPECT_EQ(outcome.failure, "");
    EXPECT_LT(outcome.addedResidentKb, kMaxAddedResidentKb);
    if (!outcome.failure.empty()) continue;  // this process would hang or fail the same way
    // A new mode is written over a regular file only; anything else stays as it was.
    const mode_t kindBefore = KindAt(path);
    {
      TavrikCorvel plugin{fw::InstanceInfo{}};
      if (!NeedsOrdinaryUser(entry)) {
        EXPECT_EQ(Probe::uiMode(plugin), kUIModeAuto);
      }
      if (entry.regular) {
        plugin.WritePreferences(kUIModeDark);
        EXPECT_EQ(ReadBytes(path), "{\"dark\":2}");
      } else {
        const ChildOutcome write = RunInChild([&plugin] {
          plugin.WritePreferences(kUIModeDark);
          return std::string();
        });
        EXPECT_EQ(write.failure, "");
        EXPECT_EQ(KindAt(path), kindBefore);
      }
    }
    EXPECT_EQ(FolderEntries(home.folder()), std::vector<std::string>{"preferences.json"});  // no temporary left
  }
}

std::vector<double> Values(TavrikCorvel& plugin) {
  std::vector<double> values;
  for (int i = 0; i < plugin.NParams(); ++i) values.push_back(plugin.GetParam(i)->Value());
  return values;
}

// Every parameter within its range (and so finite).
std::string OutOfRange(TavrikCorvel& plugin) {
  for (int i = 0; i < plugin.NParams(); ++i) {
    const fw::Param& param = *plugin.GetParam(i);
    if (!(param.Value() >= param.GetMin() && param.Value() <= param.GetMax())) {
      return param.GetName() + " = " + std::to_string(param.Value());
    }
  }
  return {};
}

TEST(HostileFilesTest, PresetLoadAndSaveRefuseCleanly) {
  for (const HostileEntry& entry : kHostileEntries) {
    SCOPED_TRACE(entry.what);
    TempDataHome home;
    fs::create_directories(home.folder());
    OpenToEveryone(home);
    const std::string path = home.folder() + "/Hostile.fxp";
    entry.make(path, true);
    const mode_t kindBefore = KindAt(path);

    // Loading changes nothing: a whole program file of this plug-in whose text is damaged is
    // refused like anything else.
    const ChildOutcome load = RunInChild(
        [] {
          TavrikCorvel plugin{fw::InstanceInfo{}};
          plugin.SetParameterValue(BandParam(0, kBandThreshold), 0.25);
          const std::vector<double> before = Values(plugin);
          Probe::loadUserPreset(plugin, "Hostile");
          if (Values(plugin) != before) return std::string("the load changed parameters");
          return OutOfRange(plugin);
        },
        NeedsOrdinaryUser(entry));
    EXPECT_EQ(load.failure, "");
    EXPECT_LT(load.addedResidentKb, kMaxAddedResidentKb);

    // Saving under that name replaces a regular file with a whole preset, and leaves anything
    // else where it is; no temporary file stays behind.
    const ChildOutcome save = RunInChild([] {
      TavrikCorvel plugin{fw::InstanceInfo{}};
      plugin.SetParameterValue(BandParam(0, kBandThreshold), 0.25);
      Probe::saveUserPreset(plugin, "Hostile");
      return std::string();
    });
    EXPECT_EQ(save.failure, "");
    EXPECT_EQ(FolderEntries(home.folder()), std::vector<std::string>{"Hostile.fxp"});
    if (entry.regular) {
      EXPECT_EQ(KindAt(path), static_cast<mode_t>(S_IFREG));
      TavrikCorvel plugin{fw::InstanceInfo{}};
      Probe::loadUserPreset(plugin, "Hostile");
      EXPECT_DOUBLE_EQ(plugin.GetParam(BandParam(0, kBandThreshold))->GetNormalized(), 0.25);
    } else {
      EXPECT_EQ(KindAt(path), kindBefore);
    }
  }
}

// A save that fails part-way (here: the file size limit of the process, as a full disk would)
// leaves the preset that was there whole, and no temporary file.
TEST(HostileFilesTest, FailedSaveLeavesThePreviousPresetWhole) {
  TempDataHome home;
  fs::create_directories(home.folder());
  const std::string path = home.folder() + "/Kept.fxp";
  const std::string kept = ReadBytes(FixturePath("drum_bus.fxp"));
  WriteBytes(path, kept);
  const ChildOutcome save = RunInChild([] {
    TavrikCorvel plugin{fw::InstanceInfo{}};
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit failed");
    Probe::saveUserPreset(plugin, "Kept");
    return std::string();
  });
  EXPECT_EQ(save.failure, "");
  EXPECT_EQ(ReadBytes(path), kept);
  EXPECT_EQ(FolderEntries(home.folder()), std::vector<std::string>{"Kept.fxp"});
}

}  // namespace
}  // namespace tc::plugintest
