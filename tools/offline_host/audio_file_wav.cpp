// Sound files without libsndfile (the Windows build, for which no libsndfile is packaged): RIFF
// WAVE only, little-endian throughout.
//
// Reading accepts integer PCM of 16, 24 and 32 bits and IEEE float of 32 and 64 bits, plain
// (format tags 1 and 3) or inside WAVE_FORMAT_EXTENSIBLE (tag 0xFFFE, the sub-format's first two
// bytes). Integer samples are scaled as libsndfile scales them when it reads doubles: divided by
// 2^(bits - 1), so that both builds hand the effect the same numbers. Writing is wav_writer.cpp's,
// for ".wav" names only.
//
// A file is refused with AudioFileError when its header is not a WAV header, its format is none
// of the above, or a chunk claims more bytes than the file holds (a "data" chunk cut short by the
// end of the file keeps the whole frames that are there, as libsndfile does).
#include "tools/offline_host/audio_file.h"
#include "tools/offline_host/wav_writer.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

namespace tc::offline {
namespace {

std::uint16_t get16(const std::string& bytes, std::size_t pos) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[pos]) |
                                    (static_cast<std::uint8_t>(bytes[pos + 1]) << 8));
}

std::uint32_t get32(const std::string& bytes, std::size_t pos) {
  return std::uint32_t{get16(bytes, pos)} | (std::uint32_t{get16(bytes, pos + 2)} << 16);
}

std::uint64_t get64(const std::string& bytes, std::size_t pos) {
  return std::uint64_t{get32(bytes, pos)} | (std::uint64_t{get32(bytes, pos + 4)} << 32);
}

struct Format {
  std::uint16_t code = 0;  // wav::kFormatPcm or wav::kFormatFloat after resolving the extensible form
  int channels = 0;
  std::uint32_t sampleRate = 0;
  int bits = 0;
  std::uint32_t blockAlign = 0;
};

// One sample at `pos` as a double.
double decodeSample(const std::string& bytes, std::size_t pos, const Format& format) {
  if (format.code == wav::kFormatFloat) {
    return format.bits == 32 ? static_cast<double>(std::bit_cast<float>(get32(bytes, pos)))
                             : std::bit_cast<double>(get64(bytes, pos));
  }
  switch (format.bits) {
    case 16:
      return static_cast<std::int16_t>(get16(bytes, pos)) / 32768.0;
    case 24: {
      // Sign-extend the three bytes through the top of a 32-bit word.
      const std::uint32_t raw =
          (std::uint32_t{get16(bytes, pos)} << 8) | (std::uint32_t{static_cast<std::uint8_t>(bytes[pos + 2])} << 24);
      return static_cast<std::int32_t>(raw) / 2147483648.0;
    }
    default:
      return static_cast<std::int32_t>(get32(bytes, pos)) / 2147483648.0;
  }
}

Format parseFormat(const std::string& bytes, std::size_t body, std::uint32_t size, const std::string& where) {
  if (size < 16) {
    throw AudioFileError("the sound file " + where + " has a format chunk of " + std::to_string(size) + " bytes");
  }
  Format format;
  format.code = get16(bytes, body);
  format.channels = get16(bytes, body + 2);
  format.sampleRate = get32(bytes, body + 4);
  format.blockAlign = get16(bytes, body + 12);
  format.bits = get16(bytes, body + 14);
  if (format.code == wav::kFormatExtensible) {
    if (size < 40) {
      throw AudioFileError("the sound file " + where + " has a short extensible format chunk");
    }
    format.code = get16(bytes, body + 24);  // the sub-format GUID begins with the format tag
  }
  const bool pcm = format.code == wav::kFormatPcm && (format.bits == 16 || format.bits == 24 || format.bits == 32);
  const bool floating = format.code == wav::kFormatFloat && (format.bits == 32 || format.bits == 64);
  if (!pcm && !floating) {
    throw AudioFileError("the sound file " + where + " holds format " + std::to_string(format.code) + " with " +
                         std::to_string(format.bits) +
                         " bits; readable are PCM of 16, 24 or 32 bits and float of 32 or 64");
  }
  if (format.channels < 1 || format.channels > wav::kMaxChannels || format.sampleRate == 0 ||
      format.blockAlign != static_cast<std::uint32_t>(format.channels * format.bits / 8)) {
    throw AudioFileError("the sound file " + where + " has an inconsistent format chunk");
  }
  return format;
}

}  // namespace

AudioFile readAudioFile(const std::filesystem::path& path) {
  const std::string where = path.string();
  std::ifstream stream(path, std::ios::binary);
  if (!stream) {
    throw AudioFileError("cannot read the sound file " + where + ": it cannot be opened");
  }
  const std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  if (stream.bad()) {
    throw AudioFileError("cannot read the sound file " + where);
  }
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    throw AudioFileError("cannot read the sound file " + where + ": it is no WAV file");
  }

  Format format;
  bool haveFormat = false;
  std::size_t dataPos = 0;
  std::uint64_t dataSize = 0;
  bool haveData = false;
  // Chunk headers are read while 8 bytes remain; sizes are compared in 64 bits.
  for (std::size_t pos = 12; pos + 8 <= bytes.size();) {
    const std::string id = bytes.substr(pos, 4);
    const std::uint32_t size = get32(bytes, pos + 4);
    const std::size_t body = pos + 8;
    const std::uint64_t available = bytes.size() - body;
    if (id == "data") {
      dataPos = body;
      // 0xFFFFFFFF is what a writer leaves when it could not go back for the size.
      dataSize = size == 0xFFFFFFFFu ? available : std::min<std::uint64_t>(size, available);
      haveData = true;
      if (haveFormat) break;
    } else if (size > available) {
      throw AudioFileError("the sound file " + where + " is cut short inside its \"" + id + "\" chunk");
    } else if (id == "fmt ") {
      format = parseFormat(bytes, body, size, where);
      haveFormat = true;
      if (haveData) break;
    }
    pos = static_cast<std::size_t>(body + std::uint64_t{size} + (size & 1u));
  }
  if (!haveFormat || !haveData) {
    throw AudioFileError("the sound file " + where + " lacks its \"" + (haveFormat ? "data" : "fmt ") + "\" chunk");
  }

  const std::size_t channels = static_cast<std::size_t>(format.channels);
  const std::size_t frames = static_cast<std::size_t>(dataSize / format.blockAlign);
  const std::size_t sampleBytes = static_cast<std::size_t>(format.bits / 8);
  AudioFile file;
  file.sampleRate = format.sampleRate;
  file.channels.assign(channels, std::vector<double>(frames));
  for (std::size_t frame = 0; frame < frames; ++frame) {
    const std::size_t framePos = dataPos + frame * format.blockAlign;
    for (std::size_t c = 0; c < channels; ++c) {
      file.channels[c][frame] = decodeSample(bytes, framePos + c * sampleBytes, format);
    }
  }
  return file;
}

OutputFormat outputFormatFor(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension != ".wav") {
    throw AudioFileError("cannot write the sound file " + path.string() +
                         ": this build writes WAV files only (end the name in .wav)");
  }
  return {"WAV, 32-bit float", true};
}

void writeAudioFile(const std::filesystem::path& path, const AudioFile& file) {
  outputFormatFor(path);
  writeFloatWav(path, file);
}

}  // namespace tc::offline
