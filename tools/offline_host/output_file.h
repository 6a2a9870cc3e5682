#pragma once
// OutputFile: a file the renderer writes (a sound file, a saved state), never left half-written.
//
// It is written through the framework's AtomicFileWriter (platform/framework/file_system.h), the
// one writer of every save, with its rules: the bytes go to a temporary file beside the target
// and replace it only on commit(), so a render that fails or is stopped leaves the target as it
// was; a symbolic link is followed (it stays a link), a link to nothing is refused; a replaced
// file keeps its permissions and owner; a folder, a device or a file the user may not write is
// refused, when the OutputFile is made (before a long render, not after it) and again at the
// commit.
//
// What it adds for the renderer:
//   - the byte calls the format writers need (libsndfile's virtual I/O and the WAV writer): write
//     at a position that seek() moves, tell(), size(); a header is written again at its place once
//     the sizes are known;
//   - failures as AudioFileError naming the file ("the <what> <path>") and the reason;
//   - SIGINT and SIGTERM remove the temporary files of the OutputFiles alive (Linux), then end the
//     program as the signal would have; SIGXFSZ is ignored, so that a file-size limit reaches the
//     writer as an error ("File too large") instead of ending the program.
//
// One thread: the program's.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

#include "platform/framework/file_system.h"

namespace tc::offline {

class OutputFile {
 public:
  // what: the kind of file, for messages ("sound file", "state file"). Throws AudioFileError when
  // the target is refused.
  OutputFile(const std::filesystem::path& target, std::string what);
  // Removes the temporary file unless commit() has put it in place.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The path given, for messages.
  const std::filesystem::path& path() const { return mTarget; }
  // True when a file stood at the target (where its links lead) when the OutputFile was made:
  // commit() replaces it.
  bool replacesExisting() const { return mReplacesExisting; }

  // ---- bytes of the temporary file; false (or -1) once a write has failed, with the reason kept
  bool write(std::span<const std::uint8_t> bytes);  // at the position, which it moves on
  bool seek(std::int64_t offset, int whence);       // SEEK_SET, SEEK_CUR or SEEK_END
  std::int64_t tell() const { return mPosition; }
  std::int64_t size() const { return mSize; }
  // The system's text for the failure ("No space left on device"); empty when none.
  const std::string& errorText() const { return mWriter.Failure(); }

  // Flushes the file to the disk and puts it in the target's place. Throws AudioFileError (the
  // temporary file is then gone).
  void commit();

 private:
  std::filesystem::path mTarget;
  std::string mWhat;
  fw::AtomicFileWriter mWriter;
  int mSignalSlot = -1;  // its entry among the paths the signal handler removes
  bool mReplacesExisting = false;
  std::int64_t mPosition = 0;
  std::int64_t mSize = 0;
};

}  // namespace tc::offline
