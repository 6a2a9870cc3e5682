// TcTestGain: a tiny VST3 effect for testing the offline host. Two parameters ("Output gain" in
// dB and "Invert polarity"), a 20-byte state, and one object that is component, audio processor
// and edit controller at once.
//
// Built with TC_TEST_GAIN_SPLIT it becomes TcTestGainSplit: the factory offers a second class,
// the controller, and the component answers for processing only and names that class in
// getControllerClassId, as an effect with a separate controller does.
//
// The effect holds the host to the documented call order: setup calls while active, activation
// before setupProcessing, process before setProcessing(true), and blocks that break the setup are
// refused. Every call is appended to a log that tests read through the exported
// tcTestModuleLog(), one call per line.

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/vst3/interfaces/all.h"

#if defined(_WIN32)
// On Windows the hooks and the factory function are exported from the DLL; elsewhere default
// visibility keeps them findable by name even when the rest of the module is hidden.
#define TC_EXPORT extern "C" __declspec(dllexport)
#else
#define TC_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using namespace tc::vst3;

// createInstance compares a requested class id with these 16 bytes. The effect id is always class
// 0. The controller id is offered, created and returned by getControllerClassId only when kSplit
// is true.
constexpr TuidBytes kEffectCid = makeTuid(0x5443A1B2, 0x7E3F4C11, 0x9A0B6C2D, 0x47616E31);
constexpr TuidBytes kControllerCid = makeTuid(0x5443A1B2, 0x7E3F4C11, 0x9A0B6C2D, 0x43746C31);

// These ids are what getParameterInfo reports and what process matches against the ParamID of each
// incoming queue; any other id in a queue is logged but changes nothing.
constexpr ParamID kGainId = 100;
constexpr ParamID kInvertId = 101;
// The normalized gain runs linearly across this 72 dB span: 0 is -60 dB and 1 is +12 dB. 0 dB
// therefore sits at 60/72 = 0.833333, the default that getParameterInfo reports.
constexpr double kGainMinDb = -60.0;
constexpr double kGainMaxDb = 12.0;

// State: the bytes "TCGN", then little-endian int32 version 1, float64 gain in dB, int32 invert.
constexpr char kStateMagic[4] = {'T', 'C', 'G', 'N'};
constexpr int32 kStateVersion = 1;
// The layout is 4 magic bytes, a 4-byte version, an 8-byte double and a 4-byte invert flag;
// getState and readState both rely on these offsets (0, 4, 8, 16).
constexpr int32 kStateSize = 20;

#ifdef TC_TEST_GAIN_SPLIT
// kSplit decides the class count, which role createInstance gives the effect class, and whether
// the controller class id is accepted at all.
constexpr bool kSplit = true;
constexpr const char* kEffectName = "TcTestGainSplit";
#else
constexpr bool kSplit = false;
constexpr const char* kEffectName = "TcTestGain";
#endif

// gLog is a plain string with no lock, appended to by every logged call. gEntryCount gates
// GetPluginFactory. gLiveObjects counts the effects and the factory still alive, so a leak shows
// in the exit line.
std::string gLog;
int gEntryCount = 0;
std::atomic<int> gLiveObjects{0};

void logCall(const std::string& entry) {
  gLog += entry;
  gLog += '\n';
}

// %.6g keeps six significant digits, so 0.8333333 prints as 0.833333 and -9.5 as -9.5; tests match
// these exact texts in the log.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Only the 16 id bytes are compared, so two ids are equal exactly when memcmp finds no difference.
bool sameIid(const TUID queried, const TuidBytes& iid) { return std::memcmp(queried, iid.data(), 16) == 0; }

// At most size - 1 characters are copied and a terminator is always written. Each char is widened
// to char16 without conversion, so only ASCII text comes through as itself.
void copyText(const char* text, char16* field, int size) {
  int i = 0;
  for (; text[i] != '\0' && i < size - 1; ++i) {
    field[i] = static_cast<char16>(text[i]);
  }
  field[i] = 0;
}

// The result is clamped to 0..1. For example, -6 dB gives 54/72 = 0.75, while +20 dB would give
// 1.11 and is held at 1.0.
double gainNormalized(double db) {
  return std::fmin(1.0, std::fmax(0.0, (db - kGainMinDb) / (kGainMaxDb - kGainMinDb)));
}

