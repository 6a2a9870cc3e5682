/*
 * Adapts one framework plug-in (fw::PluginBase) to VST3 as a single object that is at once the
 * component, the audio processor, the edit controller and the preset access. Notifications the
 * plug-in raises on the main thread go straight to the host's component handler, unless a
 * DeferScope is open; then they are held and replayed by the next pump() or timer tick. process()
 * gathers the last point of each parameter queue, copies the host's channels into double buffers
 * that setupProcessing sized, runs the plug-in and copies the result back with silence flags. The
 * saved state is the plug-in's chunk followed by an int32 bypass flag. setupProcessing must
 * succeed before setProcessing or audio processing, and both it and setBusArrangements are refused
 * while active.
 */
#include "platform/vst3/single_component_effect.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "platform/framework/byte_chunk.h"
#include "platform/vst3/editor_view.h"
#include "platform/vst3/host_run_loop.h"
#include "platform/vst3/plugin_factory.h"
#include "platform/vst3/utf16.h"

namespace tc::vst3 {
namespace {

// Each speaker is one bit of the arrangement, so the count of set bits is the channel count:
// stereo, two bits, gives 2.
int32 ChannelCount(SpeakerArrangement arrangement) { return static_cast<int32>(std::popcount(arrangement)); }

// One and two channels map to the mono and stereo constants. Other positive counts set the lowest
// `channels` bits, e.g. 4 gives binary 1111. Counts are capped at 63 so the shift never reaches
// 64. Zero or negative counts give an empty arrangement.
SpeakerArrangement ArrangementFor(int channels) {
  if (channels == 1) {
    return SpeakerArr::kMono;
  }
  if (channels == 2) {
    return SpeakerArr::kStereo;
  }
  return channels <= 0 ? SpeakerArr::kEmpty : (SpeakerArrangement{1} << std::min(channels, 63)) - 1;
}

// Sets the lowest `channels` bits, e.g. 3 gives binary 111. At 64 and above every bit is set,
// because shifting a 64-bit value by 64 is undefined.
uint64 ChannelsMask(int32 channels) {
  if (channels <= 0) {
    return 0;
  }
  return channels >= 64 ? ~uint64{0} : (uint64{1} << channels) - 1;
}

// Runs a host call that may allocate: no exception ever reaches the host.
template <typename Call>
tresult Guarded(Call&& call) noexcept {
  // A normal return passes through unchanged. bad_alloc becomes kOutOfMemory and any other
  // exception becomes kInternalError.
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  } catch (...) {
    return kInternalError;
  }
}

// Picks the bus's 32-bit or 64-bit pointer array by sample type, so processAudio is written once
// for both. Only float and double have definitions.
template <typename Sample>
Sample** BuffersOf(const AudioBusBuffers& bus);
template <>
float** BuffersOf<float>(const AudioBusBuffers& bus) {
  return bus.channelBuffers32;
}
template <>
double** BuffersOf<double>(const AudioBusBuffers& bus) {
  return bus.channelBuffers64;
}

// Writes in parts of at most 1 MiB (1 << 20), so each part fits the int32 size the stream takes;
// 2.5 MiB goes out as 1, 1 and 0.5 MiB. A failing result, a part that makes no progress (which
// would loop forever) or a count above the part all give false.
bool WriteAll(IBStream* stream, const std::uint8_t* bytes, int64 size) {
  int64 done = 0;
  while (done < size) {
    const auto part = static_cast<int32>(std::min<int64>(size - done, 1 << 20));
    int32 written = 0;
    if (stream->write(const_cast<std::uint8_t*>(bytes + done), part, &written) != kResultOk || written <= 0 ||
        written > part) {
      return false;
    }
    done += written;
  }
  return true;
}

// Reads from the stream's position to its end; false when it holds more than `limit` bytes.
bool ReadToEnd(IBStream* stream, std::vector<std::uint8_t>& bytes, int64 limit) {
  // Grows the vector by 64 KiB, reads into the new tail, then shrinks it to what arrived. The
  // limit is tested after each part, so a stream of exactly `limit` bytes passes.
  constexpr int32 kPart = 64 * 1024;
  for (;;) {
    const std::size_t used = bytes.size();
    bytes.resize(used + kPart);
    int32 read = 0;
    const tresult result = stream->read(bytes.data() + used, kPart, &read);
    // A stream reporting a negative count or more than was asked must not resize the vector
    // wrongly.
    read = std::clamp(read, 0, kPart);
    bytes.resize(used + static_cast<std::size_t>(read));
    if (static_cast<int64>(bytes.size()) > limit) {
      return false;
    }
    // A short read or a failed read ends the loop as the end of the stream, keeping the bytes read
    // before it. A full 64 KiB stream takes one more read, which returns 0 and ends.
    if (result != kResultOk || read < kPart) {
      return true;
    }
  }
}

}  // namespace

// Marks the main thread as inside a host call from which the host must not be called back: the
// notifications raised meanwhile are held for the next pump. A state restore (kRestore) also
// drops the plug-in's own parameter edits: the host reads every value after restoring anyway.
class SingleComponentEffect::DeferScope {
 public:
  // kHold only defers notifications. kRestore also raises mRestoreDepth, which makes
  // InformHostOfParamChange discard edits.
  enum Kind { kHold, kRestore };

