#pragma once
// Sound files for the offline host: read into planar doubles, write planar doubles as 32-bit
// float, and measure levels. Through libsndfile (any format it knows) where the system has it;
// the Windows build reads and writes WAV with audio_file_wav.cpp instead.

#include <filesystem>
#include <stdexcept>
#include <vector>

namespace tc::offline {

class AudioFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct AudioFile {
    double sampleRate = 0.0;
    int majorFormat = 0;                        // libsndfile SF_FORMAT_TYPEMASK part; 0 = WAV
    std::vector<std::vector<double>> channels;  // planar, equal lengths

    std::size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// Throws AudioFileError with the path and the reason.
AudioFile readAudioFile(const std::filesystem::path& path);

// Writes 32-bit float samples in the file's major format (WAV when it is 0 or cannot hold
// float). Throws AudioFileError.
void writeAudioFile(const std::filesystem::path& path, const AudioFile& file);

struct Levels {
    double peakDbfs;          // largest finite magnitude over every channel; -inf for silence
    double rmsDbfs;           // root mean square over the finite samples of every channel
    std::size_t nonFinite;    // samples that are NaN or infinite, left out of both figures
};

Levels measureLevels(const std::vector<std::vector<double>>& channels);

}  // namespace tc::offline
