// Saving a file whole on Linux (AtomicFileWriter, WriteFileAtomically): the save follows links to
// the file they name, keeps that file's mode and owner, and refuses, with nothing written, what
// opening the file for writing would refuse. The tests run as root, to whom every file is
// writable: each save runs in a child process, as the user "nobody" wherever a permission is the
// point (tests/support/child_process.h), with the creation mask 027 so that a kept mode cannot be
// mistaken for a new file's.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/framework/file_system.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_data_home.h"

namespace tc::savetest {
namespace {

namespace fs = std::filesystem;
using fw::AtomicFileWriter;
using fw::WriteFileAtomically;
using testsupport::kNobodyGid;
using testsupport::kNobodyUid;
using testsupport::RunInChild;
using testsupport::TempFolder;

constexpr mode_t kCreationMask = 027;
constexpr std::string_view kOld = "old content";
constexpr std::string_view kNew = "new content, longer than the old";

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::optional<std::string> ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

enum class Owner { kRoot, kNobody };

void Own(const std::string& path, Owner owner, mode_t mode) {
  const uid_t uid = owner == Owner::kNobody ? kNobodyUid : 0;
  const gid_t gid = owner == Owner::kNobody ? kNobodyGid : 0;
  ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

void MakeFolder(const std::string& path, mode_t mode, Owner owner = Owner::kNobody) {
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
  Own(path, owner, mode);
}

void MakeFile(const std::string& path, mode_t mode, Owner owner = Owner::kNobody) {
  std::ofstream(path, std::ios::binary) << kOld;
  Own(path, owner, mode);
}

void MakeLink(const std::string& path, const std::string& text) {
  ASSERT_EQ(::symlink(text.c_str(), path.c_str()), 0) << path;
  ASSERT_EQ(::lchown(path.c_str(), kNobodyUid, kNobodyGid), 0);
}

// The scratch folder of one case: "user" holds the file the save names (user/Preset.fxp);
// "synced" is another folder, where links lead. Both belong to nobody unless a case says otherwise.
class Scene {
 public:
  Scene() : mFolder("tc_save_") { ::chmod(mFolder.path().c_str(), 0755); }
  std::string operator()(std::string_view relative) const { return mFolder.path() + "/" + std::string(relative); }
  std::string target() const { return (*this)("user/Preset.fxp"); }

 private:
  TempFolder mFolder;
};

bool TemporaryLeft(const Scene& scene) {
  for (const auto& entry : fs::recursive_directory_iterator(scene(""))) {
    if (entry.path().filename().string().starts_with(".save-")) return true;
  }
  return false;
}

struct SaveCase {
  const char* what;
  bool asNobody;                           // the save runs as nobody (else as root)
  std::function<void(const Scene&)> make;  // the folders and files before the save
  bool saved;                              // WriteFileAtomically's result
  const char* why;                         // the writer's Failure() (its start), "" when saved
  const char* real;                        // the file that holds the content afterwards
  bool existedBefore;                      // it held kOld before (else it was absent)
  mode_t mode;                             // its permission bits afterwards
  Owner owner;                             // its owner afterwards
  const char* linkText;                    // user/Preset.fxp is this link afterwards, if any
};

const auto kUserFolder = [](const Scene& s) { MakeFolder(s("user"), 0755); };
const auto kBothFolders = [](const Scene& s) {
  MakeFolder(s("user"), 0755);
  MakeFolder(s("synced"), 0755);
};

const SaveCase kSaveCases[] = {
    {"a new file gets 0666 less the creation mask", true, kUserFolder, true, "", "user/Preset.fxp", false, 0640,
     Owner::kNobody, nullptr},
    {"an existing file keeps its mode", true,
     [](const Scene& s) {
       kUserFolder(s);
       MakeFile(s.target(), 0664);
     },
     true, "", "user/Preset.fxp", true, 0664, Owner::kNobody, nullptr},
    {"a private file stays private", true,
     [](const Scene& s) {
       kUserFolder(s);
       MakeFile(s.target(), 0600);
     },
     true, "", "user/Preset.fxp", true, 0600, Owner::kNobody, nullptr},
    {"a read-only file is not written", true,
     [](const Scene& s) {
       kUserFolder(s);
       MakeFile(s.target(), 0444);
     },
     false, "it is read-only", "user/Preset.fxp", true, 0444, Owner::kNobody, nullptr},
    {"another user's file in the user's own folder is not written", true,
     [](const Scene& s) {
       kUserFolder(s);
       MakeFile(s.target(), 0644, Owner::kRoot);
     },
     false, "it is read-only", "user/Preset.fxp", true, 0644, Owner::kRoot, nullptr},
    {"a writable file in a folder the user may not write is not written", true,
     [](const Scene& s) {
       kUserFolder(s);
       MakeFile(s.target(), 0666);
       Own(s("user"), Owner::kNobody, 0555);
     },
     false, "no file can be made in the folder ", "user/Preset.fxp", true, 0666, Owner::kNobody, nullptr},
    {"root may replace a read-only file, which keeps its mode and owner", false,
     [](const Scene& s) {
       kUserFolder(s);
       MakeFile(s.target(), 0444);
     },
     true, "", "user/Preset.fxp", true, 0444, Owner::kNobody, nullptr},
    {"a relative link into another folder: its target is replaced, the link stays", true,
     [](const Scene& s) {
       kBothFolders(s);
       MakeFile(s("synced/Real.fxp"), 0640);
       MakeLink(s.target(), "../synced/Real.fxp");
     },
     true, "", "synced/Real.fxp", true, 0640, Owner::kNobody, "../synced/Real.fxp"},
    {"a chain of links, the last one absolute", true,
     [](const Scene& s) {
       kBothFolders(s);
       MakeFile(s("synced/Real.fxp"), 0600);
       MakeLink(s("user/Middle.fxp"), s("synced/Real.fxp"));
       MakeLink(s.target(), "Middle.fxp");
     },
     true, "", "synced/Real.fxp", true, 0600, Owner::kNobody, "Middle.fxp"},
    {"a link to a read-only file", true,
     [](const Scene& s) {
       kBothFolders(s);
       MakeFile(s("synced/Real.fxp"), 0444);
       MakeLink(s.target(), "../synced/Real.fxp");
     },
     false, "it is read-only", "synced/Real.fxp", true, 0444, Owner::kNobody, "../synced/Real.fxp"},
    {"a link into a folder the user may not write: the link is not replaced instead", true,
     [](const Scene& s) {
       kBothFolders(s);
       MakeFile(s("synced/Real.fxp"), 0666);
       Own(s("synced"), Owner::kNobody, 0555);
       MakeLink(s.target(), "../synced/Real.fxp");
     },
     false, "no file can be made in the folder ", "synced/Real.fxp", true, 0666, Owner::kNobody, "../synced/Real.fxp"},
    {"a dangling link into a folder that exists: nothing is made there", true,
     [](const Scene& s) {
       kBothFolders(s);
       MakeLink(s.target(), "../synced/Missing.fxp");
     },
     false, "it is a symbolic link that leads nowhere", "synced/Missing.fxp", false, 0, Owner::kNobody,
     "../synced/Missing.fxp"},
    {"a dangling link into a folder that is gone", true,
     [](const Scene& s) {
       kUserFolder(s);
       MakeLink(s.target(), "../unmounted/Missing.fxp");
     },
     false, "it is a symbolic link that leads nowhere", "unmounted/Missing.fxp", false, 0, Owner::kNobody,
     "../unmounted/Missing.fxp"},
};

TEST(AtomicSaveTest, FollowsLinksKeepsModesAndRefusesWhatTheUserMayNotWrite) {
  for (const SaveCase& c : kSaveCases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    c.make(scene);
    const std::string target = scene.target();
    const auto save = RunInChild(
        [&] {
          ::umask(kCreationMask);
          const std::string why = AtomicFileWriter(target).Failure();  // dropped: nothing written
          if (!why.starts_with(c.why) || why.empty() != (*c.why == '\0')) return "the reason given: " + why;
          const bool saved = WriteFileAtomically(target, Bytes(kNew));
          return saved == c.saved ? std::string() : std::string(saved ? "saved" : "refused");
        },
        c.asNobody);
    EXPECT_EQ(save.failure, "");

    const std::string real = scene(c.real);
    const std::optional<std::string> content = ReadBytes(real);
    if (c.saved) {
      EXPECT_EQ(content, std::string(kNew));
    } else if (c.existedBefore) {
      EXPECT_EQ(content, std::string(kOld));
    } else {
      EXPECT_FALSE(content.has_value()) << "nothing is made where a dangling link points";
    }
    struct stat status {};
    if (content && ::stat(real.c_str(), &status) == 0) {
      EXPECT_EQ(status.st_mode & 07777, c.mode) << std::oct << (status.st_mode & 07777);
      EXPECT_EQ(status.st_uid, c.owner == Owner::kNobody ? kNobodyUid : 0u);
      EXPECT_TRUE(S_ISREG(status.st_mode));
    }
    if (c.linkText != nullptr) {
      std::error_code error;
      EXPECT_TRUE(fs::is_symlink(target, error)) << "the link stays a link";
      EXPECT_EQ(fs::read_symlink(target, error).string(), c.linkText);
    }
    EXPECT_FALSE(TemporaryLeft(scene));
  }
}

// A writer takes its content in parts, keeps it in a private temporary file meanwhile and leaves
// the target alone until the commit; an abort, or a writer dropped uncommitted, leaves the target
// as it was. Of two writers of one file, the last commit wins whole.
TEST(AtomicSaveTest, WriterCommitsPartsWholeAndAbortsCleanly) {
  Scene scene;
  MakeFolder(scene("user"), 0755);
  MakeFile(scene.target(), 0644);
  const std::string target = scene.target();
  {
    AtomicFileWriter writer(target);
    ASSERT_TRUE(writer.IsOpen());
    EXPECT_TRUE(writer.Write(Bytes("new ")));
    EXPECT_TRUE(writer.Write(Bytes("in p_")));
    // A part written again where it was, as a sound file's header is; Write goes on at the end.
    EXPECT_TRUE(writer.WriteAt(7, Bytes("pa")));
    EXPECT_TRUE(writer.Write(Bytes("rts")));
    EXPECT_EQ(ReadBytes(writer.TemporaryPath()), "new in parts");
    EXPECT_TRUE(writer.TemporaryPath().starts_with(scene("user/.save-"))) << writer.TemporaryPath();
    EXPECT_EQ(ReadBytes(target), std::string(kOld));
    for (const auto& entry : fs::directory_iterator(scene("user"))) {
      if (entry.path().filename().string().starts_with(".save-")) {
        EXPECT_EQ(entry.status().permissions(), fs::perms::owner_read | fs::perms::owner_write);
      }
    }
    EXPECT_TRUE(writer.Commit());
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(writer.Failure(), "");
    EXPECT_EQ(writer.TemporaryPath(), "");
    EXPECT_FALSE(writer.Commit());
  }
  EXPECT_EQ(ReadBytes(target), "new in parts");

  // A gap left by WriteAt past the end reads as zeros.
  {
    AtomicFileWriter gap(scene("user/Gap.bin"));
    EXPECT_TRUE(gap.Write(Bytes("ab")));
    EXPECT_TRUE(gap.WriteAt(4, Bytes("c")));
    EXPECT_TRUE(gap.Write(Bytes("d")));
    EXPECT_TRUE(gap.Commit());
  }
  EXPECT_EQ(ReadBytes(scene("user/Gap.bin")), std::string("ab\0\0cd", 6));
  fs::remove(scene("user/Gap.bin"));

  {
    AtomicFileWriter aborted(target);
    EXPECT_TRUE(aborted.Write(Bytes("lost")));
    aborted.Abort();
    EXPECT_FALSE(aborted.Write(Bytes("x")));
    EXPECT_FALSE(aborted.Commit());
    AtomicFileWriter dropped(target);
    EXPECT_TRUE(dropped.Write(Bytes("lost too")));
  }
  EXPECT_EQ(ReadBytes(target), "new in parts");
  EXPECT_FALSE(TemporaryLeft(scene));

  AtomicFileWriter first(target);
  AtomicFileWriter second(target);
  EXPECT_TRUE(first.Write(Bytes("first")));
  EXPECT_TRUE(second.Write(Bytes("second")));
  EXPECT_TRUE(second.Commit());
  EXPECT_TRUE(first.Commit());
  EXPECT_EQ(ReadBytes(target), "first");

  // A folder refuses at once: nothing to write to.
  AtomicFileWriter refused(scene("user"));
  EXPECT_FALSE(refused.IsOpen());
  EXPECT_EQ(refused.Failure(), "it is a folder");
  EXPECT_EQ(AtomicFileWriter(scene("gone/Preset.fxp")).Failure(), "the folder " + scene("gone") + " does not exist");
  EXPECT_FALSE(refused.Write(Bytes("x")));
  EXPECT_FALSE(refused.Commit());
  EXPECT_FALSE(TemporaryLeft(scene));
  struct stat status {};
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
}

// The target is checked again at the commit: one made read-only, or replaced by a folder, while
// the writer wrote (a long render) is refused then, with nothing written.
TEST(AtomicSaveTest, CommitRefusesATargetChangedMeanwhile) {
  Scene scene;
  MakeFolder(scene("user"), 0755);
  MakeFile(scene.target(), 0644);
  const std::string target = scene.target();
  const auto save = RunInChild(
      [&] {
        AtomicFileWriter readOnly(target);
        if (!readOnly.Write(Bytes(kNew))) return std::string("write failed");
        ::chmod(target.c_str(), 0444);
        if (readOnly.Commit()) return std::string("committed over a read-only file");
        return readOnly.Failure() == "it is read-only" ? std::string() : "the reason given: " + readOnly.Failure();
      },
      true);
  EXPECT_EQ(save.failure, "");
  EXPECT_EQ(ReadBytes(target), std::string(kOld));

  AtomicFileWriter folder(target);
  EXPECT_TRUE(folder.Write(Bytes(kNew)));
  fs::remove(target);
  fs::create_directory(target);
  EXPECT_FALSE(folder.Commit());
  EXPECT_EQ(folder.Failure(), "it is a folder");
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_FALSE(TemporaryLeft(scene));
}

// A write the system refuses (here the file-size limit; a full disk alike) aborts the writer with
// the system's reason, and the target stays as it was.
TEST(AtomicSaveTest, FailedWriteGivesTheSystemsReason) {
  Scene scene;
  MakeFolder(scene("user"), 0755);
  MakeFile(scene.target(), 0644);
  const std::string target = scene.target();
  const auto save = RunInChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
    const rlimit limit{8, 8};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    AtomicFileWriter writer(target);
    if (writer.Write(Bytes(kNew))) return std::string("wrote past the limit");
    if (writer.IsOpen() || writer.Commit()) return std::string("still open");
    return writer.Failure() == "File too large" ? std::string() : "the reason given: " + writer.Failure();
  });
  EXPECT_EQ(save.failure, "");
  EXPECT_EQ(ReadBytes(target), std::string(kOld));
  EXPECT_FALSE(TemporaryLeft(scene));
}

}  // namespace
}  // namespace tc::savetest