// This is the unclamped inverse of gainNormalized: 0.75 gives -60 + 0.75 × 72 = -6 dB.
double gainDb(double normalized) { return kGainMinDb + normalized * (kGainMaxDb - kGainMinDb); }

// The channel count is the number of speaker bits set, so mono gives 1 and stereo gives 2.
int32 channelsOf(SpeakerArrangement arrangement) { return static_cast<int32>(__builtin_popcountll(arrangement)); }

// A single class serves all three roles; mRole only limits which interfaces queryInterface hands
// out, while every method stays callable through whatever pointer the host holds.
class GainEffect final : public IComponent, public IAudioProcessor, public IEditController {
 public:
  enum class Role { kCombined, kProcessor, kController };

  // The object is born with one reference, which its creator must release.
  explicit GainEffect(Role role) : mRole(role) { ++gLiveObjects; }

  // ---- FUnknown
  tresult TC_VST3_API queryInterface(const TUID iid, void** obj) override {
    // The combined role sets both flags. The processor role answers only for IComponent and
    // IAudioProcessor, and the controller role only for IEditController.
    const bool processorSide = mRole != Role::kController;
    const bool controllerSide = mRole != Role::kProcessor;
    void* answer = nullptr;
    if (sameIid(iid, FUnknown::iid) || sameIid(iid, IPluginBase::iid)) {
      // FUnknown and IPluginBase go through the IComponent base unless the object is
      // controller-only, in which case they go through IEditController, so the pointer always
      // comes from a base the object answers for.
      answer = controllerSide && !processorSide ? static_cast<IPluginBase*>(static_cast<IEditController*>(this))
                                                : static_cast<IPluginBase*>(static_cast<IComponent*>(this));
    } else if (processorSide && sameIid(iid, IComponent::iid)) {
      answer = static_cast<IComponent*>(this);
    } else if (processorSide && sameIid(iid, IAudioProcessor::iid)) {
      answer = static_cast<IAudioProcessor*>(this);
    } else if (controllerSide && sameIid(iid, IEditController::iid)) {
      answer = static_cast<IEditController*>(this);
    }
    *obj = answer;
    if (answer == nullptr) {
      return kNoInterface;
    }
    // Each successful query adds a reference that the caller owns.
    addRef();
    return kResultOk;
  }
  uint32 TC_VST3_API addRef() override { return ++mRefs; }
  // When the last reference goes, the component handler kept since setComponentHandler is
  // released, the live count drops, and the object deletes itself. The private destructor leaves
  // release as the only way to destroy it.
  uint32 TC_VST3_API release() override {
    const uint32 remaining = --mRefs;
    if (remaining == 0) {
      if (mHandler != nullptr) {
        mHandler->release();
      }
      --gLiveObjects;
      delete this;
    }
    return remaining;
  }

  // ---- IPluginBase
  tresult TC_VST3_API initialize(FUnknown* context) override {
    // The host name is logged as "?" when there is no context or the context gives no
    // IHostApplication.
    std::string host = "?";
    void* answer = nullptr;
    if (context != nullptr && context->queryInterface(IHostApplication::iid.data(), &answer) == kResultOk) {
      auto* application = static_cast<IHostApplication*>(answer);
      String128 name{};
      application->getName(name);
      host.clear();
      // At most 128 units of the name are read, and each char16 is narrowed to char.
      for (int i = 0; i < 128 && name[i] != 0; ++i) {
        host += static_cast<char>(name[i]);
      }
      application->release();
    }
    logCall("initialize(" + host + ")");
    // The call is logged first, then refused if the object is already initialized or no
    // IHostApplication came back.
    if (mInitialized || answer == nullptr) {
      return kResultFalse;
    }
    mInitialized = true;
    return kResultOk;
  }
  tresult TC_VST3_API terminate() override {
    // terminate always succeeds, even while active; the log line tells the two cases apart so
    // tests can check the host's order of calls.
    logCall(mActive ? "terminate while active" : "terminate");
    mInitialized = false;
    return kResultOk;
  }

