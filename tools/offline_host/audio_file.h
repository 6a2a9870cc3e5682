#pragma once
// Sound files for the offline host, read and written a block at a time: only the block in hand is
// in memory, whatever the file's length, and no header's frame count is trusted (a file is read
// until it ends). Through libsndfile (reading any format it knows; writing WAV, FLAC, AIFF and Ogg
// Vorbis) where the system has it; the Windows build reads and writes WAV alone with
// audio_file_wav.cpp instead. Files are written through OutputFile: complete, or not at all.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tc::offline {

class OutputFile;

class AudioFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A whole file in memory, for tests and the test signal.
struct AudioFile {
  double sampleRate = 0.0;
  std::vector<std::vector<double>> channels;  // planar, equal lengths

  std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// A sound file read from its start.
class AudioReader {
 public:
  // Opens the file and reads its header. Throws AudioFileError with the path and the reason.
  explicit AudioReader(const std::filesystem::path& path);
  ~AudioReader();
  AudioReader(const AudioReader&) = delete;
  AudioReader& operator=(const AudioReader&) = delete;

  double sampleRate() const { return mSampleRate; }
  int channels() const { return mChannels; }
  // The frames the header declares, when it declares a number: a hint for progress and early
  // checks, which a damaged file does not hold. For WAV the "data" chunk's own size field, which
  // libsndfile would cut to what the file holds.
  std::optional<std::uint64_t> declaredFrames() const { return mDeclaredFrames; }
  // Fills `frames` frames of channels() planar buffers, fewer only where the file ends; returns
  // the frames read, 0 at the end. Throws AudioFileError naming the file, the frame reached and
  // the reason.
  std::size_t read(double* const* channels, std::size_t frames);
  std::uint64_t framesRead() const { return mFramesRead; }

 private:
  struct Impl;  // the back end's own
  std::unique_ptr<Impl> mImpl;
  double mSampleRate = 0.0;
  int mChannels = 0;
  std::optional<std::uint64_t> mDeclaredFrames;
  std::uint64_t mFramesRead = 0;
};

// What a path's extension (any case) makes the writer write.
struct OutputFormat {
  std::string name;         // e.g. "WAV, 32-bit float"
  bool holdsOverFullScale;  // false: samples beyond ±1.0 (0 dBFS) are clipped in the file
};

// The format for `path`: ".wav" 32-bit float (a "fact" chunk and an 18-byte "fmt " chunk), and
// with libsndfile also ".flac" 24-bit, ".aif"/".aiff" 32-bit float, ".ogg" Vorbis. Throws
// AudioFileError naming the extensions there are for any other extension.
OutputFormat outputFormatFor(const std::filesystem::path& path);

// A sound file written block by block into an OutputFile, in outputFormatFor(file.path()).
class AudioWriter {
 public:
  // Throws AudioFileError when the format cannot hold the rate or the channels.
  AudioWriter(OutputFile& file, double sampleRate, int channels);
  ~AudioWriter();
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  // Appends `frames` frames of channels() planar buffers. Throws AudioFileError with the reason
  // (the disk full, the file too large).
  void write(const double* const* channels, std::size_t frames);
  // Completes the file (its header's sizes); the OutputFile then commits it. Throws
  // AudioFileError.
  void finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> mImpl;
};

// Whole files: read to its end, and written through OutputFile and AudioWriter. Both throw
// AudioFileError.
AudioFile readAudioFile(const std::filesystem::path& path);
void writeAudioFile(const std::filesystem::path& path, const AudioFile& file);

struct Levels {
  double peakDbfs;            // largest finite magnitude over every channel; -inf for silence
  double rmsDbfs;             // root mean square over the finite samples of every channel
  std::size_t nonFinite;      // samples that are NaN or infinite, left out of both figures
  std::size_t overFullScale;  // finite samples beyond ±1.0 (0 dBFS)
};

// Levels gathered a block at a time.
class LevelMeter {
 public:
  void add(const double* const* channels, std::size_t channelCount, std::size_t frames);
  Levels levels() const;

 private:
  double mPeak = 0.0;
  double mSumOfSquares = 0.0;
  std::uint64_t mCount = 0;
  std::size_t mNonFinite = 0;
  std::size_t mOverFullScale = 0;
};

Levels measureLevels(const std::vector<std::vector<double>>& channels);

}  // namespace tc::offline
