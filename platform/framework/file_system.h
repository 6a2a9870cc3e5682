#pragma once
// Files and folders by UTF-8 path. The framework and the plug-in hold every path as UTF-8 text
// (the settings folder, preset names from the page, names from a folder listing) and reach the
// file system through these calls only, so that a name outside ASCII means the same file on
// every platform.
//
// Linux (file_system.cpp): the bytes are the path; fopen, stat, mkdir, opendir/readdir.
// Windows (win/file_system_win.cpp): the path is converted to UTF-16 (invalid UTF-8 is refused and
// names nothing) and handed to the wide system calls: _wfopen, _wstat64, _wmkdir, and the listing
// through GetFullPathNameW, FindFirstFileExW, FindNextFileW and FindClose; names that come back
// are converted to UTF-8 by the same rules. Windows also accepts '/' as a separator, so
// folder + "/" + name addresses a file on both.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace tc::fw {

// The path for the standard streams and std::filesystem (std::ifstream(PathFromUtf8(p))). Empty
// when the text cannot be converted (Windows: invalid UTF-8), which no stream can open.
std::filesystem::path PathFromUtf8(const std::string& utf8Path);

// std::fopen on the path; nullptr when it cannot be opened.
std::FILE* OpenFile(const std::string& utf8Path, const char* mode);

// True when the system can give the status of whatever stands at the path (stat succeeds).
bool PathExists(const std::string& utf8Path);

// True when the path is a regular file; its size in *size when asked.
bool IsRegularFile(const std::string& utf8Path, std::int64_t* size = nullptr);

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