  // Off the main thread mEffect is null and the scope does nothing, so calls such as process on
  // the audio thread leave both depth counters alone. Scopes nest: each one adds one to the
  // counters.
  explicit DeferScope(SingleComponentEffect& effect, Kind kind = kHold)
      : mEffect(effect.mPlugin->IsMainThread() ? &effect : nullptr), mKind(kind) {
    if (mEffect != nullptr) {
      ++mEffect->mDeferDepth;
      if (mKind == kRestore) {
        ++mEffect->mRestoreDepth;
      }
    }
  }
  // Undoes exactly what the constructor added, through the pointer kept then; a scope whose thread
  // test failed undoes nothing.
  ~DeferScope() {
    if (mEffect != nullptr) {
      --mEffect->mDeferDepth;
      if (mKind == kRestore) {
        --mEffect->mRestoreDepth;
      }
    }
  }
  // A copy would decrement the counters twice.
  DeferScope(const DeferScope&) = delete;
  DeferScope& operator=(const DeferScope&) = delete;

 private:
  SingleComponentEffect* mEffect;
  Kind mKind;
};

// ---------------------------------------------------------------------------------------------
// Life

SingleComponentEffect::SingleComponentEffect(fw::PluginBase* plugin)
    : mPlugin(plugin, &fw::DestroyPlugin), mParamCount(plugin->NParams()) {
  // Held edits are kept per parameter: a 0/1 flag and the last value. mChangePoints holds one more
  // entry than there are parameters; process flushes it when it fills.
  mHeldEdit.assign(static_cast<std::size_t>(mParamCount), 0);
  mHeldEditValue.assign(static_cast<std::size_t>(mParamCount), 0.0);
  mChangePoints.resize(static_cast<std::size_t>(mParamCount) + 1);

  // The widest configuration with one bus each way is the default.
  int widestIn = 0;
  // Only configurations with one bus each way count, and the largest sum of input and output
  // channels wins; ties keep the earlier one. Given 1-2 and 2-1 (both sum 3), 1-2 stays; given 1-1
  // and 2-2, 2-2 wins.
  int widestOut = 0;
  for (const fw::ChannelConfig& config : mPlugin->GetChannelConfigs()) {
    if (config.inputBuses.size() == 1 && config.outputBuses.size() == 1 &&
        config.inputBuses[0] + config.outputBuses[0] > widestIn + widestOut) {
      widestIn = config.inputBuses[0];
      widestOut = config.outputBuses[0];
    }
  }
  // With no such configuration, or only zero-channel ones, stereo in and out is the default.
  if (widestIn + widestOut == 0) {
    widestIn = widestOut = 2;
  }
  useArrangements(ArrangementFor(widestIn), ArrangementFor(widestOut));
  // From here the plug-in calls back into this object, through the Inform... and ResizeEditorView
  // methods below.
  mPlugin->HostSetCallbacks(this);
}

SingleComponentEffect::~SingleComponentEffect() {
  // The timer stops first, so no onTimer runs on an object being destroyed. Clearing the callbacks
  // keeps the plug-in from calling into this object while mPlugin's deleter runs.
  stopTimer();
  mHandler.reset();
  mPlugin->HostSetCallbacks(nullptr);
  // mPlugin goes last, through fw::DestroyPlugin: its timer stops before it is destroyed.
}

// A second initialize without terminate returns kResultFalse and changes nothing.
tresult SingleComponentEffect::initialize(FUnknown* context) {
  return Guarded([&] {
    if (mInitialized) {
      return kResultFalse;
    }
    // The thread that initialises is the host's main (UI) thread from here on.
    mPlugin->HostSetMainThread();
    // Parameter edits raised during HostInitialise are dropped; other notifications are held for
    // the first pump.
    DeferScope scope(*this, DeferScope::kRestore);
    // The host name is read only when the context offers IHostApplication; 128 is the length of
    // String128.
    if (auto application = Query<IHostApplication>(context)) {
      String128 name{};
      if (application->getName(name) == kResultOk) {
        mPlugin->HostSetName(Utf16ToUtf8(name, 128));
      }
    }
    mInitialized = true;
    mPlugin->HostInitialise();
    startTimer(context);
    return kResultOk;
  });
}

// The plug-in and its state are kept; clearing mInitialized lets a later initialize run again.
tresult SingleComponentEffect::terminate() {
  stopTimer();
  mHandler.reset();
  mActive = false;
  mInitialized = false;
  return kResultOk;
}

// ---------------------------------------------------------------------------------------------
// Main-thread timer and notifications

void SingleComponentEffect::startTimer(FUnknown* context) {
  // Stopping first makes a second start replace the timer rather than add one.
  stopTimer();
  // The context given to initialize is asked first, then the context the factory received.
  Ref<Linux::IRunLoop> runLoop = Query<Linux::IRunLoop>(context);
  if (!runLoop) {
    runLoop = Query<Linux::IRunLoop>(FactoryHostContext().get());
  }
  if (!runLoop) {
    return;  // no run loop: notifications go out on the main-thread calls the host makes
  }
  // The callback captures `this`; mTimer is reset in terminate and in the destructor before this
  // object goes away.
  mTimer = RunLoopTimer::Start(runLoop.get(), fw::kTimerPeriodMs, [this] { onTimer(); });
}

void SingleComponentEffect::stopTimer() { mTimer.reset(); }

void SingleComponentEffect::onTimer() {
  // Skipped off the main thread, when re-entered from inside a pump, or while a host call defers.
  // What is held stays for a later tick.
  if (!mPlugin->IsMainThread() || mPumping || mDeferDepth > 0) {
    return;
  }
  mPumping = true;
  try {
    mPlugin->TimerTick();
    deliverHeld();
  } catch (...) {
    // Nothing may escape into the host's run loop; what was not delivered is lost.
  }
  mPumping = false;
}

