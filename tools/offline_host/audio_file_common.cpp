// What every sound-file back end of the offline host shares: whole files through the block
// calls, and the level meter.
#include <algorithm>
#include <cmath>
#include <limits>

#include "tools/offline_host/audio_file.h"
#include "tools/offline_host/output_file.h"

namespace tc::offline {
namespace {

// Silence maps to minus infinity instead of taking the log of zero; an amplitude of 1.0 gives 0
// dBFS, and 0.5 gives about -6.02.
double toDbfs(double amplitude) {
  return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : -std::numeric_limits<double>::infinity();
}

// Frames per call when a whole file is read or written.
constexpr std::size_t kWholeFileBlockFrames = 65536;

}  // namespace

// Reads until read() returns 0, so the length comes from the samples actually found, not from
// declaredFrames().
AudioFile readAudioFile(const std::filesystem::path& path) {
  AudioReader reader(path);
  AudioFile file;
  file.sampleRate = reader.sampleRate();
  file.channels.resize(static_cast<std::size_t>(reader.channels()));
  // One planar block per channel, reused each round; only its first `got` frames are appended.
  std::vector<std::vector<double>> block(file.channels.size(), std::vector<double>(kWholeFileBlockFrames));
  std::vector<double*> pointers;
  for (auto& channel : block) pointers.push_back(channel.data());
  while (const std::size_t got = reader.read(pointers.data(), kWholeFileBlockFrames)) {
    for (std::size_t c = 0; c < block.size(); ++c) {
      file.channels[c].insert(file.channels[c].end(), block[c].begin(),
                              block[c].begin() + static_cast<std::ptrdiff_t>(got));
    }
  }
  return file;
}

void writeAudioFile(const std::filesystem::path& path, const AudioFile& file) {
  outputFormatFor(path);  // an extension of no format is refused before a file is made
  OutputFile output(path, "sound file");
  AudioWriter writer(output, file.sampleRate, static_cast<int>(file.channels.size()));
  std::vector<const double*> pointers(file.channels.size());
  // For example, 150000 frames are written as 65536, 65536, then 18928 frames through the std::min
  // below. A file of zero frames writes no block but is still finished and committed.
  for (std::size_t start = 0; start < file.frames(); start += kWholeFileBlockFrames) {
    for (std::size_t c = 0; c < file.channels.size(); ++c) pointers[c] = file.channels[c].data() + start;
    writer.write(pointers.data(), std::min(kWholeFileBlockFrames, file.frames() - start));
  }
  // finish() completes the header's sizes before commit(). If either write() or finish() throws,
  // commit() is never reached.
  writer.finish();
  output.commit();
}

// Non-finite samples are counted and skipped, so a single NaN cannot spoil the peak or the RMS.
void LevelMeter::add(const double* const* channels, std::size_t channelCount, std::size_t frames) {
  for (std::size_t c = 0; c < channelCount; ++c) {
    for (std::size_t i = 0; i < frames; ++i) {
      const double sample = channels[c][i];
      if (!std::isfinite(sample)) {
        ++mNonFinite;
        continue;
      }
      const double magnitude = std::abs(sample);
      mPeak = std::max(mPeak, magnitude);
      mOverFullScale += magnitude > 1.0 ? 1 : 0;
      mSumOfSquares += sample * sample;
      ++mCount;
    }
  }
}

Levels LevelMeter::levels() const {
  // With no finite samples, rms stays 0 and toDbfs turns it into -inf rather than dividing by
  // zero.
  const double rms = mCount == 0 ? 0.0 : std::sqrt(mSumOfSquares / static_cast<double>(mCount));
  return {toDbfs(mPeak), toDbfs(rms), mNonFinite, mOverFullScale};
}

Levels measureLevels(const std::vector<std::vector<double>>& channels) {
  LevelMeter meter;
  for (const auto& channel : channels) {
    const double* data = channel.data();
    // Each channel goes in as a one-channel block of its own length. The meter pools all channels,
    // so the result matches measuring them together.
    meter.add(&data, 1, channel.size());
  }
  return meter.levels();
}

}  // namespace tc::offline
