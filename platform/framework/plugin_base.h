#pragma once
// PluginBase: the base class of a plug-in. It holds the configuration, the parameters, the preset
// slots, the host's processing settings, the main-thread timer and notification queue, and the
// editor's web-view bridge, and it calls the plug-in's overridable operations.
//
// Two sides:
//  - the plug-in side: the virtual operations a plug-in overrides, and the services it calls
//    (parameters, presets, chunks, program files, sends to the page, latency, ...);
//  - the host side (methods starting with "Host", "Editor", and the timer), which a format
//    adapter (VST3, AAX), the web view or a test drives.
//
// Threads. The main thread is the thread that constructed the object (HostSetMainThread() moves
// it); the audio thread is whichever thread is inside HostProcessBlock (one at a time, as hosts
// guarantee). Tags on the functions below name the thread each may be called on: [main-thread],
// [audio-thread] (inside HostProcessBlock, or the set-up calls while nothing processes), or
// [any-thread]. The parameter store (one atomic per parameter) is the one place both threads
// write. Everything that reaches the host or the page from another thread (host notifications of
// parameter changes, latency restarts, page updates) is queued and delivered on the main thread by
// TimerTick() or PumpMainThreadQueue(): from the audio thread through a queue of its own with one
// producer (it never loops or waits), from any other thread through a multi-producer queue.
// Nothing on the audio thread's path allocates, takes a lock or waits for another thread.
//
// Lifetime. The timer is started by the creator after construction (StartTimer) and must be
// stopped first when the object goes: DestroyPlugin() does that, and a plug-in's destructor may
// call StopTimer() as its first act as well.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/framework/bypass_fade.h"
#include "platform/framework/byte_chunk.h"
#include "platform/framework/config.h"
#include "platform/framework/editor_background.h"
#include "platform/framework/host_callbacks.h"
#include "platform/framework/lock_free_queue.h"
#include "platform/framework/param.h"
#include "platform/framework/spsc_queue.h"
#include "platform/framework/web_view.h"

namespace tc::fw {

// What the host hands to the plug-in's constructor; it carries nothing on any format so far.
struct InstanceInfo {};

// Where a parameter change came from (the `source` of OnParameterChange).
enum ParamSource : int {
  kReset = 0,         // the pass that initialises the plug-in for the host
  kHost = 1,          // host automation or a host edit
  kPresetRecall = 2,  // state restore, preset recall, raw parameter list
  kUI = 3,            // the editor page, or the plug-in itself through SetParameterValue
};

// Host identifiers (GetHost()).
inline constexpr int kHostUninit = -1;
inline constexpr int kHostUnknown = 0;
inline constexpr int kHostLogic = 21;
// The identifier for a host's name: kHostLogic when its lower-cased name contains "logic".
int IdentifyHost(std::string_view hostName);

// One automation point of a host block.
struct ParamChangePoint {
  int paramIdx = 0;
  double normalizedValue = 0.0;
  int sampleOffset = 0;
};

struct MidiMsg {
  int offset = 0;
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
};

inline constexpr int kTimerPeriodMs = 60;
inline constexpr int kDefaultBlockSize = 512;
inline constexpr double kDefaultSampleRate = 44100.0;
inline constexpr std::size_t kMaxPresetNameBytes = 255;
// Largest editor size accepted from the page or a window notification.
inline constexpr int kMaxEditorDimension = 32768;

class PluginBase {
 public:
  // The longest latency the host bypass delays its signal by; a longer one is held at this.
  static constexpr int kMaxBypassDelay = 4095;
  // ProcessBlock is given at most the set-up's maximum block, or kMinWholeBlockFrames if that is
  // more, and never more than kMaxWholeBlockFrames: HostProcessBlock hands a longer block on in
  // pieces, each a block of its own.
  static constexpr int kMinWholeBlockFrames = 4096;
  static constexpr int kMaxWholeBlockFrames = 65536;

  PluginBase(const InstanceInfo& info, const Config& config);
  virtual ~PluginBase();
  PluginBase(const PluginBase&) = delete;
  PluginBase& operator=(const PluginBase&) = delete;

