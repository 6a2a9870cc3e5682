// Sound files through libsndfile. WAV output is wav_file.cpp's; the other containers are written
// through libsndfile's virtual I/O into the OutputFile, so that a failed write reports the
// system's own reason (libsndfile's texts for it are its encoders', such as "flac encoder").
#include "tools/offline_host/audio_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>

#include "tools/offline_host/output_file.h"
#include "tools/offline_host/wav_file.h"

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
// other readers warn about); FLAC holds integers (24 bits here), so it clips at 0 dBFS. Vorbis
// codes floats and keeps what lies above 0 dBFS, though most players decode it to 16 bits.
constexpr Container kContainers[] = {
    {".wav", 0, "WAV, 32-bit float", true},  // written by wav_file.cpp
    {".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "FLAC, 24-bit", false},
    {".aif", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, "AIFF-C, 32-bit float", true},
    {".aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, "AIFF-C, 32-bit float", true},
    {".ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "Ogg Vorbis", true},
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

// The frames a WAV file's "data" chunk declares (libsndfile's count stops where the file ends);
// none when the chunk leaves its size unset, the walk finds the file odd, or it is no regular
// file (libsndfile's count is then the header's own).
std::optional<std::uint64_t> declaredWavFrames(const std::filesystem::path& path, int channels, int format) {
  int bytesPerSample = 0;
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8:
      bytesPerSample = 1;
      break;
    case SF_FORMAT_PCM_16:
      bytesPerSample = 2;
      break;
    case SF_FORMAT_PCM_24:
      bytesPerSample = 3;
      break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
      bytesPerSample = 4;
      break;
    case SF_FORMAT_DOUBLE:
      bytesPerSample = 8;
      break;
    default:
      return std::nullopt;  // compressed: no fixed frame size
  }
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    return std::nullopt;  // a pipe: its bytes are libsndfile's to read, once
  }
  try {
    std::ifstream stream(path, std::ios::binary);
    const wav::Layout layout = wav::readLayout(stream, path.string());
    if (!layout.declaredDataBytes) return std::nullopt;
    return *layout.declaredDataBytes / static_cast<std::uint64_t>(bytesPerSample * channels);
  } catch (const AudioFileError&) {
    return std::nullopt;
  }
}

// libsndfile's virtual I/O over an OutputFile. Writing, libsndfile reads nothing back.
sf_count_t fileLength(void* file) { return static_cast<OutputFile*>(file)->size(); }
sf_count_t fileSeek(sf_count_t offset, int whence, void* file) {
  auto& output = *static_cast<OutputFile*>(file);
  return output.seek(offset, whence) ? output.tell() : -1;
}
sf_count_t fileRead(void*, sf_count_t, void*) { return 0; }
sf_count_t fileWrite(const void* bytes, sf_count_t count, void* file) {
  const std::span<const std::uint8_t> part(static_cast<const std::uint8_t*>(bytes), static_cast<std::size_t>(count));
  return static_cast<OutputFile*>(file)->write(part) ? count : 0;
}
sf_count_t fileTell(void* file) { return static_cast<OutputFile*>(file)->tell(); }

SF_VIRTUAL_IO kOutputFileIo = {fileLength, fileSeek, fileRead, fileWrite, fileTell};

}  // namespace

// ---- reading

struct AudioReader::Impl {
  std::string where;
  SF_INFO info{};
  SndfileHandle handle;
  std::vector<double> interleaved;  // one block
};

AudioReader::AudioReader(const std::filesystem::path& path) : mImpl(std::make_unique<Impl>()) {
  Impl& file = *mImpl;
  file.where = path.string();
  file.handle.reset(sf_open(path.c_str(), SFM_READ, &file.info));
  if (!file.handle) {
    throw AudioFileError("cannot read the sound file " + file.where + ": " + sf_strerror(nullptr));
  }
  if (file.info.channels < 1 || file.info.samplerate < 1) {
    throw AudioFileError("the sound file " + file.where + " has no channels");
  }
  mSampleRate = file.info.samplerate;
  mChannels = file.info.channels;
  const int major = file.info.format & SF_FORMAT_TYPEMASK;
  if (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX) {
    mDeclaredFrames = declaredWavFrames(path, file.info.channels, file.info.format);
  }
  if (!mDeclaredFrames && file.info.frames > 0 && file.info.frames != SF_COUNT_MAX) {
    mDeclaredFrames = static_cast<std::uint64_t>(file.info.frames);
  }
}

AudioReader::~AudioReader() = default;

std::size_t AudioReader::read(double* const* channels, std::size_t frames) {
  Impl& file = *mImpl;
  const auto channelCount = static_cast<std::size_t>(file.info.channels);
  file.interleaved.resize(frames * channelCount);
  std::size_t done = 0;
  while (done < frames) {
    const sf_count_t got = sf_readf_double(file.handle.get(), file.interleaved.data() + done * channelCount,
                                           static_cast<sf_count_t>(frames - done));
    if (got <= 0) {
      if (sf_error(file.handle.get()) != SF_ERR_NO_ERROR) {
        throw AudioFileError("cannot read the sound file " + file.where + " past frame " +
                             std::to_string(mFramesRead + done) + ": " + sf_strerror(file.handle.get()));
      }
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  for (std::size_t frame = 0; frame < done; ++frame) {
    for (std::size_t c = 0; c < channelCount; ++c) {
      channels[c][frame] = file.interleaved[frame * channelCount + c];
    }
  }
  mFramesRead += done;
  return done;
}

// ---- writing

OutputFormat outputFormatFor(const std::filesystem::path& path) {
  const Container& container = containerFor(path);
  return {container.name, container.holdsOverFullScale};
}

struct AudioWriter::Impl {
  OutputFile& file;
  std::size_t channels;
  std::unique_ptr<wav::FloatWriter> wav;  // ".wav"
  SndfileHandle handle;                   // the others
  std::vector<float> interleaved;         // one block

  std::string failure() const {
    // The system's reason when a write failed, else libsndfile's.
    const std::string reason = file.errorText().empty() ? sf_strerror(handle.get()) : file.errorText();
    return "cannot write the sound file " + file.path().string() + ": " + reason;
  }
};

AudioWriter::AudioWriter(OutputFile& file, double sampleRate, int channels)
    : mImpl(std::make_unique<Impl>(Impl{file, static_cast<std::size_t>(std::max(channels, 0)), nullptr, nullptr, {}})) {
  const Container& container = containerFor(file.path());
  if (container.format == 0) {
    mImpl->wav = std::make_unique<wav::FloatWriter>(file, sampleRate, channels);
    return;
  }
  SF_INFO info{};
  info.samplerate = static_cast<int>(std::lround(sampleRate));
  info.channels = channels;
  info.format = container.format;
  if (!sf_format_check(&info)) {
    throw AudioFileError("cannot write the sound file " + file.path().string() + ": " + container.name +
                         " cannot hold " + std::to_string(channels) + " channels at " +
                         std::to_string(info.samplerate) + " Hz");
  }
  mImpl->handle.reset(sf_open_virtual(&kOutputFileIo, SFM_WRITE, &info, &file));
  if (!mImpl->handle) {
    throw AudioFileError("cannot write the sound file " + file.path().string() + ": " +
                         (file.errorText().empty() ? sf_strerror(nullptr) : file.errorText()));
  }
  // No "PEAK" chunk: readers that do not know it warn about it (SciPy does). Integer
  // containers clip instead of wrapping round.
  sf_command(mImpl->handle.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  sf_command(mImpl->handle.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter() = default;

void AudioWriter::write(const double* const* channels, std::size_t frames) {
  Impl& writer = *mImpl;
  if (writer.wav) {
    writer.wav->write(channels, frames);
    return;
  }
  writer.interleaved.resize(frames * writer.channels);
  for (std::size_t frame = 0; frame < frames; ++frame) {
    for (std::size_t c = 0; c < writer.channels; ++c) {
      writer.interleaved[frame * writer.channels + c] = static_cast<float>(channels[c][frame]);
    }
  }
  const auto written = sf_writef_float(writer.handle.get(), writer.interleaved.data(), static_cast<sf_count_t>(frames));
  if (written != static_cast<sf_count_t>(frames) || !writer.file.errorText().empty()) {
    throw AudioFileError(writer.failure());
  }
}

void AudioWriter::finish() {
  Impl& writer = *mImpl;
  if (writer.wav) {
    writer.wav->finish();
    return;
  }
  // Closing writes what the encoder still holds and completes the header.
  const int closed = sf_close(writer.handle.release());
  if (closed != 0 || !writer.file.errorText().empty()) {
    const std::string reason = writer.file.errorText().empty() ? sf_error_number(closed) : writer.file.errorText();
    throw AudioFileError("cannot write the sound file " + writer.file.path().string() + ": " + reason);
  }
}

}  // namespace tc::offline
