#include "tools/offline_host/audio_file.h"
#include "tools/offline_host/wav_writer.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <string>

namespace tc::offline {
namespace {

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

struct Container {
  const char* extension;  // lower case, with the dot
  int format;             // libsndfile major format | subtype
  const char* name;
  bool holdsOverFullScale;
};

// Float where the container holds it (WAV through our own writer: libsndfile adds chunks that
// other readers warn about); FLAC holds integers (24 bits here) and Vorbis is decoded
// to 16 bits by most players, so both clip at 0 dBFS.
constexpr Container kContainers[] = {
    {".wav", 0, "WAV, 32-bit float", true},  // written by wav_writer.cpp
    {".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "FLAC, 24-bit", false},
    {".aif", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, "AIFF-C, 32-bit float", true},
    {".aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, "AIFF-C, 32-bit float", true},
    {".ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "Ogg Vorbis", false},
};

const Container& containerFor(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const Container& container : kContainers) {
    if (extension == container.extension) {
      return container;
    }
  }
  throw AudioFileError("cannot tell which sound file to write from the name " + path.string() +
                       ": end it in .wav, .flac, .aiff or .ogg");
}

}  // namespace

OutputFormat outputFormatFor(const std::filesystem::path& path) {
  const Container& container = containerFor(path);
  return {container.name, container.holdsOverFullScale};
}

AudioFile readAudioFile(const std::filesystem::path& path) {
  SF_INFO info{};
  SndfileHandle handle(sf_open(path.c_str(), SFM_READ, &info));
  if (!handle) {
    throw AudioFileError("cannot read the sound file " + path.string() + ": " + sf_strerror(nullptr));
  }
  if (info.channels < 1 || info.samplerate < 1) {
    throw AudioFileError("the sound file " + path.string() + " has no channels");
  }
  const auto channels = static_cast<std::size_t>(info.channels);
  const auto frames = static_cast<std::size_t>(info.frames);
  std::vector<double> interleaved(frames * channels);
  const sf_count_t read = sf_readf_double(handle.get(), interleaved.data(), info.frames);
  if (read != info.frames) {
    throw AudioFileError("the sound file " + path.string() + " ends early: " + std::to_string(read) + " of " +
                         std::to_string(info.frames) + " frames read (" + sf_strerror(handle.get()) + ")");
  }

  AudioFile file;
  file.sampleRate = info.samplerate;
  file.channels.assign(channels, std::vector<double>(frames));
  for (std::size_t frame = 0; frame < frames; ++frame) {
    for (std::size_t c = 0; c < channels; ++c) {
      file.channels[c][frame] = interleaved[frame * channels + c];
    }
  }
  return file;
}

void writeAudioFile(const std::filesystem::path& path, const AudioFile& file) {
  const Container& container = containerFor(path);
  if (container.format == 0) {
    writeFloatWav(path, file);
    return;
  }
  SF_INFO info{};
  info.samplerate = static_cast<int>(std::lround(file.sampleRate));
  info.channels = static_cast<int>(file.channels.size());
  info.format = container.format;
  if (!sf_format_check(&info)) {
    throw AudioFileError("cannot write the sound file " + path.string() + ": " + container.name + " cannot hold " +
                         std::to_string(info.channels) + " channels at " + std::to_string(info.samplerate) + " Hz");
  }
  SndfileHandle handle(sf_open(path.c_str(), SFM_WRITE, &info));
  if (!handle) {
    throw AudioFileError("cannot write the sound file " + path.string() + ": " + sf_strerror(nullptr));
  }
  // No "PEAK" chunk: readers that do not know it warn about it (SciPy does). Integer
  // containers clip instead of wrapping round.
  sf_command(handle.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  sf_command(handle.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
  const std::size_t channels = file.channels.size();
  const std::size_t frames = file.frames();
  std::vector<float> interleaved(frames * channels);
  for (std::size_t frame = 0; frame < frames; ++frame) {
    for (std::size_t c = 0; c < channels; ++c) {
      interleaved[frame * channels + c] = static_cast<float>(file.channels[c][frame]);
    }
  }
  const auto written = sf_writef_float(handle.get(), interleaved.data(), static_cast<sf_count_t>(frames));
  if (written != static_cast<sf_count_t>(frames)) {
    throw AudioFileError("cannot write the sound file " + path.string() + ": " + sf_strerror(handle.get()));
  }
  if (sf_close(handle.release()) != 0) {
    throw AudioFileError("cannot finish the sound file " + path.string());
  }
}

}  // namespace tc::offline