  // ---------------------------------------------------------------------------------------------
  // Operations a plug-in overrides, in slot order.

  // The page has loaded and every parameter description has been sent. Main thread.
  virtual void OnEditorOpen() {}
  // The editor is closing. Main thread.
  virtual void OnEditorClose() {}
  // A parameter's stored value changed. `source` is a ParamSource; `sampleOffset` is the offset of
  // the automation point in the host block, -1 outside processing. [any-thread]: the main thread
  // for edits, presets and state; the audio thread for host automation.
  virtual void OnParameterChange(int /*paramIdx*/, int /*source*/, int /*sampleOffset*/) {}
  // Follows OnParameterChange for changes the page should reflect. Main thread.
  virtual void OnParameterChangeForEditor(int /*paramIdx*/, int /*source*/) {}
  // A message from the page ("SAMFUI"): `dataSize` bytes at `data`. Main thread.
  virtual bool OnEditorMessage(int /*msgTag*/, int /*ctrlTag*/, int /*dataSize*/, const void* /*data*/) {
    return false;
  }
  // Appends the plug-in's state to `chunk`; the default writes the raw parameter list.
  virtual bool WriteStateChunk(ByteChunk& chunk) { return SerializeParams(chunk); }
  // Reads state from `chunk` at `startPos`; returns the position behind it (below 1: failure).
  // The default reads the raw parameter list.
  virtual int ReadStateChunk(const ByteChunk& chunk, int startPos) { return UnserializeParams(chunk, startPos); }
  // Every kTimerPeriodMs on the main thread while the timer runs. [main-thread]
  virtual void OnPeriodicTick() {}
  // One host block; arrays hold one pointer per channel of the widest channel configuration, the
  // first NInChansConnected() of them connected; nFrames as kMinWholeBlockFrames says. It runs
  // while the host bypass is on as well (its output then unheard), so that the processing always
  // follows the signal. The default copies through. [audio-thread]
  virtual void ProcessBlock(double** inputs, double** outputs, int nFrames);
  // Processing set up (after the sample rate and block size are stored) or switched off. The
  // host's set-up call on its main thread while nothing processes, or the audio thread.
  virtual void OnProcessingReset() {}
  // The window holding the editor has a new size (AAX).
  virtual void OnHostWindowResize(int /*width*/, int /*height*/) {}
  // A MIDI message queued by the page, delivered on the audio thread before ProcessBlock.
  virtual void ProcessMidiMsg(const MidiMsg& /*msg*/) {}
  // The loaded page was hidden and is shown again (see IsEditorShown): what it shows of live
  // state should reach it now rather than at the next tick. Main thread.
  virtual void OnEditorShown() {}

  // ---------------------------------------------------------------------------------------------
  // Plug-in side: configuration and parameters.

  const Config& GetConfig() const { return mConfig; }
  const std::vector<ChannelConfig>& GetChannelConfigs() const { return mChannelConfigs; }
  int MaxNInputChannels() const { return mMaxInputs; }
  int MaxNOutputChannels() const { return mMaxOutputs; }

  int NParams() const { return static_cast<int>(mParams.size()); }
  // nullptr for an index outside 0..NParams()-1.
  Param* GetParam(int paramIdx);
  const Param* GetParam(int paramIdx) const;

  // Stores the plain value `normalizedValue` maps to (stepped, clamped), informs the host with
  // that normalised value when the stored value moved (a value set again is no change to report),
  // then calls OnParameterChange(paramIdx, kUI, -1). The page is not told. A bad index or a NaN
  // does nothing. [any-thread]
  void SetParameterValue(int paramIdx, double normalizedValue);
  // Stores every parameter's default; nothing else.
  void DefaultParamValues();
  // The all-parameter pass: OnParameterChange(i, source, -1), OnParameterChangeForEditor(i, source)
  // for every index upward.
  void RunParameterChangePass(int source);
  // Tells the host every parameter's current normalised value, index upward, each as one edit.
  // For changes the host would not otherwise learn of: a preset or program file loaded from the
  // editor. From another thread than the main thread the notifications are queued.
  void InformHostOfParameterValues();

