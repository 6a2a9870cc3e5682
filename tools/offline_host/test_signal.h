#pragma once
// A test signal for running a dynamics plug-in without shipping audio: pink noise with a drum
// pattern on top (kick, snare, hi-hat at 120 beats per minute), normalised to a -1 dBFS peak.
// Deterministic: the same settings give the same samples.

#include <cstdint>

#include "tools/offline_host/audio_file.h"

namespace tc::offline {

struct TestSignalSettings {
  double seconds = 10.0;
  double sampleRate = 48000.0;
  int channels = 2;
  std::uint32_t seed = 1;
};

// Throws AudioFileError when the settings describe no signal (no channels, no length).
AudioFile makeTestSignal(const TestSignalSettings& settings);

}  // namespace tc::offline
