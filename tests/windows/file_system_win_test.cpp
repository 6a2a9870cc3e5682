// Files, folders and the settings folder by UTF-8 path on Windows (run under Wine): a name outside
// ASCII written through the framework is the right UTF-16 name on disk and comes back unchanged
// from the listing; the listing's own rules; what is refused; reads only of regular files within
// a bound, and saves through a temporary file that leave the old file whole when they fail, follow
// links and keep what the user set on the file.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "platform/framework/file_system.h"
#include "platform/framework/settings_folder.h"
#include "platform/framework/win/utf16.h"
#include "tests/windows/win_test_support.h"

namespace tc::fw {
namespace {

using test::win::ExistsWide;
using test::win::ScratchFolder;

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

std::vector<std::string> Listed(const std::string& folder) {
  std::vector<std::string> names;
  EXPECT_TRUE(ListFolder(folder, names)) << folder;
  std::sort(names.begin(), names.end());
  return names;
}

// Each name as UTF-8 bytes and, independently, as the UTF-16 literal the file must carry on disk.
struct NameCase {
  const char* utf8;
  const wchar_t* utf16;
};
const NameCase kNames[] = {
    {"Caf\xC3\xA9 cr\xC3\xA8me", L"Caf\u00e9 cr\u00e8me"},  // Latin-1 range
    {"\xC3\x84rger \xC3\xBC"
     "ber \xC3\x96l",
     L"\u00c4rger \u00fcber \u00d6l"},                                // upper case too
    {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", L"\u65e5\u672c\u8a9e"},  // three-byte forms
    {"Knob \xF0\x9F\x8E\x9B", L"Knob \U0001F39B"},                    // a surrogate pair
    {"plain", L"plain"},
};

TEST(WindowsFiles, NamesOutsideAsciiSurviveWriteListAndRead) {
  ScratchFolder folder;
  for (const NameCase& name : kNames) {
    SCOPED_TRACE(name.utf8);
    const std::string path = folder.utf8() + "/" + name.utf8 + ".fxp";
    const std::string content = std::string("content of ") + name.utf8;

    ASSERT_TRUE(WriteFileAtomically(path, Bytes(content)));

    // On disk under exactly the UTF-16 name (not the bytes read in some ANSI code page).
    EXPECT_TRUE(ExistsWide(folder.path() / (std::wstring(name.utf16) + L".fxp")));
    EXPECT_TRUE(PathExists(path));
    EXPECT_FALSE(IsFolder(path));

    std::vector<std::uint8_t> back;
    EXPECT_TRUE(ReadRegularFile(path, 1024, back));
    EXPECT_EQ(Text(back), content);

    // The stream path names the same file.
    std::ifstream stream(PathFromUtf8(path), std::ios::binary);
    EXPECT_TRUE(stream.good());
  }

  std::vector<std::string> expected = {".", ".."};
  for (const NameCase& name : kNames) expected.push_back(std::string(name.utf8) + ".fxp");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Listed(folder.utf8()), expected);
}

TEST(WindowsFiles, FoldersOutsideAsciiAreMadeOneLevelAtATime) {
  ScratchFolder folder;
  const std::string level1 = folder.utf8() + "\\Pr\xC3\xA9r\xC3\xA9glages";
  EXPECT_FALSE(MakeFolder(level1 + "/sous-dossier"));  // the parent is missing: not made
  EXPECT_TRUE(MakeFolder(level1));
  EXPECT_FALSE(MakeFolder(level1));  // already there
  EXPECT_TRUE(IsFolder(level1));
  EXPECT_TRUE(ExistsWide(folder.path() / L"Pr\u00e9r\u00e9glages"));

  // The settings-folder helper makes every missing level, as on Linux.
  const std::string deep = folder.utf8() + "\\a\\\xC3\xA9t\xC3\xA9/\xE6\x97\xA5";
  EXPECT_TRUE(CreateFolderPath(deep));
  EXPECT_TRUE(ExistsWide(folder.path() / L"a" / L"\u00e9t\u00e9" / L"\u65e5"));
  EXPECT_TRUE(CreateFolderPath(deep));  // already there
}

// Every entry, whatever its kind, "." and ".." included; the order is the system's.
TEST(WindowsFiles, ListingYieldsEveryEntryOfTheFolder) {
  ScratchFolder folder;
  for (const char* file : {"Warm.fxp", "notes.txt", "Old.FXP", "a.fxp.bak", ".fxp"}) {
    ASSERT_TRUE(WriteFileAtomically(folder.utf8() + "/" + file, {})) << file;
  }
  ASSERT_TRUE(MakeFolder(folder.utf8() + "/Set.fxp"));
  const std::vector<std::string> expected = {".",       "..",       ".fxp",      "Old.FXP",
                                             "Set.fxp", "Warm.fxp", "a.fxp.bak", "notes.txt"};
  EXPECT_EQ(Listed(folder.utf8()), expected);
  // A trailing separator, and the folder given relative to the current folder, list the same.
  EXPECT_EQ(Listed(folder.utf8() + "\\"), expected);
  const std::filesystem::path current = std::filesystem::current_path();
  std::filesystem::current_path(folder.path().parent_path());
  const std::u8string leaf = folder.path().filename().u8string();
  EXPECT_EQ(Listed(std::string(leaf.begin(), leaf.end())), expected);
  std::filesystem::current_path(current);
}

TEST(WindowsFiles, ListingRefusesWhatItCannotOpen) {
  ScratchFolder folder;
  // A path whose text is 260 UTF-16 units or more lists nothing, even when it would resolve to
  // a short one (the classic limit applies before GetFullPathNameW).
  std::string longWay = folder.utf8();
  while (longWay.size() < 300) longWay += "\\x\\..";
  const struct {
    const char* why;
    std::string path;
  } cases[] = {
      {"missing folder", folder.utf8() + "/missing"},
      {"a file, not a folder", folder.utf8() + "/file.fxp"},
      {"longer than the classic limit", longWay},
      {"invalid UTF-8", folder.utf8() + "/\xC3("},
      {"a NUL inside", folder.utf8() + std::string("\0/x", 3)},
      {"empty", ""},
  };
  ASSERT_TRUE(WriteFileAtomically(folder.utf8() + "/file.fxp", {}));
  for (const auto& c : cases) {
    std::vector<std::string> names = {"stale"};
    EXPECT_FALSE(ListFolder(c.path, names)) << c.why;
    EXPECT_TRUE(names.empty()) << c.why;
  }
  std::vector<std::string> names;
  EXPECT_TRUE(ListFolder(longWay.substr(0, folder.utf8().size() + 5), names));  // one "\x\.."
}

// Long names outside ASCII come back whole. (A name whose UTF-8 form exceeds 259 bytes, which the
// listing would give by its 8.3 name, cannot exist under Wine: Linux file systems store the UTF-8
// form and end at 255 bytes.)
TEST(WindowsFiles, ListingKeepsLongNamesWhole) {
  ScratchFolder folder;
  const struct {
    std::wstring wide;
    std::string utf8;
  } names[] = {
      {std::wstring(125, L'\u00e9') + L".fxp",
       [] {
         std::string text;
         for (int i = 0; i < 125; ++i) text += "\xC3\xA9";
         return text + ".fxp";
       }()},  // 254 bytes
      {std::wstring(83, L'\u8a9e') + L".fxp",
       [] {
         std::string text;
         for (int i = 0; i < 83; ++i) text += "\xE8\xAA\x9E";
         return text + ".fxp";
       }()},  // 253 bytes
  };
  for (const auto& name : names) {
    HANDLE file = CreateFileW((folder.path() / name.wide).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
  }
  std::vector<std::string> expected = {".", "..", names[0].utf8, names[1].utf8};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Listed(folder.utf8()), expected);
}

TEST(WindowsFiles, PathsThatNameNothingAreRefused) {
  ScratchFolder folder;
  const std::string cases[] = {
      folder.utf8() + "/\xC3(.fxp",                 // invalid UTF-8
      folder.utf8() + "/\xC0\xAF.fxp",              // overlong '/'
      folder.utf8() + "/\xED\xA0\x80.fxp",          // an encoded surrogate
      folder.utf8() + std::string("/a\0b.fxp", 8),  // NUL inside
      "",
  };
  for (const std::string& path : cases) {
    SCOPED_TRACE(::testing::PrintToString(path));
    EXPECT_FALSE(WriteFileAtomically(path, Bytes("x")));
    std::vector<std::uint8_t> bytes;
    EXPECT_FALSE(ReadRegularFile(path, 1024, bytes));
    EXPECT_FALSE(PathExists(path));
    EXPECT_FALSE(MakeFolder(path));
    EXPECT_TRUE(PathFromUtf8(path).empty());
  }
  std::vector<std::string> names;
  ASSERT_TRUE(ListFolder(folder.utf8(), names));
  EXPECT_EQ(names.size(), 2u);  // nothing was created under another name
}

// Reads take a regular file within the bound only: a folder, a device or a larger file is refused
// at once (reading "CON" would wait for console input; "NUL" reads as empty, which is no file).
TEST(WindowsFiles, OnlyRegularFilesWithinTheBoundAreRead) {
  ScratchFolder folder;
  const std::string file = folder.utf8() + "/\xC3\xA9t\xC3\xA9.json";
  ASSERT_TRUE(WriteFileAtomically(file, Bytes("0123456789")));
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(ReadRegularFile(file, 10, bytes));
  EXPECT_EQ(Text(bytes), "0123456789");
  EXPECT_FALSE(ReadRegularFile(file, 9, bytes));
  EXPECT_TRUE(bytes.empty());
  for (const std::string& path : {folder.utf8(), std::string("NUL"), std::string("CON"), std::string("\\\\.\\NUL"),
                                  folder.utf8() + "/missing.json"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(ReadRegularFile(path, 1 << 20, bytes));
  }
}

// A save replaces the file whole through a temporary file that does not stay behind; it refuses a
// target that is not a regular file, and a folder that is missing.
TEST(WindowsFiles, ReplaceSwapsWholeFilesAndRefusesTheRest) {
  ScratchFolder folder;
  const std::string file = folder.utf8() + "/Pr\xC3\xA9set.fxp";
  ASSERT_TRUE(WriteFileAtomically(file, Bytes("first version, longer")));
  ASSERT_TRUE(WriteFileAtomically(file, Bytes("second")));
  std::vector<std::uint8_t> bytes;
  EXPECT_TRUE(ReadRegularFile(file, 1024, bytes));
  EXPECT_EQ(Text(bytes), "second");
  ASSERT_TRUE(MakeFolder(folder.utf8() + "/Set.fxp"));
  EXPECT_FALSE(WriteFileAtomically(folder.utf8() + "/Set.fxp", Bytes("x")));
  EXPECT_TRUE(IsFolder(folder.utf8() + "/Set.fxp"));
  EXPECT_FALSE(WriteFileAtomically(folder.utf8() + "/missing/x.fxp", Bytes("x")));
  EXPECT_FALSE(WriteFileAtomically("NUL", Bytes("x")));
  // The reasons, for a message after "cannot write FILE: ".
  EXPECT_EQ(AtomicFileWriter(folder.utf8() + "/Set.fxp").Failure(), "it is a folder");
  EXPECT_EQ(AtomicFileWriter(folder.utf8() + "/missing/x.fxp").Failure(), "its folder does not exist");
  EXPECT_EQ(Listed(folder.utf8()), (std::vector<std::string>{".", "..", "Pr\xC3\xA9set.fxp", "Set.fxp"}));
}

bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name") != nullptr; }

// Under Wine: runs a program of the system below (Z: is its root) in `folder`, with arguments in
// ASCII, and waits until `done` holds (Wine's handle to such a process cannot be waited on).
bool RunBelowWine(const wchar_t* program, std::wstring commandLine, const std::filesystem::path& folder,
                  const std::function<bool()>& done) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                     &process) == 0) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (int wait = 0; wait < 200 && !done(); ++wait) Sleep(50);
  return done();
}

