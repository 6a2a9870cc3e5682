#pragma once
// OutputFile: a file the renderer writes (a sound file, a saved state), never left half-written.
//
// The bytes go to a new temporary file beside the target and replace the target only on commit():
// a render that fails, is stopped or is killed leaves the target as it was. Before anything is
// written, the constructor checks that the target can be replaced, so that a missing folder or a
// read-only file is found before a long render, not after it:
//   - the target is where a symbolic link points when the path is one (the link stays a link); a
//     link to nothing is refused (it may point into a drive that is not there);
//   - a target that exists must be a regular file the user may write (a read-only file, a folder or
//     a device is refused; root may write any file), and the new file gets its permission bits,
//     and its owner and group where the process may set them;
//   - the temporary file ("." + the target's name + a unique tail + ".tmp") is made in the target's
//     folder, so that the rename stays within one file system.
// The target is checked again at commit(): one made read-only during the render is still refused.
// SIGINT and SIGTERM remove the temporary files of the OutputFiles alive (Linux), then end the
// program as the signal would have; SIGXFSZ is ignored, so that a file-size limit reaches the
// writer as an error ("File too large") instead of ending the program.
//
// The byte calls (write, read, seek, tell, size) are what the format writers need: libsndfile
// through its virtual I/O and the WAV writer. They record the system's reason for the first
// failure (errorText) instead of throwing, as libsndfile's callbacks must not throw.
//
// Every failure of the constructor and of commit() throws AudioFileError naming the file (as
// "the <what> <path>") and the reason. One thread: the program's.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace tc::offline {

class OutputFile {
 public:
  // what: the kind of file, for messages ("sound file", "state file").
  OutputFile(const std::filesystem::path& target, std::string what);
  // Removes the temporary file unless commit() has put it in place.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The path given, for messages.
  const std::filesystem::path& path() const { return mTarget; }
  // True when a file stood at the target when the constructor ran: commit() replaces it.
  bool replacesExisting() const { return mReplacesExisting; }

  // ---- bytes of the temporary file; false (or -1) on failure, with the reason kept
  bool write(const void* bytes, std::size_t count);
  std::int64_t read(void* bytes, std::size_t count);
  bool seek(std::int64_t offset, int whence);  // SEEK_SET, SEEK_CUR or SEEK_END
  std::int64_t tell();
  std::int64_t size();
  // The system's text for the first failure ("No space left on device"); empty when none.
  const std::string& errorText() const { return mError; }

  // Flushes the file to the disk and renames it over the target. Throws AudioFileError (the
  // temporary file is then removed by the destructor).
  void commit();

 private:
  void fail();  // keeps the reason of the first failure (errno)

  std::filesystem::path mTarget;  // as given
  std::string mWhat;
  std::filesystem::path mFinal;  // where the file ends up: the target, or where its link points
  std::filesystem::path mTemporary;
  std::FILE* mStream = nullptr;
  int mSignalSlot = -1;  // its entry among the paths the signal handler removes
  bool mReplacesExisting = false;
  bool mCommitted = false;
  std::string mError;
};

}  // namespace tc::offline
