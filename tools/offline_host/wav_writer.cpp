// The WAV writer of both builds: 32-bit IEEE float (format tag 3) with an 18-byte "fmt " chunk
// (cbSize 0) and a "fact" chunk holding the frame count, as the format asks of every non-PCM
// file, then "data". Nothing else: readers that meet chunks they do not know (libsndfile's "PEAK"
// and "PAD ") warn about them.
#include "tools/offline_host/wav_writer.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>

namespace tc::offline {
namespace {

void put16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace

void writeFloatWav(const std::filesystem::path& path, const AudioFile& file) {
  const std::string where = path.string();
  const std::size_t channels = file.channels.size();
  const std::size_t frames = file.frames();
  const double rate = std::round(file.sampleRate);
  const std::uint64_t blockAlign = 4 * channels;
  // The byte rate, rate × block size, must fit its 32-bit field too.
  if (channels < 1 || channels > static_cast<std::size_t>(wav::kMaxChannels) || !(rate >= 1.0) ||
      rate * static_cast<double>(blockAlign) > std::numeric_limits<std::uint32_t>::max()) {
    throw AudioFileError("cannot write the sound file " + where + ": " + std::to_string(channels) + " channels at " +
                         std::to_string(file.sampleRate) + " Hz");
  }
  const std::uint64_t dataBytes = blockAlign * frames;
  constexpr std::uint32_t kHeaderBytes = 4 + (8 + 18) + (8 + 4) + 8;  // after "RIFF" and its size
  if (dataBytes > std::numeric_limits<std::uint32_t>::max() - kHeaderBytes) {
    throw AudioFileError("cannot write the sound file " + where + ": too long for a WAV file");
  }

  std::string out;
  out.reserve(static_cast<std::size_t>(8 + kHeaderBytes + dataBytes));
  out += "RIFF";
  put32(out, static_cast<std::uint32_t>(kHeaderBytes + dataBytes));
  out += "WAVE";
  out += "fmt ";
  put32(out, 18);
  put16(out, wav::kFormatFloat);
  put16(out, static_cast<std::uint16_t>(channels));
  put32(out, static_cast<std::uint32_t>(rate));
  put32(out, static_cast<std::uint32_t>(rate * static_cast<double>(blockAlign)));
  put16(out, static_cast<std::uint16_t>(blockAlign));
  put16(out, 32);
  put16(out, 0);  // no extension bytes
  out += "fact";
  put32(out, 4);
  put32(out, static_cast<std::uint32_t>(frames));
  out += "data";
  put32(out, static_cast<std::uint32_t>(dataBytes));
  for (std::size_t frame = 0; frame < frames; ++frame) {
    for (std::size_t c = 0; c < channels; ++c) {
      put32(out, std::bit_cast<std::uint32_t>(static_cast<float>(file.channels[c][frame])));
    }
  }

  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  if (!stream) {
    throw AudioFileError("cannot write the sound file " + where + ": it cannot be created");
  }
  stream.write(out.data(), static_cast<std::streamsize>(out.size()));
  stream.close();
  if (!stream) {
    throw AudioFileError("cannot finish the sound file " + where);
  }
}

}  // namespace tc::offline
