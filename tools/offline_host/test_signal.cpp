#include "tools/offline_host/test_signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "tools/offline_host/pink_filter.h"

namespace tc::offline {
namespace {

// Marsaglia's xorshift32: a small generator whose sequence is the same on every platform, unlike
// the standard distributions.
class WhiteNoise {
 public:
  explicit WhiteNoise(std::uint32_t seed) : mState(seed == 0 ? 0x9E3779B9u : seed) {}
  double next() {  // uniform in [-1, 1)
    mState ^= mState << 13;
    mState ^= mState >> 17;
    mState ^= mState << 5;
    return static_cast<double>(mState) / 2147483648.0 - 1.0;
  }

 private:
  std::uint32_t mState;
};

constexpr double kBeatSeconds = 0.5;                          // 120 beats per minute
constexpr double kNoiseBedGain = 0.15;                        // pink bed about 26 dB below the drum peaks
constexpr double kPeakAfterNormalising = 0.8912509381337456;  // -1 dBFS

// Exponential decay with time constant tau seconds, after a 1 ms linear attack (no click).
double envelope(double t, double tau) {
  constexpr double attack = 0.001;
  return t < attack ? t / attack : std::exp(-(t - attack) / tau);
}

}  // namespace

AudioFile makeTestSignal(const TestSignalSettings& settings) {
  if (settings.channels < 1 || !(settings.sampleRate >= 1000.0) || !(settings.seconds > 0.0) ||
      !std::isfinite(settings.seconds * settings.sampleRate)) {
    throw AudioFileError(
        "a test signal needs channels, a sample rate of at least 1000 Hz "
        "and a positive length");
  }
  const auto frames = static_cast<std::size_t>(std::llround(settings.seconds * settings.sampleRate));
  const auto channelCount = static_cast<std::size_t>(settings.channels);
  const double rate = settings.sampleRate;

  AudioFile file;
  file.sampleRate = rate;
  file.channels.assign(channelCount, std::vector<double>(frames, 0.0));

  // Independent pink noise on every channel.
  for (std::size_t c = 0; c < channelCount; ++c) {
    WhiteNoise white(settings.seed + static_cast<std::uint32_t>(c) * 7919u);
    PinkFilter pink;
    for (auto& sample : file.channels[c]) {
      sample = kNoiseBedGain * pink.process(white.next());
    }
  }

  // The drums, one eighth note at a time: kick on beats 1 and 3, snare on 2 and 4, hi-hat on
  // every eighth (panned to the last channel). Each bar starts with an accent.
  WhiteNoise drumNoise(settings.seed ^ 0xA5A5A5A5u);
  const auto eighthFrames = static_cast<std::size_t>(kBeatSeconds / 2.0 * rate);
  for (std::size_t start = 0, eighth = 0; start < frames; start += eighthFrames, ++eighth) {
    const bool kick = eighth % 4 == 0;
    const bool snare = eighth % 4 == 2;
    const double accent = eighth % 8 == 0 ? 1.0 : 0.7;
    double kickPhase = 0.0;
    double previousNoise = 0.0;
    const std::size_t length = std::min(eighthFrames * 2, frames - start);
    for (std::size_t i = 0; i < length; ++i) {
      const double t = static_cast<double>(i) / rate;
      const double noise = drumNoise.next();
      double centre = 0.0;
      if (kick) {
        // Pitch falls from 120 Hz towards 45 Hz, as a struck membrane's does.
        const double frequency = 45.0 + 75.0 * std::exp(-t / 0.03);
        kickPhase += 2.0 * std::numbers::pi * frequency / rate;
        centre += accent * 0.9 * envelope(t, 0.12) * std::sin(kickPhase);
      }
      if (snare) {
        centre += accent * (0.35 * envelope(t, 0.09) * noise +
                            0.25 * envelope(t, 0.06) * std::sin(2.0 * std::numbers::pi * 190.0 * t));
      }
      // First difference of white noise: a bright, hat-like hiss.
      const double hat = 0.08 * accent * envelope(t, 0.025) * (noise - previousNoise);
      previousNoise = noise;
      for (std::size_t c = 0; c < channelCount; ++c) {
        const bool hatSide = c + 1 == channelCount;
        file.channels[c][start + i] += centre + (hatSide ? hat : 0.3 * hat);
      }
    }
  }

  double peak = 0.0;
  for (const auto& channel : file.channels) {
    for (double sample : channel) {
      peak = std::max(peak, std::abs(sample));
    }
  }
  if (peak > 0.0) {
    const double gain = kPeakAfterNormalising / peak;
    for (auto& channel : file.channels) {
      for (auto& sample : channel) {
        sample *= gain;
      }
    }
  }
  return file;
}

}  // namespace tc::offline