// Same guards as onTimer, but runs the plug-in's main-thread queue instead of its timer tick.
// Main-thread host calls begin with pump() so that queued work and held notifications go out
// before they answer.
void SingleComponentEffect::pump() {
  if (!mPlugin->IsMainThread() || mPumping || mDeferDepth > 0) {
    return;
  }
  mPumping = true;
  try {
    mPlugin->PumpMainThreadQueue();
    deliverHeld();
  } catch (...) {
  }
  mPumping = false;
}

// Each held edit is replayed as begin, perform, end with its last held value. Flags are cleared
// even without a handler, so held edits are then lost.
void SingleComponentEffect::deliverHeld() {
  if (mHeldAny) {
    mHeldAny = false;
    for (int32 i = 0; i < mParamCount; ++i) {
      const auto index = static_cast<std::size_t>(i);
      if (mHeldEdit[index] == 0) {
        continue;
      }
      mHeldEdit[index] = 0;
      if (mHandler != nullptr) {
        const auto id = static_cast<ParamID>(i);
        mHandler->beginEdit(id);
        mHandler->performEdit(id, mHeldEditValue[index]);
        mHandler->endEdit(id);
      }
    }
  }
  // However many latency changes were held, the host hears of at most one.
  if (mHeldLatency) {
    mHeldLatency = false;
    announceLatency();
  }
}

// Compares against the last value announced here or reported by getLatencySamples, so
// restartComponent is sent only on a real change. With 0 announced and a plug-in latency of 256,
// it stores 256 and restarts; a later 256 sends nothing. A negative latency counts as 0.
void SingleComponentEffect::announceLatency() {
  const int latency = std::max(mPlugin->GetLatency(), 0);
  if (mHandler == nullptr || latency == mAnnouncedLatency.load(std::memory_order_relaxed)) {
    return;
  }
  mAnnouncedLatency.store(latency, std::memory_order_relaxed);
  mHandler->restartComponent(kLatencyChanged);
}

bool SingleComponentEffect::deferring() const { return mDeferDepth > 0; }

// Begin and end gestures are dropped while deferring, not held; deliverHeld wraps each replayed
// edit in its own begin and end.
void SingleComponentEffect::BeginInformHostOfParamChange(int paramIdx) {
  if (deferring() || mHandler == nullptr || paramIdx < 0 || paramIdx >= mParamCount) {
    return;
  }
  mHandler->beginEdit(static_cast<ParamID>(paramIdx));
}

void SingleComponentEffect::EndInformHostOfParamChange(int paramIdx) {
  if (deferring() || mHandler == nullptr || paramIdx < 0 || paramIdx >= mParamCount) {
    return;
  }
  mHandler->endEdit(static_cast<ParamID>(paramIdx));
}

// During a restore the edit is dropped and any held value for it is cleared. While deferring, the
// latest value overwrites any held one: 0.2 then 0.7 replays only 0.7. Otherwise it goes out now.
void SingleComponentEffect::InformHostOfParamChange(int paramIdx, double normalizedValue) {
  if (paramIdx < 0 || paramIdx >= mParamCount) {
    return;
  }
  const auto index = static_cast<std::size_t>(paramIdx);
  if (mRestoreDepth > 0) {
    mHeldEdit[index] = 0;
    return;
  }
  if (deferring()) {
    mHeldEdit[index] = 1;
    mHeldEditValue[index] = normalizedValue;
    mHeldAny = true;
    return;
  }
  mHeldEdit[index] = 0;  // this value is newer than any held one
  if (mHandler != nullptr) {
    mHandler->performEdit(static_cast<ParamID>(paramIdx), normalizedValue);
  }
}

// The count is ignored: announceLatency reads GetLatency itself when it runs, so a held change
// reports the latency current at delivery.
void SingleComponentEffect::InformHostOfLatencyChange(int /*latencySamples*/) {
  if (deferring()) {
    mHeldLatency = true;
    return;
  }
  announceLatency();
}

// mView is set by createView and cleared by the view's onDestroyed callback.
bool SingleComponentEffect::ResizeEditorView(int width, int height) {
  // The page asked for another size: the host resizes its window through the view's frame.
  return mView != nullptr && mView->RequestResize(width, height);
}

// ---------------------------------------------------------------------------------------------
// IComponent

tresult SingleComponentEffect::getControllerClassId(TUID /*classId*/) {
  return kNotImplemented;  // the controller is this object
}

tresult SingleComponentEffect::setIoMode(IoMode /*mode*/) { return kNotImplemented; }

// Exactly one audio input bus and one audio output bus; there are no event buses.
int32 SingleComponentEffect::getBusCount(MediaType type, BusDirection dir) {
  return type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0;
}

// The channel count follows the current arrangement, so it changes after a successful
// setBusArrangements.
tresult SingleComponentEffect::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
  if (type != kAudio || index != 0 || (dir != kInput && dir != kOutput)) {
    return kInvalidArgument;
  }
  bus = {};
  bus.mediaType = kAudio;
  bus.direction = dir;
  bus.channelCount = ChannelCount(dir == kInput ? mInputArrangement : mOutputArrangement);
  CopyToUtf16Field(dir == kInput ? "Input" : "Output", bus.name, 128);
  bus.busType = kMain;
  bus.flags = BusInfo::kDefaultActive;
  return kResultOk;
}

tresult SingleComponentEffect::getRoutingInfo(RoutingInfo& /*inInfo*/, RoutingInfo& /*outInfo*/) {
  return kNotImplemented;
}