  // The raw parameter list: one little-endian double (the plain value) per parameter.
  bool SerializeParams(ByteChunk& chunk) const;
  // Reads one double per parameter from `startPos` and stores each through
  // SetParameterFromState (a NaN leaves its parameter as it was); a parameter for which fewer than
  // 8 bytes remain gets 0.0 and reading stops. Then the all-parameter pass with kPresetRecall.
  // Returns the position behind the last value, or -1 when the list was short (inside
  // ApplyStateChunk a short list is therefore refused whole).
  int UnserializeParams(const ByteChunk& chunk, int startPos);
  // [main-thread] How a state reader (ReadStateChunk) stores the value a state gives a parameter:
  // while ApplyStateChunk reads, the value is staged and reaches the parameter only if the whole
  // state is taken; outside it, it is stored at once. A NaN leaves the parameter as it was.
  void SetParameterFromState(int paramIdx, double plainValue);

  // ---------------------------------------------------------------------------------------------
  // Plug-in side: applying a state chunk. The host's state, a preset recall and a program file
  // reach the parameters through ApplyStateChunk only.

  // Whether the state a read ended at `end` is taken (for the VST3 host state: a valid bypass flag
  // follows there).
  using StateCheck = std::function<bool(int end)>;
  // The position ReadStateChunk returned, and whether the state was taken.
  struct StateApplied {
    int end = -1;
    bool taken = false;
  };
  // [main-thread] Applies a state chunk all or nothing. ReadStateChunk(chunk, startPos) reads
  // the chunk, storing what it reads through SetParameterFromState (staged, not yet stored) and
  // with the parameter pass that its read ends in held back. The state is taken when the reader
  // returned a position of 1 or more and `take(end)` agrees (no check: every such read). Taken:
  // the staged values are stored and the held pass runs once, so processing follows the new
  // values. Refused: no parameter moved at any time, and no pass runs, so processing never hears
  // a refused state. An exception from the reader passes on, with nothing stored. Never from
  // inside ReadStateChunk.
  StateApplied ApplyStateChunk(const ByteChunk& chunk, int startPos, const StateCheck& take = {});

  // ---------------------------------------------------------------------------------------------
  // Plug-in side: preset slots (NPresets() of them, made from the configuration).

  // Takes the first free slot, names it (`name`, or "Empty" when none is given) and fills it with
  // WriteStateChunk. False when no slot is free.
  bool MakeDefaultPreset(std::string_view name = {});
  // Takes the first free slot with one plain value per parameter, in index order; false when no
  // slot is free or the count is not NParams().
  bool MakePreset(std::string_view name, std::span<const double> values);
  // Recalls a slot: ApplyStateChunk(slot, 0); a result of 1 or more makes it the current slot and
  // sends every value to the page. False for a bad index, a free slot or a failed read (the values
  // read stay, as a recall's read always takes them).
  bool RestorePreset(int presetIdx);
  // Recalls the first slot whose name is exactly `name`; false for an empty name or no match.
  bool RestorePreset(std::string_view name);
  // The current slot takes the state in effect (WriteStateChunk) and, unless empty, `name`.
  void ModifyCurrentPreset(std::string_view name = {});
  int NPresets() const { return static_cast<int>(mPresets.size()); }
  int GetCurrentPresetIdx() const { return mCurrentPresetIdx; }
  bool IsPresetInitialised(int presetIdx) const;
  // "" for a bad index.
  const std::string& GetPresetName(int presetIdx) const;
  // nullptr for a bad index.
  const ByteChunk* GetPresetChunk(int presetIdx) const;

  // ---------------------------------------------------------------------------------------------
  // Plug-in side: program files (".fxp").

  // Writes the current state as an "FPCh" program named after the current slot. False when the
  // path is empty, the file cannot be written completely or WriteStateChunk fails.
  bool SaveProgramAsFXP(const std::string& path);
  // Loads a program file; false, with nothing changed, unless it is a complete program file of
  // this plug-in (see ParseProgramFile). On success the current slot takes the loaded state and
  // the file's program name and is recalled.
  bool LoadProgramFromFXP(const std::string& path);
  // The same on bytes in memory.
  std::vector<std::uint8_t> MakeProgramFile();
  bool LoadProgramFromBytes(std::span<const std::uint8_t> file);

