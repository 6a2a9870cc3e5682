#pragma once
// Sound files for the offline host: read into planar doubles, write planar doubles in the
// container the output path's extension names, and measure levels. Through libsndfile (reading
// any format it knows; writing WAV, FLAC, AIFF and Ogg Vorbis) where the system has it; the Windows
// build reads and writes WAV alone with audio_file_wav.cpp instead.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace tc::offline {

class AudioFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct AudioFile {
  double sampleRate = 0.0;
  std::vector<std::vector<double>> channels;  // planar, equal lengths

  std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Throws AudioFileError with the path and the reason.
AudioFile readAudioFile(const std::filesystem::path& path);

// What a path's extension (any case) makes the writer write.
struct OutputFormat {
  std::string name;         // e.g. "WAV, 32-bit float"
  bool holdsOverFullScale;  // false: samples beyond ±1.0 (0 dBFS) are clipped in the file
};

// The format for `path`: ".wav" 32-bit float (a "fact" chunk and an 18-byte "fmt " chunk), and
// with libsndfile also ".flac" 24-bit, ".aif"/".aiff" 32-bit float, ".ogg" Vorbis. Throws
// AudioFileError naming the extensions there are for any other extension.
OutputFormat outputFormatFor(const std::filesystem::path& path);

// Writes the file in outputFormatFor(path). Throws AudioFileError.
void writeAudioFile(const std::filesystem::path& path, const AudioFile& file);

struct Levels {
  double peakDbfs;        // largest finite magnitude over every channel; -inf for silence
  double rmsDbfs;         // root mean square over the finite samples of every channel
  std::size_t nonFinite;  // samples that are NaN or infinite, left out of both figures
};

Levels measureLevels(const std::vector<std::vector<double>>& channels);

}  // namespace tc::offline