// Only the input's state is recorded, and processAudio then feeds silence. Deactivating the output
// is accepted and otherwise ignored.
tresult SingleComponentEffect::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
  if (type != kAudio || index != 0 || (dir != kInput && dir != kOutput)) {
    return kInvalidArgument;
  }
  if (dir == kInput) {
    mInputBusActive.store(state != 0, std::memory_order_relaxed);
  }
  return kResultOk;
}

// The flag gates setBusArrangements and setupProcessing.
tresult SingleComponentEffect::setActive(TBool state) {
  DeferScope scope(*this);
  mActive = state != 0;
  return kResultOk;
}

// Pumping first sends queued main-thread work before the state is replaced.
tresult SingleComponentEffect::readComponentState(IBStream* state) {
  pump();
  return applyComponentState(state);
}

// The format applyComponentState expects: the plug-in's chunk, then a 4-byte int32 bypass flag of
// 0 or 1.
tresult SingleComponentEffect::writeComponentState(IBStream* state) {
  pump();
  if (state == nullptr) {
    return kInvalidArgument;
  }
  return Guarded([&] {
    fw::ByteChunk chunk;
    // Both the plug-in's state and the appended flag must succeed.
    if (!mPlugin->HostGetState(chunk) || chunk.PutInt32(mPlugin->HostGetBypass() ? 1 : 0) < 0) {
      return kResultFalse;
    }
    return WriteAll(state, chunk.GetData(), chunk.Size()) ? kResultOk : kResultFalse;
  });
}

tresult SingleComponentEffect::applyComponentState(IBStream* state) {
  if (state == nullptr) {
    return kInvalidArgument;
  }
  DeferScope scope(*this, DeferScope::kRestore);
  return Guarded([&] {
    // The state starts at the stream's position: hosts may keep it inside a larger stream.
    int64 start = 0;
    // The stream position is restored or advanced only when tell succeeds with a non-negative
    // position.
    const bool canSeek = state->tell(&start) == kResultOk && start >= 0;
    std::vector<std::uint8_t> bytes;
    // A state above kMaxStateBytes is refused before the plug-in sees it.
    if (!ReadToEnd(state, bytes, fw::kMaxStateBytes)) {
      return kResultFalse;
    }
    const fw::ByteChunk chunk(bytes);

    // The plug-in reads its chunk and says where it ends; the state is whole only when a
    // valid bypass flag follows there. A refused state changes nothing.
    std::int32_t bypass = -1;
    // HostApplyState calls this with the offset where the plug-in's chunk ends, e.g. 100 for a
    // 100-byte chunk, and the flag is read from bytes 100 to 103. It also sets `bypass`, which is
    // used after a successful apply.
    const auto bypassFlagFollows = [&](int end) {
      return end >= 1 && chunk.GetInt32(bypass, end) >= 0 && (bypass == 0 || bypass == 1);
    };
    const fw::PluginBase::StateApplied applied = mPlugin->HostApplyState(chunk, bypassFlagFollows);
    if (!applied.taken) {
      // ReadToEnd moved the stream; seeking back leaves the host's position where the state began.
      if (canSeek) {
        state->seek(start, IBStream::kIBSeekSet, nullptr);
      }
      return kResultFalse;
    }
    // Bypass changes only after the plug-in took the state.
    mPlugin->HostSetBypass(bypass == 1);
    // This runs inside the kRestore scope, so on the main thread any edit notifications it raises
    // through InformHostOfParamChange are discarded.
    mPlugin->SendAllParameterValues();
    if (canSeek) {
      // Leaves the stream just past the flag: start 16 and chunk end 100 give 120. Bytes read
      // beyond it stay for whatever the host keeps after the state.
      state->seek(start + applied.end + 4, IBStream::kIBSeekSet, nullptr);
    }
    return kResultOk;
  });
}

// ---------------------------------------------------------------------------------------------
// IAudioProcessor

bool SingleComponentEffect::acceptsArrangements(SpeakerArrangement input, SpeakerArrangement output) const {
  // A configuration's channel counts name one arrangement each: 1 is mono (M), 2 is stereo
  // (L R). Other pairs of two channels (centre and LFE, the surrounds) are no stereo.
  for (const fw::ChannelConfig& config : mPlugin->GetChannelConfigs()) {
    // The arrangements must equal what ArrangementFor builds, so above two channels only the
    // arrangement with the lowest speaker bits set matches.
    if (config.inputBuses.size() == 1 && config.outputBuses.size() == 1 &&
        input == ArrangementFor(config.inputBuses[0]) && output == ArrangementFor(config.outputBuses[0])) {
      return true;
    }
  }
  return false;
}

// The atomic channel counts are what processAudio reads on the audio thread; the plug-in is told
// the connected counts.
void SingleComponentEffect::useArrangements(SpeakerArrangement input, SpeakerArrangement output) {
  mInputArrangement = input;
  mOutputArrangement = output;
  mInputChannels.store(ChannelCount(input), std::memory_order_relaxed);
  mOutputChannels.store(ChannelCount(output), std::memory_order_relaxed);
  mPlugin->HostSetChannelsConnected(ChannelCount(input), ChannelCount(output));
}