  // ---------------------------------------------------------------------------------------------
  // Plug-in side: the page. Every send is dropped while no page is loaded in a web view, before
  // any text is built (processing on the main thread, as offline hosts do, allocates nothing for
  // it); sends from a thread other than the main thread are queued (values) or dropped (payloads).
  // [any-thread]

  // SPVFD: `value` is plain unless `normalized`; either way the page gets it normalised (0..1).
  void SendParameterValueFromDelegate(int paramIdx, double value, bool normalized);
  // SCVFD
  void SendControlValueFromDelegate(int ctrlTag, double normalizedValue);
  // SCMFD
  void SendControlMsgFromDelegate(int ctrlTag, int msgTag, int dataSize, const void* data);
  // SAMFD
  void SendArbitraryMsgFromDelegate(int msgTag, int dataSize, const void* data);
  // SMMFD
  void SendMidiMsgFromDelegate(int status, int data1, int data2);
  // Every parameter's normalised value, index upward.
  void SendAllParameterValues();

  // The function run when the editor opens (the plug-in's page loader).
  void SetEditorInitFunc(std::function<void()> initFunc) { mEditorInitFunc = std::move(initFunc); }
  // The function that tells how the editor's window looks before its page has painted (the
  // page's background in the UI mode of the moment); the web views ask it when they open. Main
  // thread. Without one, the window is white.
  void SetEditorBackgroundFunc(std::function<EditorBackground()> func) { mEditorBackgroundFunc = std::move(func); }
  EditorBackground GetEditorBackground() const {
    return mEditorBackgroundFunc ? mEditorBackgroundFunc() : EditorBackground{};
  }
  // Hands a page to the web view (which copies it).
  void LoadHTML(std::string_view html);
  void EnableScroll(bool enabled);
  bool IsScrollEnabled() const { return mScrollEnabled; }
  // Asks the host for the editor size width x height when it differs from the size held; once
  // the host has agreed (or when the size is the one held, or there is no host to ask), gives the
  // web view the bounds (0, 0, width, height) and holds the size. A size the host refuses is
  // neither held nor given to the web view, which keeps the size the host confirmed. Sizes
  // outside 1..kMaxEditorDimension are refused.
  void EditorResize(int width, int height);
  int GetEditorWidth() const { return mEditorWidth; }
  int GetEditorHeight() const { return mEditorHeight; }
  bool HasWebView() const { return mWebView != nullptr; }
  // Whether someone can see the page: it is loaded in a web view and the view is not hidden (the
  // host hid, minimised or covered the editor's window; EditorVisibilityChanged). Live displays
  // need no updates while it is false. Main thread.
  bool IsEditorShown() const { return PageLoaded() && mEditorShown; }

  // ---------------------------------------------------------------------------------------------
  // Plug-in side: host and processing information.

  double GetSampleRate() const { return mSampleRate.load(std::memory_order_relaxed); }
  int GetBlockSize() const { return mBlockSize.load(std::memory_order_relaxed); }
  int NInChansConnected() const { return mInputsConnected.load(std::memory_order_relaxed); }
  int NOutChansConnected() const { return mOutputsConnected.load(std::memory_order_relaxed); }
  // Stores the latency and asks the host to restart for it (from the main thread at once, from
  // any other thread through the queue). [any-thread]
  void SetLatency(int samples);
  int GetLatency() const { return mLatency.load(std::memory_order_relaxed); }
  // A bypass, for a plug-in's own bypass at the end of ProcessBlock (the host bypass takes the
  // same road after ProcessBlock): the first nChannels of `outputs`, which hold the block's
  // processed output, become the bypassed signal, or a crossfade between the two, as `bypassed`
  // and the fade's state say (BypassFade: kFadeSeconds at each switch, none when a stream starts
  // bypassed). The bypassed signal is the block's inputs as they arrived, before the plug-in
  // changed them, delayed by the reported latency (GetLatency, at most kMaxBypassDelay) and
  // continuing from the blocks before, so that a bypassed plug-in stays aligned with the host's
  // latency compensation; a channel without an input is silent. Once a fade has ended, it is
  // bit-exact (at latency 0, the inputs themselves). The processing keeps running under the
  // bypass, so that switching back meets a processing state of the present signal. In a fade, a
  // bypassed sample that is not finite counts as 0. [audio-thread], inside HostProcessBlock;
  // allocates nothing.
  void ApplyBypass(BypassFade& fade, bool bypassed, double* const* outputs, int nChannels, int nFrames);
  void SetTailSize(int samples);
  int GetTailSize() const { return mTailSize.load(std::memory_order_relaxed); }
  int GetHost() const { return mHostId.load(std::memory_order_relaxed); }
  const std::string& GetHostName() const { return mHostName; }    // main thread
  const std::string& GetTrackName() const { return mTrackName; }  // main thread; valid UTF-8
  // The per-user settings folder for the configured plug-in name (parents created).
  std::string GetUserSettingsFolder() const;