// Makes `link` (in an existing folder) a symbolic link to an existing file, whose text is `text`,
// a relative path with '/' between its parts. Windows makes it with CreateSymbolicLinkW
// (unprivileged in developer mode). Wine 8 has no Windows links (CreateSymbolicLinkW succeeds and
// makes nothing): there the link is one of the system below, made by its own ln, which Wine
// follows as Windows follows a link; GetFinalPathNameByHandleW names its target. False when no
// link could be made.
bool MakeLink(const std::filesystem::path& link, const std::wstring& text) {
  std::wstring windowsText = text;
  std::replace(windowsText.begin(), windowsText.end(), L'/', L'\\');
  if (CreateSymbolicLinkW(link.c_str(), windowsText.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0 &&
      ExistsWide(link)) {
    return true;
  }
  return UnderWine() && RunBelowWine(L"Z:\\bin\\ln", L"ln -s " + text + L" " + link.filename().wstring(),
                                     link.parent_path(), [&] { return ExistsWide(link); });
}

// Removes the link itself, while its target still exists. (Wine's DeleteFileW would remove the
// target of a link of the system below, and a link whose target has gone is nothing to it.)
void RemoveLink(const std::filesystem::path& link) {
  if (!UnderWine()) {
    DeleteFileW(link.c_str());
    return;
  }
  RunBelowWine(L"Z:\\bin\\rm", L"rm -f " + link.filename().wstring(), link.parent_path(),
               [&] { return !ExistsWide(link); });
}

std::wstring FinalPathOf(const std::filesystem::path& path) {
  HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  wchar_t buffer[1024];
  const DWORD length = GetFinalPathNameByHandleW(file, buffer, 1024, 0);
  CloseHandle(file);
  return length > 0 && length < 1024 ? std::wstring(buffer, length) : std::wstring();
}

bool TemporaryLeft(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.path().filename().wstring().starts_with(L".save-")) return true;
  }
  return false;
}

