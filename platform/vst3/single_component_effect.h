#pragma once
// SingleComponentEffect: a plug-in built on tc::fw::PluginBase, presented to a VST3 host as one
// object that is component, audio processor and edit controller at once.
//
// What the host sees
//  - One main audio input bus and one main audio output bus. The arrangements accepted are the
//    plug-in's channel configurations with one bus each way ("1-1 2-2": mono and stereo, the same
//    count in as out); the widest is the default. No event buses.
//  - 32- and 64-bit processing. Host buffers are copied into double buffers sized at
//    setupProcessing, so ProcessBlock never sees the host's memory, never writes the inputs and
//    never sees aliased input and output.
//  - The plug-in's parameters, ID = index, followed by the framework's host bypass (ID 65536,
//    "Bypass", kCanAutomate | kIsBypass, one step, "off"/"on").
//  - Component state = the plug-in's state chunk followed by the bypass flag (int32 LE 0 or 1).
//    The controller has no state of its own; setComponentState reads the same bytes. A stream
//    that holds more than fw::kMaxStateBytes from its position on is refused unread.
//  - IPresetAccess (our own extension, unknown to other hosts): factory preset recall and
//    program-file loading through the plug-in's own preset code.
//
// Threads
//  - The main thread is the one that calls initialize(). Host notifications (performEdit for
//    parameters the plug-in changes itself, restartComponent for latency) are made on it only.
//  - Notifications raised on the audio thread are queued by the framework. Notifications raised on
//    the main thread while it is inside process() (offline hosts) or a set-up call
//    (setupProcessing, setActive, setProcessing, setBusArrangements) are held here, so that the
//    host is never re-entered from those calls (some hosts restart a plug-in synchronously).
//  - Parameter edits the plug-in makes while the host initialises it or restores its state are not
//    reported: the host reads every value afterwards.
//  - Queued and held notifications are delivered by the next "pump": the host's Linux::IRunLoop
//    timer, every kTimerPeriodMs, when the host context offers a run loop (the context given to
//    initialize, else the factory's); and in any case at the start of the main-thread calls that
//    are not set-up calls: getParamNormalized, setParamNormalized, getParameterInfo, the state
//    calls of component and controller, setComponentState, setComponentHandler and
//    setChannelContextInfos.
//  - A latency restart is asked for only when the latency differs from what the host last read
//    (getLatencySamples) or was last told.
//
// process() allocates nothing and takes no lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/framework/host_callbacks.h"
#include "platform/framework/plugin_base.h"
#include "platform/vst3/com.h"
#include "platform/vst3/interfaces/all.h"
#include "platform/vst3/interfaces/preset_access.h"

namespace tc::vst3 {
class EditorView;
class RunLoopTimer;
}  // namespace tc::vst3

namespace tc::vst3 {

namespace detail {

// IComponent and IEditController declare getState/setState with the same signature, so one
// overrider would serve both. These two bases give each interface its own pair and forward to the
// effect's named operations, adding no vtable slot.
template <typename Effect>
class ComponentSide : public IComponent {
 public:
  tresult TC_VST3_API setState(IBStream* state) final { return static_cast<Effect*>(this)->readComponentState(state); }
  tresult TC_VST3_API getState(IBStream* state) final { return static_cast<Effect*>(this)->writeComponentState(state); }

 protected:
  ~ComponentSide() = default;
};

template <typename Effect>
class ControllerSide : public IEditController {
 public:
  tresult TC_VST3_API setState(IBStream* state) final { return static_cast<Effect*>(this)->readControllerState(state); }
  tresult TC_VST3_API getState(IBStream* state) final {
    return static_cast<Effect*>(this)->writeControllerState(state);
  }

 protected:
  ~ControllerSide() = default;
};

}  // namespace detail

// FUnknown (ComObject): one reference count for every interface; FUnknown and IPluginBase name
// the component's subobject.
class SingleComponentEffect final
    : public ComObject<SingleComponentEffect, detail::ComponentSide<SingleComponentEffect>, IAudioProcessor,
                       detail::ControllerSide<SingleComponentEffect>, IProcessContextRequirements,
                       ChannelContext::IInfoListener, IPresetAccess>,
      private fw::IHostCallbacks {
 public:
  using InheritedInterfaces = InterfaceList<IPluginBase>;

  // The framework's host bypass, listed after the plug-in's own parameters.
  static constexpr ParamID kBypassParamId = 65536;
  // The largest maxSamplesPerBlock setupProcessing accepts (the double buffers it sizes).
  static constexpr int32 kMaxBlockFrames = 1 << 20;

  // Takes ownership of `plugin` (released with fw::DestroyPlugin with the last reference). The
  // object starts with one reference, held by the caller.
  explicit SingleComponentEffect(fw::PluginBase* plugin);

  SingleComponentEffect(const SingleComponentEffect&) = delete;
  SingleComponentEffect& operator=(const SingleComponentEffect&) = delete;

  fw::PluginBase& plugin() const { return *mPlugin; }

  // ---- IPluginBase
  tresult TC_VST3_API initialize(FUnknown* context) override;
  tresult TC_VST3_API terminate() override;

  // ---- IComponent
  tresult TC_VST3_API getControllerClassId(TUID classId) override;
  tresult TC_VST3_API setIoMode(IoMode mode) override;
  int32 TC_VST3_API getBusCount(MediaType type, BusDirection dir) override;
  tresult TC_VST3_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override;
  tresult TC_VST3_API getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override;
  tresult TC_VST3_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override;
  tresult TC_VST3_API setActive(TBool state) override;
  // IComponent::setState / getState: see readComponentState, writeComponentState.

  // ---- IAudioProcessor
  tresult TC_VST3_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                         int32 numOuts) override;
  tresult TC_VST3_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override;
  tresult TC_VST3_API canProcessSampleSize(int32 symbolicSampleSize) override;
  uint32 TC_VST3_API getLatencySamples() override;
  tresult TC_VST3_API setupProcessing(ProcessSetup& setup) override;
  tresult TC_VST3_API setProcessing(TBool state) override;
  tresult TC_VST3_API process(ProcessData& data) override;
  uint32 TC_VST3_API getTailSamples() override;