  // ---------------------------------------------------------------------------------------------
  // Timer and main-thread queue.

  void StartTimer() { mTimerRunning.store(true, std::memory_order_relaxed); }
  void StopTimer() { mTimerRunning.store(false, std::memory_order_relaxed); }
  bool IsTimerRunning() const { return mTimerRunning.load(std::memory_order_relaxed); }
  // One tick of the main-thread timer (every kTimerPeriodMs): delivers the queued notifications,
  // then OnPeriodicTick. Does nothing while the timer is stopped. [main-thread]
  void TimerTick();
  // Delivers what other threads queued for the main thread. [main-thread]
  void PumpMainThreadQueue();
  bool IsMainThread() const { return std::this_thread::get_id() == mMainThread.load(std::memory_order_relaxed); }

  // ---------------------------------------------------------------------------------------------
  // Host side (format adapters).

  void HostSetMainThread() { mMainThread.store(std::this_thread::get_id(), std::memory_order_relaxed); }
  void HostSetCallbacks(IHostCallbacks* callbacks) { mHost = callbacks; }
  // Initialises the plug-in for the host: the all-parameter pass with kReset.
  void HostInitialise();
  void HostSetName(std::string_view hostName);
  void HostSetTrackName(std::string_view trackName);
  // Stores the sample rate (finite, above 0) and the maximum block size (above 0), sizes the bypass
  // delay line for it, then OnProcessingReset. Values out of range keep the previous ones. The
  // host's set-up call, while nothing processes: the calling thread stands in for the audio
  // thread.
  void HostSetupProcessing(double sampleRate, int maxBlockSize);
  // Switching processing off runs OnProcessingReset (and forgets what the bypass delay held: the
  // next stream starts bypassed or not, without a fade).
  // While nothing processes, on whichever thread the host calls it.
  void HostSetProcessing(bool active);
  void HostSetChannelsConnected(int nInputs, int nOutputs);
  // The host gave the editor's view this size (VST3 onSize, also long after a resize request it
  // agreed to): it is held as the editor size. Sizes outside 1..kMaxEditorDimension are ignored.
  void HostSetEditorSize(int width, int height);
  // Applies each changed parameter's last point of the block (store, OnParameterChange(i, kHost,
  // offset), page update), delivers MIDI from the page, then ProcessBlock, and then the host
  // bypass (ApplyBypass): while it is on, the outputs are the inputs delayed by the latency, so
  // that a bypassed plug-in stays aligned with the host's latency compensation, and each switch
  // fades. A block longer than ProcessBlock takes whole goes through in pieces. Allocates nothing
  // and waits for no other thread. [audio-thread]
  void HostProcessBlock(double** inputs, double** outputs, int nFrames, std::span<const ParamChangePoint> changes = {});
  // [any-thread] One atomic flag, read by HostProcessBlock at the start of each block.
  void HostSetBypass(bool bypassed) { mHostBypass.store(bypassed, std::memory_order_relaxed); }
  bool HostGetBypass() const { return mHostBypass.load(std::memory_order_relaxed); }
  // [main-thread] The state for the host: WriteStateChunk into an emptied chunk.
  bool HostGetState(ByteChunk& chunk);
  // [main-thread] The host restores a state: ApplyStateChunk(chunk, 0, take). A state taken counts
  // as known to the host (see Resynchronise): nothing of it is reported back.
  StateApplied HostApplyState(const ByteChunk& chunk, const StateCheck& take);
  // HostApplyState with every good read taken; returns the reader's position.
  int HostSetState(const ByteChunk& chunk);
  // A host edit of one parameter outside processing (a controller or parameter interface):
  // store, OnParameterChange(i, kHost, -1), OnParameterChangeForEditor(i, kHost), page update.
  // [any-thread], normally the main thread.
  void HostSetParameter(int paramIdx, double normalizedValue);
  double HostGetParameterNormalized(int paramIdx) const;
  std::string HostGetParameterDisplay(int paramIdx, double normalizedValue) const;
  // nullopt when the text is not a value of the parameter.
  std::optional<double> HostParameterStringToNormalized(int paramIdx, std::string_view text) const;

