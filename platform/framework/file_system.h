#pragma once
// Files and folders by UTF-8 path. The framework and the plug-in hold every path as UTF-8 text
// (the settings folder, preset names from the page, names from a folder listing) and reach the
// file system through these calls only, so that a name outside ASCII means the same file on
// every platform.
//
// Linux (file_system.cpp): the bytes are the path; open, fstat, stat, realpath, renameat, mkdir,
// opendir/readdir.
// Windows (win/file_system_win.cpp): the path is converted to UTF-16 (invalid UTF-8 is refused and
// names nothing) and handed to the wide system calls: CreateFileW, GetFinalPathNameByHandleW,
// ReplaceFileW, MoveFileExW, _wstat64, _wmkdir, and the listing through GetFullPathNameW,
// FindFirstFileExW, FindNextFileW and FindClose; names that come back are converted to UTF-8 by
// the same rules. Windows also accepts '/' as a separator, so folder + "/" + name addresses a file
// on both.
//
// Files in the user's folder are outside the plug-in's control: a pipe, a device, a folder or an
// endless file may stand where a preset or the preferences are expected. The plug-in reads and
// writes them through ReadRegularFile and AtomicFileWriter (WriteFileAtomically) only, which never
// block on the kind of file and never read more than the caller's bound. All calls here wait for
// the disk: they are for the main thread, the thread that creates an instance, or a worker of the
// caller's, never the audio thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tc::fw {

// The path for the standard streams and std::filesystem (std::ifstream(PathFromUtf8(p))). Empty
// when the text cannot be converted (Windows: invalid UTF-8), which no stream can open.
std::filesystem::path PathFromUtf8(const std::string& utf8Path);

// Reads the whole file at the path into `bytes` when it is a regular file (a symbolic link is
// followed) of at most `maxBytes` bytes. Refused, with `bytes` empty, are: a path that cannot be
// opened (missing, unreadable, a link loop), anything but a regular file (folder, pipe, device,
// socket), a file larger than `maxBytes`, also one that grows past it while it is read, and a read
// error. The kind is checked on the opened file itself, and opening does not wait for a writer
// (Linux: O_NONBLOCK, then fstat; Windows: CreateFileW, then GetFileType and the attributes).
bool ReadRegularFile(const std::string& utf8Path, std::size_t maxBytes, std::vector<std::uint8_t>& bytes);