tresult SingleComponentEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                                  int32 numOuts) {
  DeferScope scope(*this);
  // Malformed arguments are told apart from a well-formed but unsupported layout, which gets
  // kResultFalse below.
  if (numIns < 0 || numOuts < 0 || (numIns > 0 && inputs == nullptr) || (numOuts > 0 && outputs == nullptr)) {
    return kInvalidArgument;
  }
  if (mActive || numIns != 1 || numOuts != 1 || !acceptsArrangements(inputs[0], outputs[0])) {
    return kResultFalse;  // the last accepted arrangements stay
  }
  useArrangements(inputs[0], outputs[0]);
  return kResultTrue;
}

tresult SingleComponentEffect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
  if (index != 0 || (dir != kInput && dir != kOutput)) {
    return kInvalidArgument;
  }
  arr = dir == kInput ? mInputArrangement : mOutputArrangement;
  return kResultOk;
}

tresult SingleComponentEffect::canProcessSampleSize(int32 symbolicSampleSize) {
  return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

// Recording the value the host now knows keeps announceLatency from restarting for the same
// latency.
uint32 SingleComponentEffect::getLatencySamples() {
  const int latency = std::max(mPlugin->GetLatency(), 0);
  mAnnouncedLatency.store(latency, std::memory_order_relaxed);
  return static_cast<uint32>(latency);
}

tresult SingleComponentEffect::setupProcessing(ProcessSetup& setup) {
  DeferScope scope(*this);
  return Guarded([&] {
    if (mActive) {
      return kResultFalse;
    }
    // Accepted: blocks of 1 to kMaxBlockFrames, a finite positive rate, and 32-bit or 64-bit
    // samples.
    if (setup.maxSamplesPerBlock < 1 || setup.maxSamplesPerBlock > kMaxBlockFrames ||
        !std::isfinite(setup.sampleRate) || setup.sampleRate <= 0.0 ||
        canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) {
      return kInvalidArgument;
    }
    // Cleared first, so if an allocation below throws, process sees an unset processor rather than
    // buffers of the wrong length; Guarded turns the throw into kOutOfMemory.
    mSetUp = false;
    const auto frames = static_cast<std::size_t>(setup.maxSamplesPerBlock);
    // At least one buffer each way, even for a plug-in with no channels, so the pointer arrays are
    // never empty.
    const auto size = [](int channels) { return static_cast<std::size_t>(std::max(channels, 1)); };
    mInputBuffers.resize(size(mPlugin->MaxNInputChannels()));
    mOutputBuffers.resize(size(mPlugin->MaxNOutputChannels()));
    mInputPointers.resize(mInputBuffers.size());
    mOutputPointers.resize(mOutputBuffers.size());
    // Internal buffers are double whatever the host's sample size. The pointers are refreshed
    // every time, because resizing may move the storage.
    for (std::size_t ch = 0; ch < mInputBuffers.size(); ++ch) {
      mInputBuffers[ch].assign(frames, 0.0);
      mInputPointers[ch] = mInputBuffers[ch].data();
    }
    for (std::size_t ch = 0; ch < mOutputBuffers.size(); ++ch) {
      mOutputBuffers[ch].assign(frames, 0.0);
      mOutputPointers[ch] = mOutputBuffers[ch].data();
    }
    mMaxBlockFrames = setup.maxSamplesPerBlock;
    mSetUp = true;
    // The plug-in hears of the new set-up only once the buffers are ready.
    mPlugin->HostSetupProcessing(setup.sampleRate, setup.maxSamplesPerBlock);
    return kResultOk;
  });
}

tresult SingleComponentEffect::setProcessing(TBool state) {
  DeferScope scope(*this);
  // setupProcessing must have succeeded first.
  if (!mSetUp) {
    return kNotInitialized;
  }
  mPlugin->HostSetProcessing(state != 0);
  return kResultOk;
}

tresult SingleComponentEffect::process(ProcessData& data) {
  DeferScope scope(*this);
  if (data.numSamples < 0) {
    return kInvalidArgument;
  }

  // The last point of every changed parameter, applied before the block (the framework calls
  // OnParameterChange(index, host, offset) for each). The bypass follows its last point too.
  std::size_t count = 0;
  // Point offsets are clamped into the block: 64 samples allow 0 to 63, and an empty block clamps
  // to 0.
  const int32 lastOffset = std::max(data.numSamples - 1, 0);
  if (IParameterChanges* changes = data.inputParameterChanges) {
    const int32 queues = changes->getParameterCount();
    for (int32 q = 0; q < queues; ++q) {
      IParamValueQueue* queue = changes->getParameterData(q);
      if (queue == nullptr) {
        continue;
      }
      const int32 points = queue->getPointCount();
      int32 offset = 0;
      ParamValue value = 0.0;
      // Only each queue's last point is used. Empty queues, failed reads and NaN values are
      // skipped, so automation within a block becomes one step at the last point's offset.
      if (points < 1 || queue->getPoint(points - 1, offset, value) != kResultOk || std::isnan(value)) {
        continue;
      }
      const ParamID id = queue->getParameterId();
      // Bypass is set directly at the 0.5 threshold and takes no change point.
      if (isBypass(id)) {
        mPlugin->HostSetBypass(value >= 0.5);
        continue;
      }
      const int index = paramIndexOf(id);
      if (index < 0) {
        continue;
      }
      // With 3 parameters there are 4 slots. A fifth valid queue first sends the 4 collected
      // points through a zero-frame block, then starts collecting again.
      if (count == mChangePoints.size()) {
        // More queues than parameters (a host repeating one): apply what is collected.
        mPlugin->HostProcessBlock(mInputPointers.data(), mOutputPointers.data(), 0,
                                  std::span(mChangePoints.data(), count));
        count = 0;
      }
      mChangePoints[count++] = {index, value, std::clamp(offset, 0, lastOffset)};
    }
  }
  const std::span<const fw::ParamChangePoint> changes(mChangePoints.data(), count);

  const bool knownSize = data.symbolicSampleSize == kSample32 || data.symbolicSampleSize == kSample64;
  // For an empty block, a block before set-up, a block that is too long or an unknown sample size,
  // the changes still reach the plug-in in a zero-frame call. Then an empty block returns
  // kResultOk; otherwise outputs are zeroed when the sample size is known, and kInvalidArgument or
  // kNotInitialized is returned.
  if (data.numSamples == 0 || !mSetUp || data.numSamples > mMaxBlockFrames || !knownSize) {
    // Parameters still take effect; audio only in a block that fits the set-up.
    mPlugin->HostProcessBlock(mInputPointers.data(), mOutputPointers.data(), 0, changes);
    if (data.numSamples == 0) {
      return kResultOk;
    }
    if (knownSize) {
      silenceOutputs(data);
    }
    return mSetUp ? kInvalidArgument : kNotInitialized;
  }

  try {
    // The sample type is chosen per block from the ProcessData, not from setupProcessing.
    if (data.symbolicSampleSize == kSample64) {
      processAudio<double>(data, changes);
    } else {
      processAudio<float>(data, changes);
    }
  } catch (...) {
    // Nothing may unwind into the host's audio thread.
    return kInternalError;
  }
  return kResultOk;
}

template <typename Sample>
void SingleComponentEffect::processAudio(ProcessData& data, std::span<const fw::ParamChangePoint> changes) {
  const int32 frames = data.numSamples;
  const auto length = static_cast<std::size_t>(frames);

  // Inputs: the host's channels of the main bus; silence for any channel it does not give.
  const AudioBusBuffers* in = data.numInputs > 0 ? data.inputs : nullptr;
  Sample** inBuffers = in != nullptr ? BuffersOf<Sample>(*in) : nullptr;
  // An inactive input bus counts as no channels, so every internal input is silent.
  const int32 inChannels =
      mInputBusActive.load(std::memory_order_relaxed) ? mInputChannels.load(std::memory_order_relaxed) : 0;
  for (std::size_t ch = 0; ch < mInputBuffers.size(); ++ch) {
    double* target = mInputBuffers[ch].data();
    const auto channel = static_cast<int32>(ch);
    const Sample* source =
        inBuffers != nullptr && channel < in->numChannels && channel < inChannels ? inBuffers[ch] : nullptr;
    if (source != nullptr) {
      for (std::size_t i = 0; i < length; ++i) {
        target[i] = static_cast<double>(source[i]);
      }
    } else {
      std::fill(target, target + length, 0.0);
    }
  }

  // Samples become double before this call and the bus's own type after it.
  mPlugin->HostProcessBlock(mInputPointers.data(), mOutputPointers.data(), frames, changes);

  AudioBusBuffers* out = data.numOutputs > 0 ? data.outputs : nullptr;
  Sample** outBuffers = out != nullptr ? BuffersOf<Sample>(*out) : nullptr;
  // Without output buffers the processed audio is discarded.
  if (outBuffers == nullptr) {
    return;
  }
  // A channel whose every sample in this block is exactly zero is flagged silent, so that the
  // host may skip work after it; any other sample clears its flag. (The input's flags are not
  // read: the filters and compressors ring on after the input stops.)
  const int32 outChannels = mOutputChannels.load(std::memory_order_relaxed);
  uint64 silence = 0;
  for (int32 channel = 0; channel < out->numChannels; ++channel) {
    Sample* target = outBuffers[channel];
    if (target == nullptr) {
      continue;  // an inactive bus may have no buffers
    }
    const auto ch = static_cast<std::size_t>(channel);
    bool sounding = false;
    // Host channels beyond the arrangement or the internal buffers are zeroed, and so are flagged
    // silent.
    if (channel < outChannels && ch < mOutputBuffers.size()) {
      const double* source = mOutputBuffers[ch].data();
      for (std::size_t i = 0; i < length; ++i) {
        target[i] = static_cast<Sample>(source[i]);
        sounding |= target[i] != Sample{0};
      }
    } else {
      std::fill(target, target + length, Sample{0});
    }
    // Silence flags are 64 bits, so channel 64 and above are never flagged.
    if (!sounding && channel < 64) {
      silence |= uint64{1} << channel;
    }
  }
  // The whole mask is written, replacing any flags the host set.
  out->silenceFlags = silence;
}

// Zeroes every output channel of the block's sample size, skipping null arrays or channels, and
// flags all channels silent: 2 channels give binary 11.
void SingleComponentEffect::silenceOutputs(ProcessData& data) {
  AudioBusBuffers* out = data.numOutputs > 0 ? data.outputs : nullptr;
  if (out == nullptr) {
    return;
  }
  const auto length = static_cast<std::size_t>(data.numSamples);
  for (int32 channel = 0; channel < out->numChannels; ++channel) {
    if (data.symbolicSampleSize == kSample64) {
      if (out->channelBuffers64 != nullptr && out->channelBuffers64[channel] != nullptr) {
        std::fill(out->channelBuffers64[channel], out->channelBuffers64[channel] + length, 0.0);
      }
    } else if (out->channelBuffers32 != nullptr && out->channelBuffers32[channel] != nullptr) {
      std::fill(out->channelBuffers32[channel], out->channelBuffers32[channel] + length, 0.0f);
    }
  }
  out->silenceFlags = ChannelsMask(out->numChannels);
}

// A negative tail size is reported as 0.
uint32 SingleComponentEffect::getTailSamples() { return static_cast<uint32>(std::max(mPlugin->GetTailSize(), 0)); }

// ---------------------------------------------------------------------------------------------
// IEditController

tresult SingleComponentEffect::setComponentState(IBStream* state) {
  // Component and controller are one object, so the controller's copy of the state is applied the
  // same way readComponentState applies it.
  pump();
  return applyComponentState(state);
}

// The controller keeps no state of its own: everything is in the component state. A non-null
// stream is accepted and left untouched.
tresult SingleComponentEffect::readControllerState(IBStream* state) {
  pump();
  return state == nullptr ? kInvalidArgument : kResultOk;
}

tresult SingleComponentEffect::writeControllerState(IBStream* state) {
  pump();
  return state == nullptr ? kInvalidArgument : kResultOk;
}

// Parameter ids are the indices 0 to mParamCount - 1, and any other id gives -1; callers test
// isBypass first.
int SingleComponentEffect::paramIndexOf(ParamID id) const {
  return id < static_cast<ParamID>(mParamCount) ? static_cast<int>(id) : -1;
}

// One more than the plug-in's parameters: bypass is listed last.
int32 SingleComponentEffect::getParameterCount() { return mParamCount + 1; }

tresult SingleComponentEffect::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
  pump();
  // Indices run from 0 to mParamCount inclusive; mParamCount itself is the bypass.
  if (paramIndex < 0 || paramIndex > mParamCount) {
    return kInvalidArgument;
  }
  return Guarded([&] {
    info = {};
    info.unitId = kRootUnitId;
    if (paramIndex == mParamCount) {
      info.id = kBypassParamId;
      CopyToUtf16Field("Bypass", info.title, 128);
      CopyToUtf16Field("Bypass", info.shortTitle, 128);
      info.stepCount = 1;
      info.defaultNormalizedValue = 0.0;
      // Bypass has two states, can be automated and carries kIsBypass.
      info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass;
      return kResultOk;
    }
    const fw::Param& param = *mPlugin->GetParam(paramIndex);
    info.id = static_cast<ParamID>(paramIndex);
    CopyToUtf16Field(param.GetName(), info.title, 128);
    CopyToUtf16Field(param.GetName(), info.shortTitle, 128);
    CopyToUtf16Field(param.GetLabel(), info.units, 128);
    // Automatable unless the plug-in's cannot-automate flag is set; enum parameters are marked as
    // lists.
    info.stepCount = param.GetStepCount();
    info.defaultNormalizedValue = param.GetDefaultNormalized();
    info.flags = (param.GetFlags() & fw::Param::kFlagCannotAutomate) != 0 ? ParameterInfo::kNoFlags
                                                                          : ParameterInfo::kCanAutomate;
    if (param.GetType() == fw::Param::Type::kEnum) {
      info.flags |= ParameterInfo::kIsList;
    }
    return kResultOk;
  });
}