void MakeFile(const std::filesystem::path& path, std::string_view content, DWORD attributes) {
  std::ofstream(path, std::ios::binary) << content;
  ASSERT_NE(SetFileAttributesW(path.c_str(), attributes), 0);
}

// Saves keep what the user owns, by the rules Windows has: a link (reparse point) is followed and
// its target replaced in the target's own folder while the link stays; the attributes stay; a
// read-only file is not written. What Wine cannot show is not run here: it keeps no security
// descriptors (a folder or file the user may not write by its security), and a link that points
// at nothing is nothing to it (Windows refuses to save through one; Wine sees no link and would
// replace it with a new file).
TEST(WindowsSave, FollowsLinksKeepsAttributesAndRefusesReadOnlyFiles) {
  const std::string_view oldContent = "old content";
  const std::string_view newContent = "new content, longer than the old";
  struct Case {
    const char* what;
    DWORD realAttributes;  // of synced\Real.fxp when the save goes through a link, else of the file
    bool throughLink;
    bool existing;
    bool saved;
  };
  const Case cases[] = {
      {"a new file", 0, false, false, true},
      {"an existing file", FILE_ATTRIBUTE_NORMAL, false, true, true},
      {"a hidden file stays hidden", FILE_ATTRIBUTE_HIDDEN, false, true, true},
      {"a read-only file is not written", FILE_ATTRIBUTE_READONLY, false, true, false},
      {"a link into another folder: its target is replaced there, the link stays", FILE_ATTRIBUTE_HIDDEN, true, true,
       true},
      {"a link to a read-only file", FILE_ATTRIBUTE_READONLY, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder scratch;
    const std::filesystem::path user = scratch.path() / L"user";
    const std::filesystem::path synced = scratch.path() / L"synced";
    std::filesystem::create_directories(user);
    std::filesystem::create_directories(synced);
    const std::filesystem::path preset = user / L"Preset.fxp";
    const std::filesystem::path real = c.throughLink ? synced / L"Real.fxp" : preset;
    if (c.existing) MakeFile(real, oldContent, c.realAttributes);
    if (c.throughLink && !MakeLink(preset, L"../synced/Real.fxp")) {
      if (UnderWine()) FAIL() << "no link could be made";
      GTEST_SKIP() << "this system makes no symbolic links for this user (developer mode is off)";
    }

    const std::u8string presetUtf8 = preset.u8string();
    EXPECT_EQ(WriteFileAtomically(std::string(presetUtf8.begin(), presetUtf8.end()), Bytes(newContent)), c.saved);

    std::ifstream file(real, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(content, c.saved ? newContent : oldContent);
    constexpr DWORD kShown = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY;
    EXPECT_EQ(GetFileAttributesW(real.c_str()) & kShown, c.realAttributes & kShown);
    if (c.throughLink) {
      EXPECT_TRUE(FinalPathOf(preset).ends_with(L"\\synced\\Real.fxp")) << "the link stays a link";
    }
    EXPECT_FALSE(TemporaryLeft(scratch.path()));
    // So that the scratch folder goes: a read-only file would stay.
    SetFileAttributesW(real.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (c.throughLink) RemoveLink(preset);
  }
}

// A writer takes its content in parts and leaves the file alone until the commit; an abort, or a
// writer dropped uncommitted, leaves it as it was; a file made read-only meanwhile refuses the
// commit.
TEST(WindowsSave, WriterCommitsPartsWholeAndAbortsCleanly) {
  ScratchFolder folder;
  const std::string path = folder.utf8() + "/Pr\xC3\xA9set.fxp";
  ASSERT_TRUE(WriteFileAtomically(path, Bytes("old")));
  std::vector<std::uint8_t> bytes;
  {
    AtomicFileWriter writer(path);
    ASSERT_TRUE(writer.IsOpen());
    EXPECT_TRUE(writer.Write(Bytes("new ")));
    EXPECT_TRUE(writer.Write(Bytes("in p_")));
    // A part written again where it was, as a sound file's header is; Write goes on at the end.
    EXPECT_TRUE(writer.WriteAt(7, Bytes("pa")));
    EXPECT_TRUE(writer.Write(Bytes("rts")));
    EXPECT_EQ(PathFromUtf8(writer.TemporaryPath()).filename().wstring().rfind(L".save-", 0), 0u)
        << writer.TemporaryPath();
    EXPECT_TRUE(PathExists(writer.TemporaryPath()));
    EXPECT_TRUE(ReadRegularFile(path, 1024, bytes));
    EXPECT_EQ(Text(bytes), "old");
    EXPECT_TRUE(writer.Commit());
    EXPECT_EQ(writer.Failure(), "");
    EXPECT_EQ(writer.TemporaryPath(), "");
    EXPECT_FALSE(writer.Commit());
  }
  {
    AtomicFileWriter aborted(path);
    EXPECT_TRUE(aborted.Write(Bytes("lost")));
    aborted.Abort();
    EXPECT_FALSE(aborted.Write(Bytes("x")));
    AtomicFileWriter dropped(path);
    EXPECT_TRUE(dropped.Write(Bytes("lost too")));
  }
  {
    AtomicFileWriter meanwhile(path);
    EXPECT_TRUE(meanwhile.Write(Bytes("lost as well")));
    ASSERT_NE(SetFileAttributesW((folder.path() / L"Pr\u00e9set.fxp").c_str(), FILE_ATTRIBUTE_READONLY), 0);
    EXPECT_FALSE(meanwhile.Commit());
    EXPECT_EQ(meanwhile.Failure(), "it is read-only");
    SetFileAttributesW((folder.path() / L"Pr\u00e9set.fxp").c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  EXPECT_TRUE(ReadRegularFile(path, 1024, bytes));
  EXPECT_EQ(Text(bytes), "new in parts");
  EXPECT_EQ(Listed(folder.utf8()), (std::vector<std::string>{".", "..", "Pr\xC3\xA9set.fxp"}));
}

TEST(WindowsUtf16, ConversionRefusesRatherThanReplaces) {
  EXPECT_EQ(win::WideFromUtf8("\xF0\x9F\x8E\x9B \xC3\xA9"), std::wstring(L"\U0001F39B \u00e9"));
  EXPECT_EQ(win::Utf8FromWide(L"\U0001F39B \u00e9"), std::string("\xF0\x9F\x8E\x9B \xC3\xA9"));
  EXPECT_EQ(win::WideFromUtf8(""), std::wstring());
  for (const char* bad : {"\x80", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "ok\xFF"}) {
    EXPECT_FALSE(win::WideFromUtf8(bad).has_value()) << ::testing::PrintToString(std::string(bad));
  }
  const wchar_t loneHigh[] = {L'a', static_cast<wchar_t>(0xD83C), L'b', 0};
  const wchar_t loneLow[] = {static_cast<wchar_t>(0xDF9B), 0};
  EXPECT_FALSE(win::Utf8FromWide(loneHigh).has_value());
  EXPECT_FALSE(win::Utf8FromWide(loneLow).has_value());
}

// The folder is the user's local application data folder (Wine's prefix sets LOCALAPPDATA to the
// same place), then a backslash and the plug-in name.
TEST(WindowsSettingsFolder, IsTheLocalApplicationDataFolderAndThePluginName) {
  const wchar_t* localAppData = _wgetenv(L"LOCALAPPDATA");
  ASSERT_NE(localAppData, nullptr);
  const std::string folder = UserSettingsFolder("TavrikCorvel");
  ASSERT_GT(folder.size(), 13u);
  EXPECT_EQ(folder.substr(folder.size() - 13), "\\TavrikCorvel");
  EXPECT_EQ(PathFromUtf8(folder), std::filesystem::path(localAppData) / L"TavrikCorvel");
  EXPECT_EQ(UserSettingsFolderPath("TavrikCorvel"), folder);
  // The parent exists for every user; the folder itself is left to the caller.
  EXPECT_TRUE(IsFolder(folder.substr(0, folder.size() - 13)));
}

}  // namespace
}  // namespace tc::fw