// Saving a file whole. The new content goes to a temporary file in the target's own folder (a
// hidden name, ".save-" and a unique tail, ".tmp"), which is flushed to the disk and then renamed
// over the target, so that the target holds either its old content or all of the new one, whatever
// happens during the save, and nothing waits on the target's kind. Every save of the user's files
// (user presets, "preferences.json", the renderer's sound files and saved states) goes through
// this writer, which also takes a long output (a rendered sound file) part by part, and a part
// known only at the end (the sizes in a sound file's header) with WriteAt:
//
//   AtomicFileWriter writer(path);      // resolves the target, opens the temporary file
//   writer.Write(part); ...             // any number of parts, in order
//   if (!writer.Commit()) ...           // or Abort(); a writer dropped uncommitted aborts
//   writer.Failure()                    // why, when it is refused or fails
//
// The rules, which follow what opening the target for writing would do:
//  - A symbolic link (or a chain of them) is followed: the link's final target is the file
//    replaced, through a temporary file in that target's folder; the link stays a link, now to the
//    new content. A link that points at nothing (dangling) is refused: nothing is made where it
//    points (whose folder may be gone: an unmounted or unsynced drive), and the link is not
//    replaced by a file. Windows: a reparse point is followed the same way.
//  - An existing target keeps its permission bits (Linux: the temporary file is private, 0600,
//    until it takes them at the commit) and its owner and group where the process may set them;
//    set-user-ID and set-group-ID bits are not carried over to new content. Windows: the
//    target's attributes and security stay (ReplaceFileW). A new file gets the usual mode:
//    Linux 0666 less the process's creation mask; Windows the folder's inherited security.
//  - Refused, with the target untouched and no temporary file left: a target the user may not
//    write (Linux: the effective user's write permission on the file, as the kernel checks it,
//    so root may replace a 0444 file; Windows: the read-only attribute or the file's security);
//    a folder the user may not create files in; a folder that is missing (none is made); a target
//    that exists but is not a regular file (folder, pipe, device, socket, link loop); a write,
//    flush or rename that fails. The target is checked when the writer opens and again at the
//    commit, so a long write (a render) is refused early and a file made read-only meanwhile is
//    still refused.
//
// Threads: a writer is used by one thread at a time, never the audio thread (every call waits for
// the disk). Writers of different files, or of the same file, may work at the same time in any
// threads or processes: each has its own temporary file, and the last commit wins, whole.
class AtomicFileWriter {
 public:
  // Resolves the target and opens the temporary file; see IsOpen.
  explicit AtomicFileWriter(const std::string& utf8Path);
  // Aborts unless committed.
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // True while the temporary file is open and every write so far has succeeded; false when the
  // target was refused, after a failed write, and after Commit or Abort.
  bool IsOpen() const;
  // Appends `bytes` to the temporary file, after the furthest byte written so far. False (and
  // every later call fails) when not open or when the write fails.
  bool Write(std::span<const std::uint8_t> bytes);
  // Writes `bytes` at `offset` from the temporary file's start, over what was written there and
  // past it (a gap reads as zeros). False (and every later call fails) when not open or when the
  // write fails.
  bool WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // Flushes the temporary file to the disk, gives it the target's permissions and renames it over
  // the target. False, with the target as it was and the temporary file removed, when anything
  // fails or the target is refused now.
  bool Commit();
  // Removes the temporary file; the target stays as it was. Nothing happens when not open.
  void Abort();

  // Why the writer refused the target or failed, for a message after "cannot write FILE: ": the
  // rule that refused it ("it is read-only", "it is a folder", "the folder F does not exist", "it
  // is a symbolic link that leads nowhere", "no file can be made in the folder F (reason)") or the
  // system's text for the call that failed ("No space left on device", "File too large"). Empty
  // while nothing has failed (an Abort the caller asks for is no failure).
  const std::string& Failure() const { return mFailure; }
  // The temporary file's path (UTF-8) while the writer is open, else empty: for a handler that
  // removes it should the process be stopped by a signal, which cannot wait for the writer.
  std::string TemporaryPath() const;

 private:
  struct Pending;                 // the platform's part: where the target is, the temporary file
  bool Fail(std::string reason);  // keeps the first reason and aborts; returns false
  std::unique_ptr<Pending> mPending;
  std::string mFailure;
};

// Makes `bytes` the whole content of the file at the path through an AtomicFileWriter (its rules
// above); false, with the file as it was, unless every byte reached the disk.
inline bool WriteFileAtomically(const std::string& utf8Path, std::span<const std::uint8_t> bytes) {
  AtomicFileWriter writer(utf8Path);
  return writer.Write(bytes) && writer.Commit();
}

// True when the system can give the status of whatever stands at the path (stat succeeds).
bool PathExists(const std::string& utf8Path);

// True when the path is a folder.
bool IsFolder(const std::string& utf8Path);

// Creates the folder's last component only (Linux: with `mode`, under the process's creation mask;
// Windows: the mode is not used). True when the system made it.
bool MakeFolder(const std::string& utf8Path, unsigned mode = 0755);

// The names of a folder's entries, whatever their kind, "." and ".." included, in the order the
// system lists them. False (and `names` empty) when the folder cannot be listed.
//
// Windows specifics: a folder path longer than 259 UTF-16 units lists nothing (the classic
// MAX_PATH rule, no "\\?\" form); the path is made absolute with GetFullPathNameW and "\*"
// appended. An entry name whose UTF-8 form does not fit in 259 bytes, or that holds an unpaired
// surrogate, is given by its short 8.3 name, and by "?" when it has none.
bool ListFolder(const std::string& utf8Path, std::vector<std::string>& names);

}  // namespace tc::fw
