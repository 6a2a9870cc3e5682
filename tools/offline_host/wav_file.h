#pragma once
// WAV files in both builds: the 32-bit float file the renderer writes (see wav_file.cpp for the
// layout), and the walk over a file's chunks that finds its format and its samples without
// reading them. The Windows build reads WAV with it; the libsndfile build uses it to learn the
// size a "data" chunk declares, which libsndfile cuts to what the file holds.

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "tools/offline_host/audio_file.h"
#include "tools/offline_host/output_file.h"

namespace tc::offline::wav {

// The format tags both the writer and the Windows build's reader know, and the most channels
// either takes.
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr int kMaxChannels = 64;

// Where a WAV file's format and samples stand.
struct Layout {
  std::string format;                              // the "fmt " chunk's first bytes (up to 64)
  std::uint32_t formatSize = 0;                    // the "fmt " chunk's declared size
  std::uint64_t dataOffset = 0;                    // the first sample byte
  std::uint64_t dataBytes = 0;                     // the sample bytes the file holds: the declared size, cut at its end
  std::optional<std::uint64_t> declaredDataBytes;  // the "data" chunk's size field; none when left
                                                   // unset (0xFFFFFFFF, a writer that could not go back)
};

// Reads the chunk headers of the WAV file in `stream` (`where` names it in messages). Throws
// AudioFileError when it is no RIFF WAVE file, a chunk other than "data" claims more bytes than
// the file holds, or the "fmt " or "data" chunk is missing.
Layout readLayout(std::istream& stream, const std::string& where);

// 32-bit float samples, written as they come; finish() fills in the sizes.
class FloatWriter {
 public:
  // Writes the header. Throws AudioFileError for a rate or a channel count the format cannot hold.
  FloatWriter(OutputFile& file, double sampleRate, int channels);
  // Throws AudioFileError with the system's reason, or when the file would outgrow the 4 GiB that
  // its 32-bit sizes can count.
  void write(const double* const* channels, std::size_t frames);
  void finish();

 private:
  void check(bool written);

  OutputFile& mFile;
  std::size_t mChannels;
  std::uint64_t mFrames = 0;
  std::vector<std::uint8_t> mBytes;  // one block, interleaved
};

}  // namespace tc::offline::wav