  // ---- IEditController
  tresult TC_VST3_API setComponentState(IBStream* state) override;
  // IEditController::setState / getState: see readControllerState, writeControllerState.
  int32 TC_VST3_API getParameterCount() override;
  tresult TC_VST3_API getParameterInfo(int32 paramIndex, ParameterInfo& info) override;
  tresult TC_VST3_API getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) override;
  tresult TC_VST3_API getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) override;
  ParamValue TC_VST3_API normalizedParamToPlain(ParamID id, ParamValue valueNormalized) override;
  ParamValue TC_VST3_API plainParamToNormalized(ParamID id, ParamValue plainValue) override;
  ParamValue TC_VST3_API getParamNormalized(ParamID id) override;
  tresult TC_VST3_API setParamNormalized(ParamID id, ParamValue value) override;
  tresult TC_VST3_API setComponentHandler(IComponentHandler* handler) override;
  IPlugView* TC_VST3_API createView(FIDString name) override;

  // ---- IProcessContextRequirements
  uint32 TC_VST3_API getProcessContextRequirements() override;

  // ---- ChannelContext::IInfoListener
  tresult TC_VST3_API setChannelContextInfos(IAttributeList* list) override;

  // ---- IPresetAccess (main thread, outside process): the plug-in's preset slots and program
  // files, for hosts that know this extension
  int32 TC_VST3_API getFactoryPresetCount() override;
  tresult TC_VST3_API getFactoryPresetName(int32 index, String128 name) override;
  tresult TC_VST3_API recallFactoryPreset(int32 index) override;
  tresult TC_VST3_API loadProgramFile(const char* pathUtf8) override;

 private:
  class DeferScope;

  friend ComObject;
  friend class detail::ComponentSide<SingleComponentEffect>;
  friend class detail::ControllerSide<SingleComponentEffect>;

  ~SingleComponentEffect();

  // The component state: the plug-in's chunk, then the bypass flag.
  tresult readComponentState(IBStream* state);
  tresult writeComponentState(IBStream* state);
  // The controller state: empty (everything the controller shows is in the component state).
  tresult readControllerState(IBStream* state);
  tresult writeControllerState(IBStream* state);

  // ---- fw::IHostCallbacks (main thread)
  void BeginInformHostOfParamChange(int paramIdx) override;
  void EndInformHostOfParamChange(int paramIdx) override;
  void InformHostOfParamChange(int paramIdx, double normalizedValue) override;
  void InformHostOfLatencyChange(int latencySamples) override;
  bool ResizeEditorView(int width, int height) override;

  bool deferring() const;
  void pump();
  void deliverHeld();
  void announceLatency();
  void startTimer(FUnknown* context);
  void onTimer();
  void stopTimer();

  // A parameter ID as a plug-in index, or -1 (also for the bypass).
  int paramIndexOf(ParamID id) const;
  bool isBypass(ParamID id) const { return id == kBypassParamId; }

  bool acceptsArrangements(SpeakerArrangement input, SpeakerArrangement output) const;
  void useArrangements(SpeakerArrangement input, SpeakerArrangement output);
  tresult applyComponentState(IBStream* state);

  template <typename Sample>
  void processAudio(ProcessData& data, std::span<const fw::ParamChangePoint> changes);
  void silenceOutputs(ProcessData& data);

  std::unique_ptr<fw::PluginBase, void (*)(fw::PluginBase*)> mPlugin;
  const int32 mParamCount;

  bool mInitialized = false;
  bool mActive = false;
  Ref<IComponentHandler> mHandler;
  // The main-thread timer on the run loop of the host context, when it offers one.
  std::unique_ptr<RunLoopTimer> mTimer;
  // The editor view while the host holds one (it tells us when it goes); not owned.
  EditorView* mView = nullptr;

  // Buses. The arrangements change on the main thread; process reads the channel counts.
  SpeakerArrangement mInputArrangement = 0;
  SpeakerArrangement mOutputArrangement = 0;
  std::atomic<int32> mInputChannels{0};
  std::atomic<int32> mOutputChannels{0};
  std::atomic<bool> mInputBusActive{true};

  // Processing set-up and its buffers (sized by setupProcessing, used by process only).
  bool mSetUp = false;
  int32 mMaxBlockFrames = 0;
  std::vector<std::vector<double>> mInputBuffers;
  std::vector<std::vector<double>> mOutputBuffers;
  std::vector<double*> mInputPointers;
  std::vector<double*> mOutputPointers;
  std::vector<fw::ParamChangePoint> mChangePoints;

  // Host notifications held back while deferring (main thread only).
  std::vector<double> mHeldEditValue;
  std::vector<std::uint8_t> mHeldEdit;
  bool mHeldAny = false;
  bool mHeldLatency = false;
  bool mPumping = false;
  int mDeferDepth = 0;    // set-up calls, restores and process() the main thread is inside
  int mRestoreDepth = 0;  // of which state restores (and initialize)
  std::atomic<int> mAnnouncedLatency{0};
};

}  // namespace tc::vst3
