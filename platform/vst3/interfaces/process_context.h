#pragma once
// ProcessContext: the transport and tempo snapshot a host may attach to each process() call.
// Only the fields flagged valid in `state` carry meaning.

#include "platform/vst3/interfaces/base_types.h"

namespace tc::vst3 {

using TSamples = int64;
using TQuarterNotes = double;

struct FrameRate {
  enum FrameRateFlags : uint32 {
    kPullDownRate = 1 << 0,
    kDropRate = 1 << 1,
  };

  uint32 framesPerSecond;
  uint32 flags;
};

struct Chord {
  enum Masks {
    kChordMask = 0x0FFF,
    kReservedMask = 0xF000,
  };

  uint8 keyNote;
  uint8 rootNote;
  int16 chordMask;
};

struct ProcessContext {
  enum StatesAndFlags : uint32 {
    kPlaying = 1 << 1,
    kCycleActive = 1 << 2,
    kRecording = 1 << 3,
    kSystemTimeValid = 1 << 8,
    kContTimeValid = 1 << 17,
    kProjectTimeMusicValid = 1 << 9,
    kBarPositionValid = 1 << 11,
    kCycleValid = 1 << 12,
    kTempoValid = 1 << 10,
    kTimeSigValid = 1 << 13,
    kChordValid = 1 << 18,
    kSmpteValid = 1 << 14,
    kClockValid = 1 << 15,
  };

  uint32 state;  // StatesAndFlags
  double sampleRate;
  TSamples projectTimeSamples;
  int64 systemTime;               // nanoseconds
  TSamples continousTimeSamples;  // (sic) the published field name
  TQuarterNotes projectTimeMusic;
  TQuarterNotes barPositionMusic;
  TQuarterNotes cycleStartMusic;
  TQuarterNotes cycleEndMusic;
  double tempo;  // beats per minute
  int32 timeSigNumerator;
  int32 timeSigDenominator;
  Chord chord;
  int32 smpteOffsetSubframes;
  FrameRate frameRate;
  int32 samplesToNextClock;
};

// Steinberg validator values for 64-bit targets (vststructsizecheck.h).
static_assert(sizeof(void*) != 8 || (sizeof(FrameRate) == 8 && alignof(FrameRate) == 4));
static_assert(sizeof(void*) != 8 || (sizeof(Chord) == 4 && alignof(Chord) == 2));
static_assert(sizeof(void*) != 8 || (sizeof(ProcessContext) == 112 && alignof(ProcessContext) == 8));

}  // namespace tc::vst3