tresult SingleComponentEffect::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) {
  if (string == nullptr) {
    return kInvalidArgument;
  }
  return Guarded([&] {
    if (isBypass(id)) {
      // Bypass shows "on" at 0.5 and above, otherwise "off".
      CopyToUtf16Field(valueNormalized >= 0.5 ? "on" : "off", string, 128);
      return kResultOk;
    }
    const int index = paramIndexOf(id);
    if (index < 0) {
      return kInvalidArgument;
    }
    CopyToUtf16Field(mPlugin->HostGetParameterDisplay(index, valueNormalized), string, 128);
    return kResultOk;
  });
}

tresult SingleComponentEffect::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) {
  if (string == nullptr) {
    return kInvalidArgument;
  }
  return Guarded([&] {
    // Longer than any text this plug-in shows; a host's text has no stated length.
    constexpr std::size_t kMaxTextUnits = 1024;
    // The host's text is converted to UTF-8 up to 1024 UTF-16 units.
    const std::string text = Utf16ToUtf8(string, kMaxTextUnits);
    if (isBypass(id)) {
      std::string_view trimmed(text);
      while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
      while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
      // Bypass accepts on, off, 1 or 0 with surrounding spaces trimmed: " on " gives 1.0. Anything
      // else gives kResultFalse.
      if (trimmed == "on" || trimmed == "1") {
        valueNormalized = 1.0;
      } else if (trimmed == "off" || trimmed == "0") {
        valueNormalized = 0.0;
      } else {
        return kResultFalse;
      }
      return kResultOk;
    }
    const int index = paramIndexOf(id);
    if (index < 0) {
      return kInvalidArgument;
    }
    // The plug-in parses the text; an empty result means the text was not understood.
    const auto normalized = mPlugin->HostParameterStringToNormalized(index, text);
    if (!normalized) {
      return kResultFalse;
    }
    valueNormalized = *normalized;
    return kResultOk;
  });
}

