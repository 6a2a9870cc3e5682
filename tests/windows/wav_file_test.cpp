// The offline host's own WAV reader and writer (the Windows build has no libsndfile): sample
// values of every readable format against numbers worked out by hand, the chunk layouts that
// real files have, refusal of damaged files, and the float file it writes.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/windows/win_test_support.h"
#include "tools/offline_host/audio_file.h"

namespace tc::offline {
namespace {

using test::win::ScratchFolder;

// Little-endian byte strings of the low 16, 24, 32 or 64 bits, as RIFF stores integers. For
// example, `le16(0x4000)` is the bytes 00 40.
std::string le16(std::uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string le24(std::uint32_t v) { return le16(v) + static_cast<char>((v >> 16) & 0xFF); }
std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
std::string le64(std::uint64_t v) {
  return le32(static_cast<std::uint32_t>(v)) + le32(static_cast<std::uint32_t>(v >> 32));
}

// A chunk is its id, a declared size, the body, and a pad byte after an odd-length body that the
// size does not count. `declaredSize` may differ from the body length to build damaged files. For
// example, `chunk("LIST", "abc")` gives `"LIST"`, 03 00 00 00, `"abc"`, 00.
std::string chunk(const std::string& id, const std::string& body, std::uint32_t declaredSize) {
  return id + le32(declaredSize) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}
std::string chunk(const std::string& id, const std::string& body) {
  return chunk(id, body, static_cast<std::uint32_t>(body.size()));
}

// A 16-byte "fmt " body.
std::string fmtBody(int tag, int channels, int rate, int bits) {
  // `align` is the bytes in one frame: 2 channels × 24 bits = 6. The byte rate is `rate × align`,
  // for example 44100 × 6 = 264600.
  const int align = channels * bits / 8;
  return le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

// The 40-byte WAVE_FORMAT_EXTENSIBLE body with sub-format `subTag`.
std::string extensibleBody(int subTag, int channels, int rate, int bits) {
  // The 16-byte format body, then the extension size 22, valid bits, a channel mask, the 2-byte
  // sub-format tag, and these 14 bytes, which complete the sub-format GUID: 16 + 2 + 2 + 4 + 2 +
  // 14 = 40.
  static const char kGuidTail[] = "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71";
  return fmtBody(0xFFFE, channels, rate, bits) + le16(22) + le16(bits) + le32(3) + le16(subTag) +
         std::string(kGuidTail, 14);
}

// The RIFF size counts `"WAVE"` and the chunks but not the 8 bytes of `"RIFF"` and the size
// itself.
std::string riff(const std::string& chunks) { return "RIFF" + le32(4 + chunks.size()) + "WAVE" + chunks; }

struct FileOnDisk {
  ScratchFolder folder;
  // `folder` is declared first, so it is built before this initializer calls `folder.path()`. The
  // name is outside ASCII so the reader must open wide paths.
  std::filesystem::path path = folder.path() / L"son-\u00e9t\u00e9.wav";
  // Binary mode, so no byte of the file is changed by newline translation.
  explicit FileOnDisk(const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
};

// The temporary `FileOnDisk` lives to the end of the full expression, so the file exists while it
// is read and is deleted with its folder afterwards.
AudioFile readBytes(const std::string& bytes) { return readAudioFile(FileOnDisk(bytes).path); }

// One format to decode: a `fmt ` chunk, raw sample bytes, and the samples expected per channel.
struct DecodeCase {
  const char* name;
  std::string fmt;
  std::string data;
  std::vector<std::vector<double>> expected;  // planar
};

// Every case must give exactly these doubles, compared with `==`, so the integer scaling must
// divide by a power of two and not by 2^(bits-1) - 1.
TEST(WavReader, DecodesEveryFormatToTheSameNumbersAsLibsndfile) {
  // Integer samples divided by 2^(bits-1), as libsndfile's double reads give them.
  const DecodeCase cases[] = {
      {"PCM 16 mono",
       chunk("fmt ", fmtBody(1, 1, 48000, 16)),
       le16(0x0000) + le16(0x7FFF) + le16(0x8000) + le16(0x4000) + le16(0xFFFF),
       {{0.0, 32767.0 / 32768.0, -1.0, 0.5, -1.0 / 32768.0}}},
      {"PCM 24 stereo",
       chunk("fmt ", fmtBody(1, 2, 44100, 24)),
       le24(0x7FFFFF) + le24(0x800000) + le24(0x400000) + le24(0xFFFFFF),
       {{8388607.0 / 8388608.0, 0.5}, {-1.0, -1.0 / 8388608.0}}},
      {"PCM 32 mono",
       chunk("fmt ", fmtBody(1, 1, 96000, 32)),
       le32(0x80000000u) + le32(0x40000000u) + le32(0x00000001u),
       {{-1.0, 0.5, 1.0 / 2147483648.0}}},
      {"float 32 stereo",
       chunk("fmt ", fmtBody(3, 2, 48000, 32)),
       le32(std::bit_cast<std::uint32_t>(0.25f)) + le32(std::bit_cast<std::uint32_t>(-1.5f)),
       {{0.25}, {-1.5}}},
      {"float 64 mono",
       chunk("fmt ", fmtBody(3, 1, 48000, 64)),
       le64(std::bit_cast<std::uint64_t>(0.1)) + le64(std::bit_cast<std::uint64_t>(-2.0)),
       {{0.1, -2.0}}},
      {"extensible PCM 24", chunk("fmt ", extensibleBody(1, 1, 48000, 24)), le24(0x400000), {{0.5}}},
      {"extensible float 32",
       chunk("fmt ", extensibleBody(3, 1, 48000, 32)),
       le32(std::bit_cast<std::uint32_t>(0.75f)),
       {{0.75}}},
  };
  // Samples are interleaved in the file and planar in `expected`. In the 24-bit stereo case,
  // 0x7FFFFF and 0x400000 go to the left channel and 0x800000 and 0xFFFFFF to the right. 0x800000
  // is -8388608, giving -1.0, and 0xFFFFFF is -1, giving -1/8388608.
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its data chunk appended after the format chunk and a RIFF header around both.
    const AudioFile file = readBytes(riff(c.fmt + chunk("data", c.data)));
    EXPECT_EQ(file.channels, c.expected);
  }
  // The sample rate comes from the `fmt ` chunk, 44100 in the 24-bit stereo case.
  EXPECT_EQ(readBytes(riff(cases[1].fmt + chunk("data", cases[1].data))).sampleRate, 44100.0);
}

// The reader must walk chunks by their sizes in any order, skip unknown ones with their pad bytes,
// and report what the `data` chunk claims separately from what is there.
TEST(WavReader, FollowsTheChunkLayoutsOfRealFiles) {
  const std::string fmt = chunk("fmt ", fmtBody(1, 1, 48000, 16));
  // 0x4000 is 16384, giving 0.5, and 0xC000 is -16384, giving -0.5.
  const std::string twoSamples = le16(0x4000) + le16(0xC000);
  // declared: the frames the "data" chunk claims, which the renderer compares with what it reads
  // to say that a file is cut short (the file's own size decides what is read).
  const struct {
    const char* name;
    std::string file;
    std::vector<double> expected;
    std::optional<std::uint64_t> declared;
  } cases[] = {
      {"odd-sized chunk with its pad byte first",
       riff(chunk("LIST", "abc") + fmt + chunk("data", twoSamples)),
       {0.5, -0.5},
       2},
      {"data before fmt", riff(chunk("data", twoSamples) + fmt), {0.5, -0.5}, 2},
      {"fact and PEAK chunks",
       riff(chunk("fmt ", fmtBody(1, 1, 48000, 16)) + chunk("fact", le32(2)) + chunk("PEAK", std::string(24, '\0')) +
            chunk("data", twoSamples)),
       {0.5, -0.5},
       2},
      {"size left unset by a streaming writer",
       riff(fmt + chunk("data", twoSamples, 0xFFFFFFFFu)),
       {0.5, -0.5},
       std::nullopt},
      {"data cut short: the whole frames that are there",
       riff(fmt + "data" + le32(200) + twoSamples + "\x01"),
       {0.5, -0.5},
       100},
      {"empty data", riff(fmt + chunk("data", "")), {}, 0},
  };
  // In the cut-short case, `data` claims 200 bytes, which is 100 frames, but only 4 bytes and one
  // stray byte follow. The reader returns the 2 whole frames, drops the stray byte, and still
  // reports 100 declared.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FileOnDisk onDisk(c.file);
    const AudioFile file = readAudioFile(onDisk.path);
    // Every case here is mono.
    ASSERT_EQ(file.channels.size(), 1u);
    EXPECT_EQ(file.channels[0], c.expected);
    // A separate `AudioReader` on the same file gives the declared frame count without decoding
    // samples.
    EXPECT_EQ(AudioReader(onDisk.path).declaredFrames(), c.declared);
  }
}

TEST(WavReader, RefusesWhatIsNoReadableWavFile) {
  const std::string data = chunk("data", le16(1) + le16(2));
  const std::string fmt = chunk("fmt ", fmtBody(1, 1, 48000, 16));
  // 12 bytes of RIFF header plus the 8-byte `fmt ` header make 20, so all 16 declared body bytes
  // are missing.
  std::string cutFmt = riff(fmt + data);
  cutFmt.resize(20);  // inside the format chunk
  // In the block-size case, offset 12 of the format body is the block size: 2 channels × 16 bits
  // need 4, and the file says 3.
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"empty file", ""},
      {"not RIFF", "RIFX" + le32(4) + "WAVE"},
      {"RIFF but not WAVE", riff("").replace(8, 4, "AVI ")},
      {"no fmt chunk", riff(data)},
      {"no data chunk", riff(fmt)},
      {"format chunk too short", riff(chunk("fmt ", fmtBody(1, 1, 48000, 16).substr(0, 14)) + data)},
      {"ADPCM", riff(chunk("fmt ", fmtBody(2, 1, 48000, 16)) + data)},
      {"8-bit PCM", riff(chunk("fmt ", fmtBody(1, 1, 48000, 8)) + data)},
      {"float of 16 bits", riff(chunk("fmt ", fmtBody(3, 1, 48000, 16)) + data)},
      {"no channels", riff(chunk("fmt ", fmtBody(1, 0, 48000, 16)) + data)},
      {"block size that does not match", riff(chunk("fmt ", fmtBody(1, 2, 48000, 16).replace(12, 2, le16(3))) + data)},
      {"zero sample rate", riff(chunk("fmt ", fmtBody(1, 1, 0, 16)) + data)},
      {"short extensible chunk", riff(chunk("fmt ", extensibleBody(1, 1, 48000, 16).substr(0, 30)) + data)},
      {"extensible of another sub-format", riff(chunk("fmt ", extensibleBody(2, 1, 48000, 16)) + data)},
      {"cut inside the format chunk", cutFmt},
      {"a chunk larger than the file", riff(fmt + chunk("LIST", "abcd", 1000) + data)},
  };
  // `EXPECT_THROW` also fails if another exception type escapes, so every refusal must come as
  // `AudioFileError`.
  for (const auto& c : cases) {
    EXPECT_THROW(readBytes(c.file), AudioFileError) << c.name;
  }
  ScratchFolder folder;
  // A file that does not exist is refused with the same error type.
  EXPECT_THROW(readAudioFile(folder.path() / L"absent.wav"), AudioFileError);
}

// The writer produces 32-bit float WAV with a fixed header layout, and reading it back gives each
// value rounded to float.
TEST(WavWriter, WritesFloatFilesThatReadBackExactly) {
  ScratchFolder folder;
  const std::filesystem::path path = folder.path() / L"sortie-\u00e9t\u00e9.wav";
  AudioFile file;
  file.sampleRate = 44100.0;
  // The values beyond ±1 and the tiny 1e-30 check that nothing is clipped or flushed: a float file
  // keeps them.
  file.channels = {{0.0, 0.5, -1.0, 1.5, 1e-30}, {-0.25, 0.125, 0.75, -2.0, 3.0}};
  writeAudioFile(path, file);

  std::ifstream stream(path, std::ios::binary);
  // The whole file read into a string, to compare its header byte for byte.
  const std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  // RIFF size, then "fmt " of 18 bytes: IEEE float, 2 channels, 44100 Hz, 352800 bytes/s,
  // 8-byte frames, 32 bits, no extension; "fact" with the frame count; 40 data bytes.
  const std::string header = "RIFF" + le32(static_cast<std::uint32_t>(bytes.size() - 8)) + "WAVE" + "fmt " + le32(18) +
                             le16(3) + le16(2) + le32(44100) + le32(352800) + le16(8) + le16(32) + le16(0) + "fact" +
                             le32(4) + le32(5) + "data" + le32(40);
  // The file must be exactly the header plus 5 frames × 2 channels × 4 bytes = 40, so no chunk
  // follows `data`. The byte rate in the header is 44100 × 8 = 352800.
  ASSERT_EQ(bytes.size(), header.size() + 40);
  EXPECT_EQ(bytes.substr(0, header.size()), header);

  const AudioFile back = readAudioFile(path);
  EXPECT_EQ(back.sampleRate, 44100.0);
  ASSERT_EQ(back.channels.size(), 2u);
  for (std::size_t c = 0; c < 2; ++c) {
    for (std::size_t i = 0; i < 5; ++i) {
      // Each value read back equals the value rounded to `float`, because the file stores 32-bit
      // samples.
      EXPECT_EQ(back.channels[c][i], static_cast<double>(static_cast<float>(file.channels[c][i])));
    }
  }

  // Longer than the block the reader and the writer work in (65536 frames): read back whole.
  AudioFile longer;
  longer.sampleRate = 48000.0;
  // 200000 frames are 3 blocks of 65536 (196608) and one block of 3392, so the writer and reader
  // must join blocks without losing or repeating frames.
  longer.channels.assign(2, std::vector<double>(200000));
  for (std::size_t i = 0; i < 200000; ++i) {
    // The values are rounded to `float` before writing, so the round trip can be compared exactly.
    longer.channels[0][i] = static_cast<float>(static_cast<double>(i) / 200000.0);
    longer.channels[1][i] = -longer.channels[0][i];
  }
  writeAudioFile(folder.path() / L"longer.wav", longer);
  EXPECT_EQ(readAudioFile(folder.path() / L"longer.wav").channels, longer.channels);

  AudioFile none;
  none.sampleRate = 48000.0;
  // A file with no channels is refused.
  EXPECT_THROW(writeAudioFile(folder.path() / L"none.wav", none), AudioFileError);
  // So is a file whose parent folder does not exist.
  EXPECT_THROW(writeAudioFile(folder.path() / L"missing" / L"x.wav", file), AudioFileError);

  // Only WAV is written here: another extension is refused, and no file appears under it.
  for (const wchar_t* name : {L"out.flac", L"out.aiff", L"out.ogg", L"out"}) {
    // Each call must throw `AudioFileError` naming WAV. Returning normally records a failure.
    try {
      writeAudioFile(folder.path() / name, file);
      ADD_FAILURE() << "no refusal";
    } catch (const AudioFileError& error) {
      EXPECT_NE(std::string(error.what()).find("WAV files only"), std::string::npos) << error.what();
    }
    // The refusal must come before any file is created.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / name));
  }
  // An upper-case `.WAV` extension is still taken as WAV, and its output format keeps values
  // beyond full scale.
  EXPECT_TRUE(outputFormatFor(folder.path() / L"OUT.WAV").holdsOverFullScale);
}

}  // namespace
}  // namespace tc::offline