  // ---- IComponent
  tresult TC_VST3_API getControllerClassId(TUID classId) override {
    logCall("getControllerClassId");
    // The combined and controller roles answer kNotImplemented; only a separate processor names a
    // controller class.
    if (mRole != Role::kProcessor) {
      return kNotImplemented;
    }
    std::memcpy(classId, kControllerCid.data(), 16);
    return kResultOk;
  }
  tresult TC_VST3_API setIoMode(IoMode) override { return kNotImplemented; }
  // There is one audio bus in each direction and no event buses, whatever direction is asked
  // about.
  int32 TC_VST3_API getBusCount(MediaType type, BusDirection) override { return type == kAudio ? 1 : 0; }
  tresult TC_VST3_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override {
    if (type != kAudio || index != 0) {
      return kInvalidArgument;
    }
    bus = {};
    bus.mediaType = kAudio;
    bus.direction = dir;
    // The channel count follows the arrangement last accepted by setBusArrangements, which is
    // stereo until then.
    bus.channelCount = channelsOf(mArrangement);
    copyText(dir == kInput ? "Main In" : "Main Out", bus.name, 128);
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;
    return kResultOk;
  }
  tresult TC_VST3_API getRoutingInfo(RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
  tresult TC_VST3_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override {
    logCall(std::string("activateBus(") + (dir == kInput ? "in " : "out ") + std::to_string(index) +
            (state ? " on)" : " off)"));
    // Only audio bus 0 in either direction is accepted, and not while active, since setActive
    // checks the bus flags only when activation is turned on.
    if (type != kAudio || index != 0 || (dir != kInput && dir != kOutput)) {
      return kInvalidArgument;
    }
    if (mActive) {
      return kResultFalse;
    }
    // mBusActive has one entry per direction and is indexed by the direction value itself.
    mBusActive[dir] = state != 0;
    return kResultOk;
  }
  tresult TC_VST3_API setActive(TBool state) override {
    logCall(std::string("setActive(") + (state ? "1" : "0") + ")");
    // Activation needs a successful setupProcessing and both buses switched on; deactivation is
    // always accepted. mSetupDone is never cleared once set.
    if (state && (!mSetupDone || !mBusActive[kInput] || !mBusActive[kOutput])) {
      return kResultFalse;
    }
    mActive = state != 0;
    return kResultOk;
  }
  // Gain and invert change only when readState accepts the whole state; a bad or short state
  // leaves both as they were.
  tresult TC_VST3_API setState(IBStream* state) override {
    logCall("setState");
    double db = 0.0;
    int32 invert = 0;
    if (!readState(state, db, invert)) {
      return kResultFalse;
    }
    mGainDb = db;
    mInvert = invert != 0;
    return kResultOk;
  }
  tresult TC_VST3_API getState(IBStream* state) override {
    logCall("getState");
    unsigned char bytes[kStateSize];
    const int32 invert = mInvert ? 1 : 0;
    std::memcpy(bytes, kStateMagic, 4);
    std::memcpy(bytes + 4, &kStateVersion, 4);  // the test machines are little-endian
    std::memcpy(bytes + 8, &mGainDb, 8);
    std::memcpy(bytes + 16, &invert, 4);
    int32 written = 0;
    // A write that stores fewer than 20 bytes counts as a failure, just as a failed write call
    // does.
    if (state == nullptr || state->write(bytes, kStateSize, &written) != kResultOk || written != kStateSize) {
      return kResultFalse;
    }
    return kResultOk;
  }

  // ---- IAudioProcessor
  tresult TC_VST3_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                         int32 numOuts) override {
    // The log shows the channel count of the first bus on each side, or -1 when the host passes no
    // buses.
    logCall("setBusArrangements(" + std::to_string(numIns > 0 ? channelsOf(inputs[0]) : -1) + " in, " +
            std::to_string(numOuts > 0 ? channelsOf(outputs[0]) : -1) + " out)");
    // The arrangement is accepted only while inactive, with exactly one bus each way, the same
    // arrangement on both, and that arrangement mono or stereo.
    if (mActive || numIns != 1 || numOuts != 1 || inputs[0] != outputs[0] ||
        (inputs[0] != SpeakerArr::kMono && inputs[0] != SpeakerArr::kStereo)) {
      return kResultFalse;
    }
    mArrangement = inputs[0];
    return kResultTrue;
  }
  tresult TC_VST3_API getBusArrangement(BusDirection, int32 index, SpeakerArrangement& arr) override {
    if (index != 0) {
      return kInvalidArgument;
    }
    arr = mArrangement;
    return kResultOk;
  }
  tresult TC_VST3_API canProcessSampleSize(int32 size) override {
    return size == kSample32 || size == kSample64 ? kResultTrue : kResultFalse;
  }
  uint32 TC_VST3_API getLatencySamples() override { return 0; }
  tresult TC_VST3_API setupProcessing(ProcessSetup& setup) override {
    logCall(std::string("setupProcessing(") + (setup.processMode == kOffline ? "offline" : "realtime") + ", " +
            (setup.symbolicSampleSize == kSample64 ? "64" : "32") + "-bit, " +
            std::to_string(setup.maxSamplesPerBlock) + ", " + number(setup.sampleRate) + ")");
    // The setup is refused while active or with a block length under 1; !(sampleRate > 0) also
    // rejects NaN.
    if (mActive || setup.maxSamplesPerBlock < 1 || !(setup.sampleRate > 0.0)) {
      return kResultFalse;
    }
    // The setup is kept so that process can check each block's sample size and length against it.
    mSetup = setup;
    mSetupDone = true;
    return kResultOk;
  }
  tresult TC_VST3_API setProcessing(TBool state) override {
    logCall(std::string("setProcessing(") + (state ? "1" : "0") + ")");
    // Processing can be turned on only while active; turning it off is always accepted.
    if (state && !mActive) {
      return kResultFalse;
    }
    mProcessing = state != 0;
    return kResultOk;
  }
  tresult TC_VST3_API process(ProcessData& data) override {
    std::string entry = "process(" + std::to_string(data.numSamples) + ")";
    // Parameter points are read and applied before the processing checks, so even a refused block
    // changes the gain. Every point overwrites the last, so a queue's final point sets the value
    // for the whole block, and offsets are only logged.
    if (IParameterChanges* changes = data.inputParameterChanges) {
      for (int32 i = 0; i < changes->getParameterCount(); ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        for (int32 p = 0; queue != nullptr && p < queue->getPointCount(); ++p) {
          int32 offset = 0;
          ParamValue value = 0.0;
          queue->getPoint(p, offset, value);
          entry += " " + std::to_string(queue->getParameterId()) + "@" + std::to_string(offset) + "=" + number(value);
          if (queue->getParameterId() == kGainId) {
            mGainDb = gainDb(value);
          } else if (queue->getParameterId() == kInvertId) {
            // Invert is on at a normalized value of 0.5 or more.
            mInvert = value >= 0.5;
          }
        }
      }
    }
    logCall(entry);
    // Blocks that arrive before setProcessing(1) are refused.
    if (!mProcessing) {
      return kNotInitialized;
    }
    const int32 channels = channelsOf(mArrangement);
    // A block must use the set-up sample size, be no longer than the set-up maximum, and carry one
    // bus each way with the arrangement's channel count. Zero samples is allowed.
    if (data.symbolicSampleSize != mSetup.symbolicSampleSize || data.numSamples > mSetup.maxSamplesPerBlock ||
        data.numSamples < 0 || data.numInputs != 1 || data.numOutputs != 1 || data.inputs[0].numChannels != channels ||
        data.outputs[0].numChannels != channels) {
      return kInvalidArgument;
    }
    // For example, -20 dB with invert gives 10^(-20/20) × -1 = -0.1.
    const double factor = std::pow(10.0, mGainDb / 20.0) * (mInvert ? -1.0 : 1.0);
    for (int32 c = 0; c < channels; ++c) {
      // The product is formed in double; at 32 bits it is rounded to float once per sample.
      if (data.symbolicSampleSize == kSample64) {
        const Sample64* in = data.inputs[0].channelBuffers64[c];
        Sample64* out = data.outputs[0].channelBuffers64[c];
        for (int32 i = 0; i < data.numSamples; ++i) {
          out[i] = in[i] * factor;
        }
      } else {
        const Sample32* in = data.inputs[0].channelBuffers32[c];
        Sample32* out = data.outputs[0].channelBuffers32[c];
        for (int32 i = 0; i < data.numSamples; ++i) {
          out[i] = static_cast<Sample32>(in[i] * factor);
        }
      }
    }
    // Every output channel is written, so no channel is flagged silent.
    data.outputs[0].silenceFlags = 0;
    return kResultOk;
  }
  uint32 TC_VST3_API getTailSamples() override { return kNoTail; }

