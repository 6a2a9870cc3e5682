// Sound files without libsndfile (the Windows build, for which no libsndfile is packaged): RIFF
// WAVE only, little-endian throughout.
//
// Reading accepts integer PCM of 16, 24 and 32 bits and IEEE float of 32 and 64 bits, plain
// (format tags 1 and 3) or inside WAVE_FORMAT_EXTENSIBLE (tag 0xFFFE, the sub-format's first two
// bytes). Integer samples are scaled as libsndfile scales them when it reads doubles: divided by
// 2^(bits - 1), so that both builds hand the effect the same numbers. The chunks are found by
// wav_file.cpp's walk and the samples read a block at a time. Writing is wav_file.cpp's, for
// ".wav" names only.
//
// A file is refused with AudioFileError when its header is not a WAV header, its format is none
// of the above, or a chunk claims more bytes than the file holds (a "data" chunk cut short by the
// end of the file keeps the whole frames that are there, as libsndfile does; declaredFrames()
// tells what it claimed).
#include "tools/offline_host/audio_file.h"
#include "tools/offline_host/wav_file.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

namespace tc::offline {

// A readable "fmt " chunk.
struct WavSampleFormat {
  std::uint16_t code = 0;  // wav::kFormatPcm or wav::kFormatFloat after resolving the extensible form
  int channels = 0;
  std::uint32_t sampleRate = 0;
  int bits = 0;
  std::uint32_t blockAlign = 0;
};

namespace {

std::uint16_t get16(const char* bytes) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[0]) | (static_cast<std::uint8_t>(bytes[1]) << 8));
}

std::uint32_t get32(const char* bytes) { return std::uint32_t{get16(bytes)} | (std::uint32_t{get16(bytes + 2)} << 16); }

std::uint64_t get64(const char* bytes) { return std::uint64_t{get32(bytes)} | (std::uint64_t{get32(bytes + 4)} << 32); }

// One sample at `bytes` as a double.
double decodeSample(const char* bytes, const WavSampleFormat& format) {
  if (format.code == wav::kFormatFloat) {
    return format.bits == 32 ? static_cast<double>(std::bit_cast<float>(get32(bytes)))
                             : std::bit_cast<double>(get64(bytes));
  }
  switch (format.bits) {
    case 16:
      return static_cast<std::int16_t>(get16(bytes)) / 32768.0;
    case 24: {
      // Sign-extend the three bytes through the top of a 32-bit word.
      const std::uint32_t raw =
          (std::uint32_t{get16(bytes)} << 8) | (std::uint32_t{static_cast<std::uint8_t>(bytes[2])} << 24);
      return static_cast<std::int32_t>(raw) / 2147483648.0;
    }
    default:
      return static_cast<std::int32_t>(get32(bytes)) / 2147483648.0;
  }
}

WavSampleFormat parseFormat(const std::string& body, std::uint32_t size, const std::string& where) {
  if (size < 16) {
    throw AudioFileError("the sound file " + where + " has a format chunk of " + std::to_string(size) + " bytes");
  }
  WavSampleFormat format;
  format.code = get16(body.data());
  format.channels = get16(body.data() + 2);
  format.sampleRate = get32(body.data() + 4);
  format.blockAlign = get16(body.data() + 12);
  format.bits = get16(body.data() + 14);
  if (format.code == wav::kFormatExtensible) {
    if (size < 40) {
      throw AudioFileError("the sound file " + where + " has a short extensible format chunk");
    }
    format.code = get16(body.data() + 24);  // the sub-format GUID begins with the format tag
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

struct AudioReader::Impl {
  std::string where;
  std::ifstream stream;
  WavSampleFormat format;
  std::uint64_t frames = 0;  // the whole frames the file holds
  std::string bytes;         // one block
};

AudioReader::AudioReader(const std::filesystem::path& path) : mImpl(std::make_unique<Impl>()) {
  Impl& file = *mImpl;
  file.where = path.string();
  file.stream.open(path, std::ios::binary);
  if (!file.stream) {
    throw AudioFileError("cannot read the sound file " + file.where + ": it cannot be opened");
  }
  const wav::Layout layout = wav::readLayout(file.stream, file.where);
  file.format = parseFormat(layout.format, layout.formatSize, file.where);
  file.frames = layout.dataBytes / file.format.blockAlign;
  if (layout.declaredDataBytes) {
    mDeclaredFrames = *layout.declaredDataBytes / file.format.blockAlign;
  }
  mSampleRate = file.format.sampleRate;
  mChannels = file.format.channels;
  file.stream.seekg(static_cast<std::streamoff>(layout.dataOffset));
}

AudioReader::~AudioReader() = default;

std::size_t AudioReader::read(double* const* channels, std::size_t frames) {
  Impl& file = *mImpl;
  const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(frames, file.frames - mFramesRead));
  const std::size_t channelCount = static_cast<std::size_t>(file.format.channels);
  const std::size_t sampleBytes = static_cast<std::size_t>(file.format.bits / 8);
  file.bytes.resize(count * file.format.blockAlign);
  if (!file.stream.read(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()))) {
    throw AudioFileError("cannot read the sound file " + file.where + " past frame " + std::to_string(mFramesRead));
  }
  for (std::size_t frame = 0; frame < count; ++frame) {
    const char* framePos = file.bytes.data() + frame * file.format.blockAlign;
    for (std::size_t c = 0; c < channelCount; ++c) {
      channels[c][frame] = decodeSample(framePos + c * sampleBytes, file.format);
    }
  }
  mFramesRead += count;
  return count;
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

struct AudioWriter::Impl {
  wav::FloatWriter wav;
};

AudioWriter::AudioWriter(OutputFile& file, double sampleRate, int channels) {
  outputFormatFor(file.path());
  mImpl = std::make_unique<Impl>(Impl{wav::FloatWriter(file, sampleRate, channels)});
}

AudioWriter::~AudioWriter() = default;

void AudioWriter::write(const double* const* channels, std::size_t frames) { mImpl->wav.write(channels, frames); }

void AudioWriter::finish() { mImpl->wav.finish(); }

}  // namespace tc::offline