// Maps through the parameter's range, then constrains the result. Unknown ids pass through
// unchanged.
ParamValue SingleComponentEffect::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
  if (isBypass(id)) {
    return valueNormalized >= 0.5 ? 1.0 : 0.0;
  }
  const int index = paramIndexOf(id);
  if (index < 0) {
    return valueNormalized;
  }
  const fw::Param& param = *mPlugin->GetParam(index);
  return param.Constrain(param.FromNormalized(valueNormalized));
}

// The reverse mapping, without constraining; unknown ids pass through unchanged.
ParamValue SingleComponentEffect::plainParamToNormalized(ParamID id, ParamValue plainValue) {
  if (isBypass(id)) {
    return plainValue >= 0.5 ? 1.0 : 0.0;
  }
  const int index = paramIndexOf(id);
  if (index < 0) {
    return plainValue;
  }
  return mPlugin->GetParam(index)->ToNormalized(plainValue);
}

ParamValue SingleComponentEffect::getParamNormalized(ParamID id) {
  pump();
  if (isBypass(id)) {
    return mPlugin->HostGetBypass() ? 1.0 : 0.0;
  }
  const int index = paramIndexOf(id);
  // Unknown ids read as 0.
  return index < 0 ? 0.0 : mPlugin->HostGetParameterNormalized(index);
}