  // ---------------------------------------------------------------------------------------------
  // Editor side (the web view and the adapter that shows it). Main thread.

  // The editor opens in `webView`: runs the editor's init function (which loads the page).
  void EditorAttach(IWebView* webView);
  // The editor closes: OnEditorClose, then every later send is dropped.
  void EditorDetach();
  // The web view finished loading the page: every parameter's description (SCMFD with
  // kMsgTagParamConfig), then OnEditorOpen.
  void EditorPageLoaded();
  // The web view's page was hidden (`shown` false) or shown again. A web view counts as shown
  // from EditorAttach until it reports otherwise. Shown again with its page loaded:
  // OnEditorShown.
  void EditorVisibilityChanged(bool shown);
  // A message posted by the page (JSON text). Malformed messages are ignored.
  void EditorMessageFromPage(std::string_view json);

 private:
  struct PresetSlot {
    bool initialised = false;
    std::string name;
    ByteChunk chunk;
  };

  struct Notification {
    enum class Kind : std::int32_t {
      kInformHost,
      kHostParamChange,
      kSendParamValue,
      kSendControlValue,
      kSendMidi,
      kLatency
    };
    Kind kind = Kind::kInformHost;
    std::int32_t index = 0;
    double value = 0.0;
    std::int32_t data1 = 0;
    std::int32_t data2 = 0;
  };

  static constexpr std::size_t kQueueCapacity = 8192;
  static constexpr std::size_t kMidiQueueCapacity = 256;

  // [any-thread] other than the main thread.
  void Queue(const Notification& notification);
  // What the host has of a parameter: the value it set (an edit, automation) or restored, or was
  // last told. [any-thread], one atomic per parameter.
  void HostKnows(int paramIdx, double normalizedValue);
  void HostKnowsEveryValue();
  void Deliver(const Notification& notification);
  void Resynchronise();
  void InformHost(int paramIdx, double normalizedValue);
  // True while a page is loaded in a web view: only then is a page call built. Main thread.
  bool PageLoaded() const;
  void EvaluateScript(std::string script);
  void ApplyAutomation(std::span<const ParamChangePoint> changes);
  // One block (or piece of one) of at most mBypassBlockFrames: kept for the bypass, processed,
  // then the host bypass.
  void ProcessHostBlock(double** inputs, double** outputs, int nFrames, bool bypassed);
  // The bypass delay line: every block's inputs go through it before anything else sees them,
  // so that a bypass continues from the samples just before. nFrames is at most
  // mBypassBlockFrames. Sized by SizeBypassRing while nothing processes.
  void KeepInputsForBypass(double* const* inputs, int nFrames);
  void SizeBypassRing(int maxBlockFrames);
  // ApplyBypass with its fade ended: frames from firstFrame to nFrames are the bypassed signal.
  void CopyBypassedSignal(double* const* outputs, int nChannels, int firstFrame, int nFrames) const;
  // The bypassed signal of channel `channel` at frame `frame` of the current block.
  double BypassedSample(int channel, int frame) const;
  void ApplyPageMessage(std::string_view json);
  int FirstFreePresetSlot() const;

  Config mConfig;
  std::vector<ChannelConfig> mChannelConfigs;
  int mMaxInputs = 0;
  int mMaxOutputs = 0;
  std::vector<std::unique_ptr<Param>> mParams;
  std::vector<PresetSlot> mPresets;
  int mCurrentPresetIdx = 0;