  // ---- IEditController
  tresult TC_VST3_API setComponentState(IBStream* state) override {
    // The decoded state updates only the controller's shown values, never the gain that process
    // applies.
    logCall("setComponentState");
    double db = 0.0;
    int32 invert = 0;
    if (!readState(state, db, invert)) {
      return kResultFalse;
    }
    mControllerGain = gainNormalized(db);
    mControllerInvert = invert != 0 ? 1.0 : 0.0;
    return kResultOk;
  }
  // IEditController::setState and getState have the signatures of IComponent's, so in one
  // object the overrides above answer both.
  int32 TC_VST3_API getParameterCount() override { return 2; }
  // info is zeroed first, so any field not set here is zero. Gain is continuous (stepCount 0);
  // invert is a two-entry list. Both get the root unit and the automatable flag.
  tresult TC_VST3_API getParameterInfo(int32 index, ParameterInfo& info) override {
    info = {};
    if (index == 0) {
      info.id = kGainId;
      copyText("Output gain", info.title, 128);
      copyText("Gain", info.shortTitle, 128);
      copyText("dB", info.units, 128);
      info.stepCount = 0;
      info.defaultNormalizedValue = gainNormalized(0.0);
    } else if (index == 1) {
      info.id = kInvertId;
      copyText("Invert polarity", info.title, 128);
      copyText("Invert", info.shortTitle, 128);
      info.stepCount = 1;
      info.defaultNormalizedValue = 0.0;
      info.flags = ParameterInfo::kIsList;
    } else {
      return kInvalidArgument;
    }
    info.unitId = kRootUnitId;
    info.flags |= ParameterInfo::kCanAutomate;
    return kResultOk;
  }
  tresult TC_VST3_API getParamStringByValue(ParamID id, ParamValue value, String128 string) override {
    if (id == kGainId) {
      char text[32];
      // Two decimals in dB, so 0.75 shows as "-6.00".
      std::snprintf(text, sizeof text, "%.2f", gainDb(value));
      copyText(text, string, 128);
    } else if (id == kInvertId) {
      copyText(value >= 0.5 ? "On" : "Off", string, 128);
    } else {
      return kInvalidArgument;
    }
    return kResultOk;
  }
  tresult TC_VST3_API getParamValueByString(ParamID id, TChar* string, ParamValue& value) override {
    std::string text;
    for (int i = 0; string[i] != 0 && i < 128; ++i) {
      text += static_cast<char>(string[i]);
    }
    // Invert takes only the exact texts "Off" and "On", with case mattering.
    if (id == kInvertId && (text == "Off" || text == "On")) {
      value = text == "On" ? 1.0 : 0.0;
      return kResultOk;
    }
    // The whole text must parse as a number: "-6" gives 0.75, "-6 dB" is refused, and "20" is
    // clamped to 1.0.
    if (id == kGainId && !text.empty()) {
      char* end = nullptr;
      const double db = std::strtod(text.c_str(), &end);
      if (*end == '\0') {
        value = gainNormalized(db);
        return kResultOk;
      }
    }
    return kResultFalse;
  }
  ParamValue TC_VST3_API normalizedParamToPlain(ParamID id, ParamValue value) override {
    // Any id other than gain is rounded to a whole number, so invert reads as 0 or 1.
    return id == kGainId ? gainDb(value) : std::round(value);
  }
  ParamValue TC_VST3_API plainParamToNormalized(ParamID id, ParamValue plain) override {
    return id == kGainId ? gainNormalized(plain) : std::fmin(1.0, std::fmax(0.0, plain));
  }
  ParamValue TC_VST3_API getParamNormalized(ParamID id) override {
    // Any id other than gain returns the invert value.
    return id == kGainId ? mControllerGain : mControllerInvert;
  }
  // These are controller values only; process never reads them, so the sound changes only through
  // parameter queues or setState.
  tresult TC_VST3_API setParamNormalized(ParamID id, ParamValue value) override {
    logCall("setParamNormalized(" + std::to_string(id) + "=" + number(value) + ")");
    if (id == kGainId) {
      mControllerGain = value;
    } else if (id == kInvertId) {
      mControllerInvert = value;
    } else {
      return kInvalidArgument;
    }
    return kResultOk;
  }
  tresult TC_VST3_API setComponentHandler(IComponentHandler* handler) override {
    logCall(handler != nullptr ? "setComponentHandler" : "setComponentHandler(null)");
    // The new handler is referenced before the old one is released, so passing the same handler
    // again cannot drop it to zero. Passing null just clears it.
    if (handler != nullptr) {
      handler->addRef();
    }
    if (mHandler != nullptr) {
      mHandler->release();
    }
    mHandler = handler;
    return kResultOk;
  }
  IPlugView* TC_VST3_API createView(FIDString) override { return nullptr; }