tresult SingleComponentEffect::setParamNormalized(ParamID id, ParamValue value) {
  pump();
  // NaN is rejected; other values are clamped, e.g. 1.3 becomes 1.0.
  if (std::isnan(value)) {
    return kInvalidArgument;
  }
  value = std::clamp(value, 0.0, 1.0);
  if (isBypass(id)) {
    mPlugin->HostSetBypass(value >= 0.5);
    return kResultOk;
  }
  const int index = paramIndexOf(id);
  if (index < 0) {
    return kInvalidArgument;
  }
  return Guarded([&] {
    mPlugin->HostSetParameter(index, value);
    return kResultOk;
  });
}

tresult SingleComponentEffect::setComponentHandler(IComponentHandler* handler) {
  // Setting the same handler again keeps the held reference; a null handler clears it.
  if (handler != mHandler.get()) {
    mHandler = Ref<IComponentHandler>::share(handler);
  }
  // The pump delivers held notifications now that there is a handler, or drops them when there is
  // none.
  pump();
  return kResultOk;
}

IPlugView* SingleComponentEffect::createView(FIDString name) {
  // The editor: the plug-in's page, where the build has a view for it. A plug-in without a UI
  // has none, and the host offers its own generic controls.
  if (name == nullptr || std::strcmp(name, ViewType::kEditor) != 0 || !mPlugin->GetConfig().plugHasUI) {
    return nullptr;
  }
  pump();
  try {
    EditorViewSetup setup;
    setup.plugin = mPlugin.get();
    setup.owner = static_cast<IComponent*>(this);
    // The view's run loop does this object's main-thread work unless its own timer already
    // does (a host that lends a run loop to the plug-in, not only to its views).
    if (!mTimer) {
      // Only without its own timer, so onTimer is never driven twice.
      setup.tick = [this] { onTimer(); };
    }
    // Clearing mView when the view goes keeps ResizeEditorView from reaching a destroyed view.
    setup.onDestroyed = [this] { mView = nullptr; };
    EditorView* view = createEditorView(std::move(setup));
    // A failed creation leaves mView unchanged.
    if (view != nullptr) {
      mView = view;
    }
    return view;
  } catch (...) {
    return nullptr;  // nothing may escape into the host
  }
}

// No process-context fields are requested.
uint32 SingleComponentEffect::getProcessContextRequirements() { return 0; }

tresult SingleComponentEffect::setChannelContextInfos(IAttributeList* list) {
  pump();
  if (list == nullptr) {
    return kInvalidArgument;
  }
  return Guarded([&] {
    String128 name{};
    // sizeof gives the buffer's size in bytes, 128 UTF-16 units. The last unit is zeroed so the
    // name ends even if the host filled the whole buffer.
    if (list->getString(ChannelContext::kChannelNameKey, name, sizeof name) == kResultOk) {
      name[127] = 0;
      mPlugin->HostSetTrackName(Utf16ToUtf8(name, 128));
    }
    return kResultOk;
  });
}

// ---------------------------------------------------------------------------------------------
// IPresetAccess

int32 SingleComponentEffect::getFactoryPresetCount() { return mPlugin->NPresets(); }

tresult SingleComponentEffect::getFactoryPresetName(int32 index, String128 name) {
  if (name == nullptr || index < 0 || index >= mPlugin->NPresets()) {
    return kInvalidArgument;
  }
  return Guarded([&] {
    CopyToUtf16Field(mPlugin->GetPresetName(index), name, 128);
    return kResultOk;
  });
}

// Per-parameter edits raised during the recall are dropped inside the restore scope. After
// success, one restartComponent(kParamValuesChanged) asks the host to reread every value; the
// scope has closed before that call.
tresult SingleComponentEffect::recallFactoryPreset(int32 index) {
  pump();
  if (index < 0 || index >= mPlugin->NPresets()) {
    return kInvalidArgument;
  }
  const tresult result = Guarded([&] {
    DeferScope scope(*this, DeferScope::kRestore);
    return mPlugin->RestorePreset(static_cast<int>(index)) ? kResultOk : kResultFalse;
  });
  if (result == kResultOk && mHandler != nullptr) {
    mHandler->restartComponent(kParamValuesChanged);
  }
  return result;
}

// Same pattern as recallFactoryPreset, loading a program file from a UTF-8 path.
tresult SingleComponentEffect::loadProgramFile(const char* pathUtf8) {
  pump();
  if (pathUtf8 == nullptr) {
    return kInvalidArgument;
  }
  const tresult result = Guarded([&] {
    DeferScope scope(*this, DeferScope::kRestore);
    return mPlugin->LoadProgramFromFXP(pathUtf8) ? kResultOk : kResultFalse;
  });
  if (result == kResultOk && mHandler != nullptr) {
    mHandler->restartComponent(kParamValuesChanged);
  }
  return result;
}

}  // namespace tc::vst3
