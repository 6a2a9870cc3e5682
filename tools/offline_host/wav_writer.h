#pragma once
// Writes planar doubles as a 32-bit float WAV file (see wav_writer.cpp for the layout). Throws
// AudioFileError.

#include <cstdint>
#include <filesystem>

#include "tools/offline_host/audio_file.h"

namespace tc::offline {

// The WAV format tags both the writer and the Windows build's reader know, and the most channels
// either takes.
namespace wav {
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr int kMaxChannels = 64;
}  // namespace wav

void writeFloatWav(const std::filesystem::path& path, const AudioFile& file);

}  // namespace tc::offline