 private:
  ~GainEffect() = default;

  // Exactly 20 bytes must be read. The state is refused on a short read, wrong magic, another
  // version, a gain that is non-finite or outside -60..12, or an invert other than 0 or 1.
  static bool readState(IBStream* state, double& db, int32& invert) {
    unsigned char bytes[kStateSize];
    int32 read = 0;
    if (state == nullptr || state->read(bytes, kStateSize, &read) != kResultOk || read != kStateSize ||
        std::memcmp(bytes, kStateMagic, 4) != 0) {
      return false;
    }
    int32 version = 0;
    std::memcpy(&version, bytes + 4, 4);
    std::memcpy(&db, bytes + 8, 8);
    std::memcpy(&invert, bytes + 16, 4);
    return version == kStateVersion && std::isfinite(db) && db >= kGainMinDb && db <= kGainMaxDb &&
           (invert == 0 || invert == 1);
  }

  const Role mRole;
  // The count is atomic, but no other member is.
  std::atomic<uint32> mRefs{1};
  IComponentHandler* mHandler = nullptr;

  bool mInitialized = false;
  bool mSetupDone = false;
  bool mActive = false;
  bool mProcessing = false;
  bool mBusActive[2] = {false, false};
  SpeakerArrangement mArrangement = SpeakerArr::kStereo;
  ProcessSetup mSetup{};

