#include "tools/offline_host/audio_file.h"

#include <sndfile.h>

#include <cmath>
#include <memory>
#include <string>

namespace tc::offline {
namespace {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

}  // namespace

AudioFile readAudioFile(const std::filesystem::path& path) {
    SF_INFO info{};
    SndfileHandle handle(sf_open(path.c_str(), SFM_READ, &info));
    if (!handle) {
        throw AudioFileError("cannot read the sound file " + path.string() + ": " +
                             sf_strerror(nullptr));
    }
    if (info.channels < 1 || info.samplerate < 1) {
        throw AudioFileError("the sound file " + path.string() + " has no channels");
    }
    const auto channels = static_cast<std::size_t>(info.channels);
    const auto frames = static_cast<std::size_t>(info.frames);
    std::vector<double> interleaved(frames * channels);
    const sf_count_t read = sf_readf_double(handle.get(), interleaved.data(), info.frames);
    if (read != info.frames) {
        throw AudioFileError("the sound file " + path.string() + " ends early: " +
                             std::to_string(read) + " of " + std::to_string(info.frames) +
                             " frames read (" + sf_strerror(handle.get()) + ")");
    }

    AudioFile file;
    file.sampleRate = info.samplerate;
    file.majorFormat = info.format & SF_FORMAT_TYPEMASK;
    file.channels.assign(channels, std::vector<double>(frames));
    for (std::size_t frame = 0; frame < frames; ++frame) {
        for (std::size_t c = 0; c < channels; ++c) {
            file.channels[c][frame] = interleaved[frame * channels + c];
        }
    }
    return file;
}

void writeAudioFile(const std::filesystem::path& path, const AudioFile& file) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(std::lround(file.sampleRate));
    info.channels = static_cast<int>(file.channels.size());
    info.format = (file.majorFormat != 0 ? file.majorFormat : SF_FORMAT_WAV) | SF_FORMAT_FLOAT;
    if (!sf_format_check(&info)) {
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    }
    SndfileHandle handle(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!handle) {
        throw AudioFileError("cannot write the sound file " + path.string() + ": " +
                             sf_strerror(nullptr));
    }
    const std::size_t channels = file.channels.size();
    const std::size_t frames = file.frames();
    std::vector<float> interleaved(frames * channels);
    for (std::size_t frame = 0; frame < frames; ++frame) {
        for (std::size_t c = 0; c < channels; ++c) {
            interleaved[frame * channels + c] = static_cast<float>(file.channels[c][frame]);
        }
    }
    const auto written = sf_writef_float(handle.get(), interleaved.data(),
                                         static_cast<sf_count_t>(frames));
    if (written != static_cast<sf_count_t>(frames)) {
        throw AudioFileError("cannot write the sound file " + path.string() + ": " +
                             sf_strerror(handle.get()));
    }
    if (sf_close(handle.release()) != 0) {
        throw AudioFileError("cannot finish the sound file " + path.string());
    }
}

}  // namespace tc::offline
