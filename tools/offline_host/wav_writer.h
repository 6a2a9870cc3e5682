#pragma once
// Writes planar doubles as a 32-bit float WAV file (see wav_writer.cpp for the layout). Throws
// AudioFileError.

#include <filesystem>

#include "tools/offline_host/audio_file.h"

namespace tc::offline {

void writeFloatWav(const std::filesystem::path& path, const AudioFile& file);

}  // namespace tc::offline