  double mGainDb = 0.0;  // what process applies
  bool mInvert = false;
  ParamValue mControllerGain = gainNormalized(0.0);  // what the controller shows
  ParamValue mControllerInvert = 0.0;
};

// All three factory interface ids are answered with the same IPluginFactory2 pointer.
class GainFactory final : public IPluginFactory2 {
 public:
  GainFactory() { ++gLiveObjects; }

  tresult TC_VST3_API queryInterface(const TUID iid, void** obj) override {
    if (sameIid(iid, FUnknown::iid) || sameIid(iid, IPluginFactory::iid) || sameIid(iid, IPluginFactory2::iid)) {
      *obj = static_cast<IPluginFactory2*>(this);
      addRef();
      return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 TC_VST3_API addRef() override { return ++mRefs; }
  uint32 TC_VST3_API release() override;

  tresult TC_VST3_API getFactoryInfo(PFactoryInfo* info) override {
    *info = {};
    std::strcpy(info->vendor, "Tavrik Test");
    std::strcpy(info->url, "https://example.invalid/tc-test");
    std::strcpy(info->email, "test@example.invalid");
    info->flags = PFactoryInfo::kNoFlags;
    return kResultOk;
  }
  int32 TC_VST3_API countClasses() override { return kSplit ? 2 : 1; }
  // Class info is derived from getClassInfo2, so the two listings always agree, and an index
  // outside countClasses gives kInvalidArgument.
  tresult TC_VST3_API getClassInfo(int32 index, PClassInfo* info) override {
    PClassInfo2 full{};
    if (getClassInfo2(index, &full) != kResultOk) {
      return kInvalidArgument;
    }
    *info = {};
    std::memcpy(info->cid, full.cid, 16);
    info->cardinality = full.cardinality;
    std::strcpy(info->category, full.category);
    std::strcpy(info->name, full.name);
    return kResultOk;
  }
  tresult TC_VST3_API createInstance(FIDString cid, FIDString iid, void** obj) override {
    GainEffect::Role role;
    if (std::memcmp(cid, kEffectCid.data(), 16) == 0) {
      role = kSplit ? GainEffect::Role::kProcessor : GainEffect::Role::kCombined;
      logCall("createInstance(effect)");
    } else if (kSplit && std::memcmp(cid, kControllerCid.data(), 16) == 0) {
      role = GainEffect::Role::kController;
      logCall("createInstance(controller)");
    } else {
      *obj = nullptr;
      return kInvalidArgument;
    }
    // The new object holds one reference and a successful query adds a second; releasing the first
    // leaves the caller the only owner. A failed query deletes the object at once and leaves *obj
    // null.
    auto* effect = new GainEffect(role);
    const tresult result = effect->queryInterface(iid, obj);
    effect->release();
    return result;
  }
  tresult TC_VST3_API getClassInfo2(int32 index, PClassInfo2* info) override {
    if (index < 0 || index >= countClasses()) {
      return kInvalidArgument;
    }
    *info = {};
    info->cardinality = PClassInfo::kManyInstances;
    std::strcpy(info->version, "0.1.2");
    std::strcpy(info->sdkVersion, kVstVersionString);
    // Index 1 can be reached only when countClasses is 2, that is, in the split build.
    if (index == 0) {
      std::memcpy(info->cid, kEffectCid.data(), 16);
      std::strcpy(info->category, kVstAudioEffectClass);
      std::strcpy(info->name, kEffectName);
      info->classFlags = kSimpleModeSupported;
      std::strcpy(info->subCategories, PlugType::kFx);
    } else {
      std::memcpy(info->cid, kControllerCid.data(), 16);
      std::strcpy(info->category, "Component Controller Class");
      std::strcpy(info->name, "TcTestGainSplit Controller");
    }
    return kResultOk;
  }

 private:
  ~GainFactory() = default;
  std::atomic<uint32> mRefs{1};
};

// There is one shared factory. GetPluginFactory creates it on first use and otherwise adds a
// reference; its release clears this pointer with the last reference, so a later call makes a new
// one.
GainFactory* gFactory = nullptr;

uint32 GainFactory::release() {
  const uint32 remaining = --mRefs;
  if (remaining == 0) {
    gFactory = nullptr;
    --gLiveObjects;
    delete this;
  }
  return remaining;
}

}  // namespace

#if defined(_WIN32)
// The Windows module hooks, without arguments.
TC_EXPORT bool InitDll() {
  logCall("InitDll");
  // Each entry raises the count and each exit lowers it, so nested loads need as many exits before
  // GetPluginFactory refuses again.
  ++gEntryCount;
  return true;
}

TC_EXPORT bool ExitDll() {
  // The exit line records how many effects and factories are still alive, which lets a test see
  // references the host never released.
  logCall("ExitDll(" + std::to_string(gLiveObjects.load()) + " objects alive)");
  --gEntryCount;
  return true;
}
#else
TC_EXPORT bool ModuleEntry(void*) {
  logCall("ModuleEntry");
  // Each entry raises the count and each exit lowers it, so nested loads need as many exits before
  // GetPluginFactory refuses again.
  ++gEntryCount;
  return true;
}

TC_EXPORT bool ModuleExit() {
  // The exit line records how many effects and factories are still alive, which lets a test see
  // references the host never released.
  logCall("ModuleExit(" + std::to_string(gLiveObjects.load()) + " objects alive)");
  --gEntryCount;
  return true;
}
#endif

TC_EXPORT IPluginFactory* GetPluginFactory() {
  logCall("GetPluginFactory");
  // The factory is also refused once the exits have balanced the entries.
  if (gEntryCount <= 0) {
    return nullptr;  // ModuleEntry (InitDll) must come first
  }
  if (gFactory == nullptr) {
    gFactory = new GainFactory();
  } else {
    gFactory->addRef();
  }
  return gFactory;
}

// The returned pointer stays valid only until the next logged call or clear changes gLog.
TC_EXPORT const char* tcTestModuleLog() { return gLog.c_str(); }
TC_EXPORT void tcTestModuleClearLog() { gLog.clear(); }