  IHostCallbacks* mHost = nullptr;
  std::atomic<std::thread::id> mMainThread;
  std::atomic<double> mSampleRate{kDefaultSampleRate};
  std::atomic<int> mBlockSize{kDefaultBlockSize};
  std::atomic<int> mInputsConnected{0};
  std::atomic<int> mOutputsConnected{0};
  std::atomic<int> mLatency{0};
  std::atomic<int> mTailSize{0};
  std::atomic<int> mHostId{kHostUninit};
  std::atomic<bool> mHostBypass{false};
  // ApplyStateChunk: passes are held (main thread), and the source of the pass held (-1: none).
  bool mHoldParameterPass = false;
  int mHeldPassSource = -1;
  // ApplyStateChunk (main thread): a read is under way, and the values it staged.
  bool mReadingState = false;
  std::vector<double> mStagedValues;
  std::vector<std::uint8_t> mStaged;
  // The normalised value the host has of each parameter (HostKnows); NaN before it has any.
  std::unique_ptr<std::atomic<double>[]> mHostKnownValues;
  std::string mHostName;
  std::string mTrackName;

  std::atomic<bool> mTimerRunning{false};
  // Notifications for the main thread: from the audio thread (its one producer: the thread inside
  // HostProcessBlock), and from any other thread that is not the main thread. The main thread is
  // the one consumer of both.
  SpscQueue<Notification, kQueueCapacity> mFromAudioThread;
  // The thread inside HostProcessBlock (none outside it): written by that thread only.
  std::atomic<std::thread::id> mProcessingThread;
  LockFreeQueue<Notification, kQueueCapacity> mFromOtherThreads;
  // Set by any thread whose notification found its queue full, or whose latency restart is
  // queued; taken by the main thread.
  std::atomic<bool> mResyncPending{false};
  std::atomic<bool> mLatencyPending{false};
  // The page's MIDI: pushed by the main thread, popped by the audio thread.
  SpscQueue<MidiMsg, kMidiQueueCapacity> mMidiFromEditor;

  // One ring per input channel, sized for the set-up's longest block (SizeBypassRing: with the
  // plug-in, and by HostSetupProcessing); all advance together. A ring holds a whole block and at
  // least the longest delay before it, so the block's bypassed signal can be read from it after
  // the plug-in has used its inputs as scratch or written its outputs over them.
  // Audio thread only (sized by the set-up calls, cleared by HostSetProcessing(false), while
  // nothing processes).
  std::vector<std::vector<double>> mBypassRings;
  std::size_t mBypassRingMask = 0;  // the ring's length (a power of two) minus 1
  int mBypassBlockFrames = 0;       // the longest block a ring holds whole: ProcessBlock's longest
  std::size_t mBypassRingPos = 0;
  std::size_t mBypassBlockStart = 0;  // ring position of the current block's first sample
  // The host bypass's switches (audio thread; restarted by the set-up calls).
  BypassFade mHostBypassFade{kDefaultSampleRate};
  // The channel pointers of a piece of a long block (HostProcessBlock), sized with the plug-in.
  std::vector<double*> mPieceInputs;
  std::vector<double*> mPieceOutputs;

  // Scratch of HostProcessBlock, sized once so that processing never allocates.
  std::vector<double> mAutomationValue;
  std::vector<int> mAutomationOffset;
  std::vector<int> mAutomationOrder;
  std::vector<std::uint8_t> mAutomationSeen;
  // Edit gestures the page has opened (BPCFUI without EPCFUI yet).
  std::vector<std::uint8_t> mGestureOpen;

  IWebView* mWebView = nullptr;
  bool mPageLoaded = false;
  bool mEditorShown = true;
  bool mScrollEnabled = true;
  std::function<void()> mEditorInitFunc;
  std::function<EditorBackground()> mEditorBackgroundFunc;
  int mEditorWidth = 0;
  int mEditorHeight = 0;
};

// Stops the timer, then destroys the plug-in.
void DestroyPlugin(PluginBase* plugin);

}  // namespace tc::fw
