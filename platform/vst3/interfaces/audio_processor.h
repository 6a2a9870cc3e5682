#pragma once
// IAudioProcessor: bus arrangements, processing setup and the process() call itself, with the
// structures the host fills for every block. IProcessContextRequirements lets the plug-in tell a
// host which ProcessContext fields it needs.

#include "platform/vst3/interfaces/component.h"
#include "platform/vst3/interfaces/events.h"
#include "platform/vst3/interfaces/parameter_changes.h"
#include "platform/vst3/interfaces/process_context.h"

namespace tc::vst3 {

using Sample32 = float;
using Sample64 = double;
using SampleRate = double;
using Speaker = uint64;
using SpeakerArrangement = uint64;  // bit set of Speaker

inline constexpr Speaker kSpeakerL = Speaker{1} << 0;
inline constexpr Speaker kSpeakerR = Speaker{1} << 1;
inline constexpr Speaker kSpeakerM = Speaker{1} << 19;

namespace SpeakerArr {
inline constexpr SpeakerArrangement kEmpty = 0;
inline constexpr SpeakerArrangement kMono = kSpeakerM;
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;
}  // namespace SpeakerArr

// Sub-category strings for PClassInfo2::subCategories.
namespace PlugType {
inline constexpr CString kFx = "Fx";
inline constexpr CString kFxDynamics = "Fx|Dynamics";
}  // namespace PlugType

// PClassInfo2::classFlags of an audio effect class.
enum ComponentFlags : uint32 {
  kDistributable = 1 << 0,        // processor and controller may run on different computers
  kSimpleModeSupported = 1 << 1,  // usable in IoModes::kSimple
};

enum SymbolicSampleSizes : int32 {
  kSample32 = 0,
  kSample64 = 1,
};

enum ProcessModes : int32 {
  kRealtime = 0,
  kPrefetch = 1,
  kOffline = 2,
};

inline constexpr uint32 kNoTail = 0;
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

struct ProcessSetup {
  int32 processMode;         // ProcessModes
  int32 symbolicSampleSize;  // SymbolicSampleSizes
  int32 maxSamplesPerBlock;
  SampleRate sampleRate;
};

// One bus's channels for one block. Bit n of silenceFlags marks channel n as silent (inputs set by
// the host, outputs by the plug-in). The buffer array holds numChannels pointers of the sample
// size chosen in ProcessSetup.
struct AudioBusBuffers {
  int32 numChannels;
  uint64 silenceFlags;
  union {
    Sample32** channelBuffers32;
    Sample64** channelBuffers64;
  };
};

struct ProcessData {
  int32 processMode;         // ProcessModes
  int32 symbolicSampleSize;  // SymbolicSampleSizes
  int32 numSamples;          // may be 0: a call that only flushes parameter changes
  int32 numInputs;           // number of AudioBusBuffers in inputs
  int32 numOutputs;          // number of AudioBusBuffers in outputs
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* inputParameterChanges;   // may be null
  IParameterChanges* outputParameterChanges;  // may be null
  IEventList* inputEvents;                    // may be null
  IEventList* outputEvents;                   // may be null
  ProcessContext* processContext;             // may be null
};

// Steinberg validator values for 64-bit targets (vststructsizecheck.h).
static_assert(sizeof(void*) != 8 || (sizeof(ProcessSetup) == 24 && alignof(ProcessSetup) == 8));
static_assert(sizeof(void*) != 8 || (sizeof(AudioBusBuffers) == 24 && alignof(AudioBusBuffers) == 8));
static_assert(sizeof(void*) != 8 || (sizeof(ProcessData) == 80 && alignof(ProcessData) == 8));

class IAudioProcessor : public FUnknown {
 public:
  static constexpr TuidBytes iid = makeTuid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

  // kResultTrue when the arrangements are accepted as given; otherwise kResultFalse, after which
  // the host reads back the arrangements the plug-in chose.
  virtual tresult TC_VST3_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                                 int32 numOuts) = 0;
  virtual tresult TC_VST3_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
  virtual tresult TC_VST3_API canProcessSampleSize(int32 symbolicSampleSize) = 0;
  virtual uint32 TC_VST3_API getLatencySamples() = 0;
  virtual tresult TC_VST3_API setupProcessing(ProcessSetup& setup) = 0;
  virtual tresult TC_VST3_API setProcessing(TBool state) = 0;
  virtual tresult TC_VST3_API process(ProcessData& data) = 0;
  virtual uint32 TC_VST3_API getTailSamples() = 0;
};

class IProcessContextRequirements : public FUnknown {
 public:
  static constexpr TuidBytes iid = makeTuid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);

  enum Flags : uint32 {
    kNeedSystemTime = 1 << 0,
    kNeedContinousTimeSamples = 1 << 1,
    kNeedProjectTimeMusic = 1 << 2,
    kNeedBarPositionMusic = 1 << 3,
    kNeedCycleMusic = 1 << 4,
    kNeedSamplesToNextClock = 1 << 5,
    kNeedTempo = 1 << 6,
    kNeedTimeSignature = 1 << 7,
    kNeedChord = 1 << 8,
    kNeedFrameRate = 1 << 9,
    kNeedTransportState = 1 << 10,
  };

  // Flags the plug-in needs; 0 asks for no ProcessContext fields. A host that finds no
  // implementation of this interface keeps filling every field it can.
  virtual uint32 TC_VST3_API getProcessContextRequirements() = 0;
};

}  // namespace tc::vst3
