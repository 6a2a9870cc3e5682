#pragma once
// Files and folders by UTF-8 path. The framework and the plug-in hold every path as UTF-8 text
// (the settings folder, preset names from the page, names from a folder listing) and reach the
// file system through these calls only, so that a name outside ASCII means the same file on
// every platform.
//
// Linux (file_system.cpp): the bytes are the path; open, fstat, stat, rename, mkdir,
// opendir/readdir.
// Windows (win/file_system_win.cpp): the path is converted to UTF-16 (invalid UTF-8 is refused and
// names nothing) and handed to the wide system calls: CreateFileW, MoveFileExW, _wstat64, _wmkdir,
// and the listing through GetFullPathNameW, FindFirstFileExW, FindNextFileW and FindClose; names
// that come back are converted to UTF-8 by the same rules. Windows also accepts '/' as a
// separator, so folder + "/" + name addresses a file on both.
//
// Files in the user's folder are outside the plug-in's control: a pipe, a device, a folder or an
// endless file may stand where a preset or the preferences are expected. The plug-in reads and
// writes them through ReadRegularFile and WriteFileAtomically only, which never block on the kind
// of file and never read more than the caller's bound. All calls here are for the main thread (or
// the thread that creates an instance): they wait for the disk.

#include <cstdint>
#include <filesystem>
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

// Makes `bytes` the whole content of the file at the path, atomically: they are written to a new
// temporary file in the same folder (a hidden name, ".save-" and a unique tail, ".tmp"),
// flushed to the disk and renamed over the target. The target thus holds either its old content
// or all of the new one, whatever happens during the save, and nothing waits on the target's
// kind. Refused (false, the target untouched, the temporary file removed): a target that exists
// but is not a regular file (folder, pipe, device, socket, link loop), a folder that is missing
// or not writable, a write that fails part-way. A symbolic link to a regular file is replaced by
// the new file; the link's target is left as it was. The new file gets the default permissions
// (Linux: 0666 less the process's creation mask).
bool WriteFileAtomically(const std::string& utf8Path, std::span<const std::uint8_t> bytes);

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
