// The WAV writer of both builds: 32-bit IEEE float (format tag 3) with an 18-byte "fmt " chunk
// (cbSize 0) and a "fact" chunk holding the frame count, as the format asks of every non-PCM
// file, then "data". Nothing else: readers that meet chunks they do not know (libsndfile's "PEAK"
// and "PAD ") warn about them. The sizes are written as zero first and filled in by finish(), so
// the samples go to the file as they come.
//
// The chunk walk of both builds' readers: chunk headers are read while 8 bytes remain, sizes are
// compared in 64 bits, and no chunk body is read but the format's first bytes.
#include "tools/offline_host/wav_file.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <span>
#include <string>

namespace tc::offline::wav {
namespace {

// The bytes of a header before "data"'s samples, after "RIFF" and its size.
constexpr std::uint32_t kHeaderBytes = 4 + (8 + 18) + (8 + 4) + 8;
// Where finish() writes the sizes.
constexpr std::int64_t kRiffSizeAt = 4;
constexpr std::int64_t kFactFramesAt = 46;
constexpr std::int64_t kDataSizeAt = 54;
// What a writer that could not go back leaves in a "data" chunk's size.
constexpr std::uint32_t kUnsetSize = 0xFFFFFFFFu;
// Format bytes kept: the extensible form's 40 and room beyond.
constexpr std::size_t kFormatBytesKept = 64;

void put16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(value >> 16));
}

std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::uint32_t get32(const char* bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

}  // namespace

Layout readLayout(std::istream& stream, const std::string& where) {
  stream.seekg(0, std::ios::end);
  const auto end = static_cast<std::int64_t>(stream.tellg());
  stream.seekg(0);
  char header[12] = {};
  if (end < 12 || !stream.read(header, 12) || std::string(header, 4) != "RIFF" ||
      std::string(header + 8, 4) != "WAVE") {
    throw AudioFileError("cannot read the sound file " + where + ": it is no WAV file");
  }
  const auto fileSize = static_cast<std::uint64_t>(end);
  Layout layout;
  bool haveFormat = false;
  bool haveData = false;
  for (std::uint64_t pos = 12; pos + 8 <= fileSize && !(haveFormat && haveData);) {
    char chunk[8];
    stream.seekg(static_cast<std::streamoff>(pos));
    if (!stream.read(chunk, 8)) {
      throw AudioFileError("cannot read the sound file " + where);
    }
    const std::string id(chunk, 4);
    const std::uint32_t size = get32(chunk + 4);
    const std::uint64_t body = pos + 8;
    const std::uint64_t available = fileSize - body;
    if (id == "data") {
      layout.dataOffset = body;
      if (size != kUnsetSize) layout.declaredDataBytes = size;
      layout.dataBytes = size == kUnsetSize ? available : std::min<std::uint64_t>(size, available);
      haveData = true;
    } else if (size > available) {
      throw AudioFileError("the sound file " + where + " is cut short inside its \"" + id + "\" chunk");
    } else if (id == "fmt ") {
      layout.formatSize = size;
      layout.format.resize(std::min<std::size_t>(size, kFormatBytesKept));
      if (!stream.read(layout.format.data(), static_cast<std::streamsize>(layout.format.size()))) {
        throw AudioFileError("cannot read the sound file " + where);
      }
      haveFormat = true;
    }
    pos = body + std::uint64_t{size} + (size & 1u);
  }
  if (!haveFormat || !haveData) {
    throw AudioFileError("the sound file " + where + " lacks its \"" + (haveFormat ? "data" : "fmt ") + "\" chunk");
  }
  stream.clear();
  return layout;
}

FloatWriter::FloatWriter(OutputFile& file, double sampleRate, int channels)
    : mFile(file), mChannels(static_cast<std::size_t>(std::max(channels, 0))) {
  const std::string where = file.path().string();
  const double rate = std::round(sampleRate);
  const std::uint64_t blockAlign = 4 * mChannels;
  // The byte rate, rate × block size, must fit its 32-bit field too.
  if (channels < 1 || channels > kMaxChannels || !(rate >= 1.0) ||
      rate * static_cast<double>(blockAlign) > std::numeric_limits<std::uint32_t>::max()) {
    throw AudioFileError("cannot write the sound file " + where + ": " + std::to_string(channels) + " channels at " +
                         std::to_string(sampleRate) + " Hz");
  }
  std::string out;
  out += "RIFF";
  put32(out, 0);  // finish()
  out += "WAVE";
  out += "fmt ";
  put32(out, 18);
  put16(out, kFormatFloat);
  put16(out, static_cast<std::uint16_t>(mChannels));
  put32(out, static_cast<std::uint32_t>(rate));
  put32(out, static_cast<std::uint32_t>(rate * static_cast<double>(blockAlign)));
  put16(out, static_cast<std::uint16_t>(blockAlign));
  put16(out, 32);
  put16(out, 0);  // no extension bytes
  out += "fact";
  put32(out, 4);
  put32(out, 0);  // finish()
  out += "data";
  put32(out, 0);  // finish()
  check(mFile.write(bytesOf(out)));
}

void FloatWriter::check(bool written) {
  if (!written) {
    throw AudioFileError("cannot write the sound file " + mFile.path().string() + ": " + mFile.errorText());
  }
}

void FloatWriter::write(const double* const* channels, std::size_t frames) {
  const std::uint64_t dataBytes = 4 * mChannels * (mFrames + frames);
  if (dataBytes > std::numeric_limits<std::uint32_t>::max() - kHeaderBytes) {
    throw AudioFileError("cannot write the sound file " + mFile.path().string() +
                         ": too long for a WAV file (its sizes count up to 4 GiB)");
  }
  mBytes.resize(4 * mChannels * frames);
  std::uint8_t* out = mBytes.data();
  for (std::size_t frame = 0; frame < frames; ++frame) {
    for (std::size_t c = 0; c < mChannels; ++c) {
      const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(channels[c][frame]));
      for (int byte = 0; byte < 4; ++byte) *out++ = static_cast<std::uint8_t>(bits >> (8 * byte));
    }
  }
  check(mFile.write(mBytes));
  mFrames += frames;
}

void FloatWriter::finish() {
  const auto dataBytes = static_cast<std::uint32_t>(4 * mChannels * mFrames);
  auto patch = [&](std::int64_t at, std::uint32_t value) {
    std::string bytes;
    put32(bytes, value);
    check(mFile.seek(at, SEEK_SET) && mFile.write(bytesOf(bytes)));
  };
  patch(kRiffSizeAt, kHeaderBytes + dataBytes);
  patch(kFactFramesAt, static_cast<std::uint32_t>(mFrames));
  patch(kDataSizeAt, dataBytes);
  check(mFile.seek(0, SEEK_END));
}

}  // namespace tc::offline::wav
