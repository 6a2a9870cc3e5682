/*
 * Implements PluginBase, which stands between a host, the audio processing and a web-view editor
 * page. Host calls arrive through the Host* methods and page messages through
 * EditorMessageFromPage. Changes go out to the host through InformHost and to the page as script
 * calls through the *FromDelegate senders. Calls made off the main thread become Notification
 * records on one of two queues, which PumpMainThreadQueue drains on each timer tick; a push that
 * fails marks a resynchronisation that resends current values. State and presets pass through
 * ApplyStateChunk, which stages the values the reader produces and applies them only when the read
 * is taken. Audio passes through HostProcessBlock, which keeps each input block in a ring so the
 * host bypass can fade to the dry signal delayed by the latency.
 */
#include "platform/framework/plugin_base.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/framework/page_protocol.h"
#include "platform/framework/program_file.h"
#include "platform/framework/settings_folder.h"
#include "platform/framework/text.h"

namespace tc::fw {

namespace {

// Normalised values closer than this are the same value (far below any step a host shows).
constexpr double kSameNormalizedValue = 1e-9;

}  // namespace

int IdentifyHost(std::string_view hostName) {
  std::string lower(hostName);
  // Each character is cast to unsigned char before std::tolower, which is undefined for negative
  // char values.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // A substring match in any case: any name containing "logic" gives kHostLogic, and every other
  // name gives kHostUnknown.
  if (lower.find("logic") != std::string::npos) return kHostLogic;
  return kHostUnknown;
}

PluginBase::PluginBase(const InstanceInfo& /*info*/, const Config& config)
    : mConfig(config), mMainThread(std::this_thread::get_id()) {
  // Negative counts are raised to 0 before any vector is sized from them below.
  mConfig.nParams = std::max(mConfig.nParams, 0);
  mConfig.nPresets = std::max(mConfig.nPresets, 0);
  mChannelConfigs = ParseChannelIO(mConfig.channelIOStr);
  mMaxInputs = MaxInputChannels(mChannelConfigs);
  mMaxOutputs = MaxOutputChannels(mChannelConfigs);
  // Until the host reports otherwise, every channel of the widest configuration counts as
  // connected.
  mInputsConnected.store(mMaxInputs, std::memory_order_relaxed);
  mOutputsConnected.store(mMaxOutputs, std::memory_order_relaxed);
  mLatency.store(std::max(mConfig.latency, 0), std::memory_order_relaxed);
  mEditorWidth = mConfig.plugWidth;
  mEditorHeight = mConfig.plugHeight;

  // Every per-parameter array is sized once here, so the audio-thread paths such as
  // ApplyAutomation index them without allocating.
  const auto n = static_cast<std::size_t>(mConfig.nParams);
  mParams.reserve(n);
  for (std::size_t i = 0; i < n; ++i) mParams.push_back(std::make_unique<Param>());
  mPresets.resize(static_cast<std::size_t>(mConfig.nPresets));
  mAutomationValue.assign(n, 0.0);
  mAutomationOffset.assign(n, 0);
  mAutomationOrder.assign(n, 0);
  mAutomationSeen.assign(n, 0);
  mGestureOpen.assign(n, 0);
  mStagedValues.assign(n, 0.0);
  mStaged.assign(n, 0);
  mHostKnownValues = std::make_unique<std::atomic<double>[]>(n);
  // NaN marks a value the host has not been told about. NaN is unequal to everything, so
  // Resynchronise informs the host of each such parameter.
  for (std::size_t i = 0; i < n; ++i) mHostKnownValues[i].store(std::numeric_limits<double>::quiet_NaN());
  // One ring per input channel, sized for the default block until HostSetupProcessing gives the
  // real size.
  mBypassRings.resize(static_cast<std::size_t>(mMaxInputs));
  SizeBypassRing(kDefaultBlockSize);
  // The piece pointer arrays are filled in place by HostProcessBlock when it splits a long block.
  mPieceInputs.assign(static_cast<std::size_t>(mMaxInputs), nullptr);
  mPieceOutputs.assign(static_cast<std::size_t>(mMaxOutputs), nullptr);
}

PluginBase::~PluginBase() { StopTimer(); }

void DestroyPlugin(PluginBase* plugin) {
  if (plugin == nullptr) return;
  // The timer is stopped while the object is still whole, before delete runs the derived
  // destructors.
  plugin->StopTimer();
  delete plugin;
}

void PluginBase::ProcessBlock(double** inputs, double** outputs, int nFrames) {
  const int nIn = NInChansConnected();
  const int nOut = NOutChansConnected();
  // Default processing: each connected output copies the input with the same index, or is zeroed
  // when there is none.
  for (int ch = 0; ch < nOut; ++ch) {
    if (outputs[ch] == nullptr) continue;
    if (ch < nIn && inputs[ch] != nullptr) {
      // Buffers shared for in-place processing need no copy, and memmove also tolerates buffers
      // that overlap.
      if (outputs[ch] != inputs[ch])
        std::memmove(outputs[ch], inputs[ch], sizeof(double) * static_cast<std::size_t>(nFrames));
    } else {
      std::fill(outputs[ch], outputs[ch] + nFrames, 0.0);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Parameters

Param* PluginBase::GetParam(int paramIdx) {
  // Out-of-range indices give null, and callers treat null as "ignore".
  if (paramIdx < 0 || paramIdx >= NParams()) return nullptr;
  return mParams[static_cast<std::size_t>(paramIdx)].get();
}

const Param* PluginBase::GetParam(int paramIdx) const {
  if (paramIdx < 0 || paramIdx >= NParams()) return nullptr;
  return mParams[static_cast<std::size_t>(paramIdx)].get();
}

void PluginBase::SetParameterValue(int paramIdx, double normalizedValue) {
  // Used for edits from the page. The value is clamped and stored, and the host hears of it only
  // if the stored normalised value moved by more than 1e-9. For example, an int 0..10 parameter at
  // 3 that receives 0.31 rounds back to 3, so the host is not told, yet OnParameterChange still
  // runs with source kUI.
  Param* param = GetParam(paramIdx);
  if (param == nullptr || std::isnan(normalizedValue)) return;
  const double normalized = std::clamp(normalizedValue, 0.0, 1.0);
  const double before = param->GetNormalized();
  param->SetNormalized(normalized);
  // The host hears of a change that moves the value; one that leaves it where it was (to the
  // rounding of a value computed another way) is none.
  if (std::abs(param->GetNormalized() - before) > kSameNormalizedValue) InformHost(paramIdx, normalized);
  OnParameterChange(paramIdx, kUI, -1);
}

void PluginBase::SetParameterFromState(int paramIdx, double plainValue) {
  Param* param = GetParam(paramIdx);
  if (param == nullptr || std::isnan(plainValue)) return;
  // Outside a state read the value is stored at once, without callbacks. During ApplyStateChunk it
  // is only staged and flagged in mStaged, so nothing moves until the read is taken.
  if (!mReadingState) {
    param->Set(plainValue);
    return;
  }
  const auto idx = static_cast<std::size_t>(paramIdx);
  mStagedValues[idx] = plainValue;
  mStaged[idx] = 1;
}

void PluginBase::HostKnows(int paramIdx, double normalizedValue) {
  // Records the value the host is taken to hold, which Resynchronise compares against. The index
  // is not checked, so callers pass only valid ones.
  mHostKnownValues[static_cast<std::size_t>(paramIdx)].store(normalizedValue, std::memory_order_relaxed);
}

void PluginBase::HostKnowsEveryValue() {
  for (int i = 0; i < NParams(); ++i) HostKnows(i, mParams[static_cast<std::size_t>(i)]->GetNormalized());
}

void PluginBase::DefaultParamValues() {
  for (auto& param : mParams) param->SetToDefault();
}

void PluginBase::RunParameterChangePass(int source) {
  // While a state read holds the pass, only its source is kept, with the last request winning.
  // ApplyStateChunk runs it once the staged values are in place.
  if (mHoldParameterPass) {
    mHeldPassSource = source;
    return;
  }
  // Without a hold, both change callbacks run for every parameter, in index order.
  for (int i = 0; i < NParams(); ++i) {
    OnParameterChange(i, source, -1);
    OnParameterChangeForEditor(i, source);
  }
}

void PluginBase::InformHostOfParameterValues() {
  for (int i = 0; i < NParams(); ++i) InformHost(i, mParams[static_cast<std::size_t>(i)]->GetNormalized());
}

bool PluginBase::SerializeParams(ByteChunk& chunk) const {
  // Each parameter's plain value is written as one double, in index order; the first failed write
  // fails the whole call.
  for (const auto& param : mParams) {
    if (chunk.PutDouble(param->Value()) < 0) return false;
  }
  return true;
}

int PluginBase::UnserializeParams(const ByteChunk& chunk, int startPos) {
  // Reads NParams doubles from startPos and returns the position after the last one. On the first
  // failed read, that parameter gets the plain value 0.0 (clamped by Set to 20 for a 20..20000
  // range), the rest keep their values, and the result is -1. The change pass runs in both cases.
  std::int64_t pos = startPos;
  for (int i = 0; i < NParams(); ++i) {
    double value = 0.0;
    const int next = pos < 0 ? -1 : chunk.GetDouble(value, pos);
    if (next < 0) {
      SetParameterFromState(i, 0.0);
      pos = -1;
      break;
    }
    SetParameterFromState(i, value);  // a NaN keeps the parameter's value
    pos = next;
  }
  RunParameterChangePass(kPresetRecall);
  return static_cast<int>(pos);
}

// ---------------------------------------------------------------------------------------------
// Applying a state chunk

PluginBase::StateApplied PluginBase::ApplyStateChunk(const ByteChunk& chunk, int startPos, const StateCheck& take) {
  // The reader's values are staged: no parameter moves, and processing hears nothing, until the
  // whole state is taken.
  std::fill(mStaged.begin(), mStaged.end(), std::uint8_t{0});
  // Clears both flags, and is used on the normal path and the exception path alike.
  const auto endReading = [&] {
    mReadingState = false;
    mHoldParameterPass = false;
  };
  StateApplied applied;
  // Only a pass requested during this read counts, so a source left from an earlier read cannot
  // run.
  mHeldPassSource = -1;
  mHoldParameterPass = true;
  mReadingState = true;
  try {
    applied.end = ReadStateChunk(chunk, startPos);
    endReading();
    // The read is taken only when it ends at position 1 or later and the optional check accepts
    // that end. When it is refused, nothing was stored, so every parameter keeps its value.
    applied.taken = applied.end >= 1 && (!take || take(applied.end));
  } catch (...) {
    endReading();
    mHeldPassSource = -1;
    throw;
  }
  // The held source is read and cleared here, whether or not the state is taken.
  const int heldSource = std::exchange(mHeldPassSource, -1);
  if (!applied.taken) return applied;
  for (std::size_t i = 0; i < mParams.size(); ++i) {
    // Staged values are stored only now, each constrained again by Set; unstaged parameters keep
    // their values.
    if (mStaged[i] != 0) mParams[i]->Set(mStagedValues[i]);
  }
  // The held pass runs once, after every value is in place, so the callbacks see the complete new
  // state.
  if (heldSource >= 0) RunParameterChangePass(heldSource);
  return applied;
}

// ---------------------------------------------------------------------------------------------
// Presets

int PluginBase::FirstFreePresetSlot() const {
  // Returns the lowest uninitialised slot, or -1 when every slot is in use.
  for (int i = 0; i < NPresets(); ++i) {
    if (!mPresets[static_cast<std::size_t>(i)].initialised) return i;
  }
  return -1;
}

bool PluginBase::MakeDefaultPreset(std::string_view name) {
  const int slotIdx = FirstFreePresetSlot();
  if (slotIdx < 0) return false;
  PresetSlot& slot = mPresets[static_cast<std::size_t>(slotIdx)];
  slot.initialised = true;
  // An empty name becomes "Empty"; the name is made valid UTF-8 and cut to kMaxPresetNameBytes.
  slot.name = TruncateUtf8(ToValidUtf8(name.empty() ? std::string_view("Empty") : name), kMaxPresetNameBytes);
  slot.chunk.Clear();
  // Captures the current state through WriteStateChunk. The slot is marked initialised whatever
  // that call returns.
  WriteStateChunk(slot.chunk);
  return true;
}

bool PluginBase::MakePreset(std::string_view name, std::span<const double> values) {
  // One plain value per parameter is required. They are written as doubles in the same layout
  // SerializeParams writes.
  if (values.size() != mParams.size()) return false;
  const int slotIdx = FirstFreePresetSlot();
  if (slotIdx < 0) return false;
  PresetSlot& slot = mPresets[static_cast<std::size_t>(slotIdx)];
  slot.initialised = true;
  slot.name = TruncateUtf8(ToValidUtf8(name), kMaxPresetNameBytes);
  slot.chunk.Clear();
  for (const double value : values) slot.chunk.PutDouble(value);
  return true;
}

bool PluginBase::RestorePreset(int presetIdx) {
  if (presetIdx < 0 || presetIdx >= NPresets()) return false;
  const PresetSlot& slot = mPresets[static_cast<std::size_t>(presetIdx)];
  if (!slot.initialised) return false;
  // A copy: the plug-in's reader may change the slots while it reads.
  const ByteChunk chunk = slot.chunk;
  // Only a taken state makes this the current preset, and only then is the page sent every value.
  if (!ApplyStateChunk(chunk, 0).taken) return false;
  mCurrentPresetIdx = presetIdx;
  SendAllParameterValues();
  return true;
}

bool PluginBase::RestorePreset(std::string_view name) {
  // An empty name is refused, and the first slot with a matching name is restored.
  if (name.empty()) return false;
  for (int i = 0; i < NPresets(); ++i) {
    if (mPresets[static_cast<std::size_t>(i)].name == name) return RestorePreset(i);
  }
  return false;
}

void PluginBase::ModifyCurrentPreset(std::string_view name) {
  if (mCurrentPresetIdx < 0 || mCurrentPresetIdx >= NPresets()) return;
  PresetSlot& slot = mPresets[static_cast<std::size_t>(mCurrentPresetIdx)];
  // The new state is built in its own chunk and moved in, so the slot's old chunk stays whole
  // while WriteStateChunk runs. An empty name keeps the slot's old name.
  ByteChunk chunk;
  WriteStateChunk(chunk);
  slot.chunk = std::move(chunk);
  slot.initialised = true;
  if (!name.empty()) slot.name = TruncateUtf8(ToValidUtf8(name), kMaxPresetNameBytes);
}

bool PluginBase::IsPresetInitialised(int presetIdx) const {
  return presetIdx >= 0 && presetIdx < NPresets() && mPresets[static_cast<std::size_t>(presetIdx)].initialised;
}

const std::string& PluginBase::GetPresetName(int presetIdx) const {
  static const std::string kNoName;
  // An out-of-range index, including the -1 of no current preset, gives a static empty string, so
  // the returned reference stays valid.
  if (presetIdx < 0 || presetIdx >= NPresets()) return kNoName;
  return mPresets[static_cast<std::size_t>(presetIdx)].name;
}

const ByteChunk* PluginBase::GetPresetChunk(int presetIdx) const {
  if (presetIdx < 0 || presetIdx >= NPresets()) return nullptr;
  return &mPresets[static_cast<std::size_t>(presetIdx)].chunk;
}

// ---------------------------------------------------------------------------------------------
// Program files

std::vector<std::uint8_t> PluginBase::MakeProgramFile() {
  ByteChunk chunk;
  // The magic number and version precede the state.
  chunk.PutInt32(kChunkMagic);
  chunk.PutInt32(kChunkVersion);
  // An empty vector means WriteStateChunk failed, and SaveProgramAsFXP treats it as failure.
  if (!WriteStateChunk(chunk)) return {};
  ProgramFileHeader header;
  header.uniqueID = mConfig.uniqueID;
  header.versionDecimal = VersionDecimal(mConfig.vendorVersion);
  header.nParams = NParams();
  header.programName = GetPresetName(mCurrentPresetIdx);
  return BuildProgramFile(header, chunk);
}

bool PluginBase::SaveProgramAsFXP(const std::string& path) {
  if (path.empty()) return false;
  const std::vector<std::uint8_t> file = MakeProgramFile();
  if (file.empty()) return false;
  return WriteProgramFileBytes(path, file);
}

bool PluginBase::LoadProgramFromFXP(const std::string& path) {
  std::vector<std::uint8_t> file;
  if (!ReadProgramFileBytes(path, file)) return false;
  return LoadProgramFromBytes(file);
}

bool PluginBase::LoadProgramFromBytes(std::span<const std::uint8_t> file) {
  // ParseProgramFile checks the file against this plug-in's unique ID and parameter count before
  // anything is applied.
  const auto parsed = ParseProgramFile(file, mConfig.uniqueID, NParams());
  if (!parsed) return false;

  if (parsed->kind == ParsedProgramFile::Kind::kOpaqueChunk) {
    // A state the reader refuses (damaged inside a good header) loads nothing.
    const ByteChunk chunk(file);
    // An opaque chunk goes through the state reader, starting at the parsed state position.
    if (!ApplyStateChunk(chunk, parsed->statePos).taken) return false;
  } else {
    // A list of normalised values is stored directly, without staging, and non-finite entries keep
    // their parameter's value.
    for (int i = 0; i < NParams(); ++i) {
      const double normalized = parsed->normalizedValues[static_cast<std::size_t>(i)];
      if (std::isfinite(normalized)) mParams[static_cast<std::size_t>(i)]->SetNormalized(normalized);
    }
  }

  if (mCurrentPresetIdx >= 0 && mCurrentPresetIdx < NPresets()) {
    // With a current preset, the loaded program replaces that slot (and its name, when the name is
    // non-empty). Restoring the slot then applies the state through the reader and sends every
    // value to the page.
    ModifyCurrentPreset(parsed->programName);
    RestorePreset(mCurrentPresetIdx);
  } else {
    // No slot to carry the program: apply it directly.
    RunParameterChangePass(kPresetRecall);
    SendAllParameterValues();
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Page

bool PluginBase::PageLoaded() const { return mWebView != nullptr && mPageLoaded; }

void PluginBase::EvaluateScript(std::string script) {
  if (!PageLoaded()) return;
  // The script is cut at kMaxScriptLength chars of the string.
  if (script.size() > kMaxScriptLength) script.resize(kMaxScriptLength);
  mWebView->EvaluateJavaScript(script);
}

void PluginBase::SendParameterValueFromDelegate(int paramIdx, double value, bool normalized) {
  const Param* param = GetParam(paramIdx);
  if (param == nullptr || std::isnan(value)) return;
  // Plain values are normalised here. A queued value comes back through Deliver with normalized
  // set to true.
  const double normalizedValue = normalized ? std::clamp(value, 0.0, 1.0) : param->ToNormalized(value);
  if (!IsMainThread()) {
    Queue({Notification::Kind::kSendParamValue, paramIdx, normalizedValue});
    return;
  }
  // Nothing is built without a page: an offline host processes on this thread.
  if (!PageLoaded()) return;
  EvaluateScript(MakeParamValueCall(paramIdx, normalizedValue));
}

void PluginBase::SendControlValueFromDelegate(int ctrlTag, double normalizedValue) {
  // Non-finite values are dropped on every thread.
  if (!std::isfinite(normalizedValue)) return;
  if (!IsMainThread()) {
    Queue({Notification::Kind::kSendControlValue, ctrlTag, normalizedValue});
    return;
  }
  if (!PageLoaded()) return;
  // Reached only on the main thread, so the script runs where the web view expects it.
  EvaluateScript(MakeControlValueCall(ctrlTag, normalizedValue));
}

void PluginBase::SendControlMsgFromDelegate(int ctrlTag, int msgTag, int dataSize, const void* data) {
  // A payload cannot be queued without allocating; the page only gets it from the main thread.
  if (!IsMainThread() || dataSize < 0 || (dataSize > 0 && data == nullptr)) return;
  if (!PageLoaded()) return;
  EvaluateScript(MakeControlMsgCall(ctrlTag, msgTag, data, static_cast<std::size_t>(dataSize)));
}

void PluginBase::SendArbitraryMsgFromDelegate(int msgTag, int dataSize, const void* data) {
  if (!IsMainThread() || dataSize < 0 || (dataSize > 0 && data == nullptr)) return;
  if (!PageLoaded()) return;
  EvaluateScript(MakeArbitraryMsgCall(msgTag, data, static_cast<std::size_t>(dataSize)));
}

void PluginBase::SendMidiMsgFromDelegate(int status, int data1, int data2) {
  if (!IsMainThread()) {
    Queue({Notification::Kind::kSendMidi, status, 0.0, data1, data2});
    return;
  }
  if (!PageLoaded()) return;
  EvaluateScript(MakeMidiMsgCall(status, data1, data2));
}

void PluginBase::SendAllParameterValues() {
  // Sends each parameter's current value to the page; off the main thread each send is queued.
  for (int i = 0; i < NParams(); ++i)
    SendParameterValueFromDelegate(i, mParams[static_cast<std::size_t>(i)]->GetNormalized(), true);
}

void PluginBase::LoadHTML(std::string_view html) {
  if (mWebView == nullptr) return;
  // Stays false until EditorPageLoaded reports the new page, so no script is sent to a half-loaded
  // page.
  mPageLoaded = false;
  mWebView->LoadHTML(html);
}

void PluginBase::EnableScroll(bool enabled) {
  // The setting is kept even without a view.
  mScrollEnabled = enabled;
  if (mWebView != nullptr) mWebView->SetScrollEnabled(enabled);
}

namespace {
bool IsEditorSize(int width, int height) {
  // Both sides must lie in 1..kMaxEditorDimension.
  return width >= 1 && height >= 1 && width <= kMaxEditorDimension && height <= kMaxEditorDimension;
}
}  // namespace

void PluginBase::EditorResize(int width, int height) {
  // A new size is asked of the host first. If the host refuses, neither the view nor the stored
  // size changes. The same size skips the host and only resizes the view.
  if (!IsEditorSize(width, height)) return;
  const bool newSize = width != mEditorWidth || height != mEditorHeight;
  if (newSize && mHost != nullptr && !mHost->ResizeEditorView(width, height)) return;
  if (mWebView != nullptr) mWebView->Resize(width, height);
  mEditorWidth = width;
  mEditorHeight = height;
}

void PluginBase::HostSetEditorSize(int width, int height) {
  // A size set by the host is only recorded; the view is not resized here.
  if (!IsEditorSize(width, height)) return;
  mEditorWidth = width;
  mEditorHeight = height;
}

// ---------------------------------------------------------------------------------------------
// Host information

void PluginBase::SetLatency(int samples) {
  // Negative latencies become 0, and the stored value is always the latest one.
  samples = std::max(samples, 0);
  mLatency.store(samples, std::memory_order_relaxed);
  // exchange returns the old flag, so only the first change before a delivery queues kLatency.
  // Deliver reads the latency when it runs, so the host gets the newest value.
  if (!IsMainThread()) {
    // One pending restart covers any number of changes before the main thread gets to it.
    if (!mLatencyPending.exchange(true, std::memory_order_acq_rel)) Queue({Notification::Kind::kLatency, 0});
    return;
  }
  if (mHost != nullptr) mHost->InformHostOfLatencyChange(samples);
}

void PluginBase::SetTailSize(int samples) { mTailSize.store(std::max(samples, 0), std::memory_order_relaxed); }

std::string PluginBase::GetUserSettingsFolder() const { return UserSettingsFolder(mConfig.pluginName); }

// ---------------------------------------------------------------------------------------------
// Main-thread queue

void PluginBase::Queue(const Notification& notification) {
  // A full queue loses nothing for good: the main thread then brings host and page up to date
  // with every current value.
  const bool fromAudioThread = mProcessingThread.load(std::memory_order_relaxed) == std::this_thread::get_id();
  // The audio thread is known by the id HostProcessBlock stores for the block. It pushes to its
  // own queue and every other thread pushes to the shared one, so each queue has a fixed set of
  // producers.
  const bool queued =
      fromAudioThread ? mFromAudioThread.TryPush(notification) : mFromOtherThreads.TryPush(notification);
  // The release store pairs with the acq_rel exchange in PumpMainThreadQueue.
  if (!queued) mResyncPending.store(true, std::memory_order_release);
}

void PluginBase::InformHost(int paramIdx, double normalizedValue) {
  if (!IsMainThread()) {
    Queue({Notification::Kind::kInformHost, paramIdx, normalizedValue});
    return;
  }
  // Known once told (a notification lost to a full queue is not: Resynchronise tells it again).
  HostKnows(paramIdx, normalizedValue);
  if (mHost == nullptr) return;
  // Inside a gesture opened by the page, the begin call was already made, so only the value goes
  // out. Otherwise each change gets its own begin/end pair.
  const bool inGesture = mGestureOpen[static_cast<std::size_t>(paramIdx)] != 0;
  if (!inGesture) mHost->BeginInformHostOfParamChange(paramIdx);
  mHost->InformHostOfParamChange(paramIdx, normalizedValue);
  if (!inGesture) mHost->EndInformHostOfParamChange(paramIdx);
}

void PluginBase::Deliver(const Notification& notification) {
  // Runs on the main thread, so each branch re-enters a sender that now takes its main-thread
  // path.
  switch (notification.kind) {
    case Notification::Kind::kInformHost:
      InformHost(notification.index, notification.value);
      break;
    case Notification::Kind::kHostParamChange:
      // A change from the host reaches the page and the editor callback, with source kHost.
      SendParameterValueFromDelegate(notification.index, notification.value, true);
      OnParameterChangeForEditor(notification.index, kHost);
      break;
    case Notification::Kind::kSendParamValue:
      SendParameterValueFromDelegate(notification.index, notification.value, true);
      break;
    case Notification::Kind::kSendControlValue:
      SendControlValueFromDelegate(notification.index, notification.value);
      break;
    case Notification::Kind::kSendMidi:
      SendMidiMsgFromDelegate(notification.index, notification.data1, notification.data2);
      break;
    case Notification::Kind::kLatency:
      // The flag is cleared before the host is told, so a latency change made meanwhile queues a
      // fresh notification.
      mLatencyPending.store(false, std::memory_order_release);
      if (mHost != nullptr) mHost->InformHostOfLatencyChange(GetLatency());
      break;
  }
}

void PluginBase::Resynchronise() {
  // The host hears again of the values it does not have (those whose notifications were lost),
  // never of one it set or restored itself.
  for (int i = 0; i < NParams(); ++i) {
    const double value = mParams[static_cast<std::size_t>(i)]->GetNormalized();
    // An exact comparison: a value the host was last told or restored is skipped, and a NaN entry
    // always differs, so it is sent.
    if (mHostKnownValues[static_cast<std::size_t>(i)].load(std::memory_order_relaxed) != value) InformHost(i, value);
  }
  // The page and the latency are sent again in every case.
  SendAllParameterValues();
  mLatencyPending.store(false, std::memory_order_release);
  if (mHost != nullptr) mHost->InformHostOfLatencyChange(GetLatency());
}

void PluginBase::PumpMainThreadQueue() {
  // Bounded, so that producers that never stop cannot hold the main thread here.
  Notification notification;
  // Each queue gives at most kQueueCapacity notifications per pump, and the rest wait for the next
  // tick. The audio queue is drained first.
  for (std::size_t i = 0; i < kQueueCapacity && mFromAudioThread.TryPop(notification); ++i) Deliver(notification);
  for (std::size_t i = 0; i < kQueueCapacity && mFromOtherThreads.TryPop(notification); ++i) Deliver(notification);
  // Resynchronisation comes after the drains, so it sends the values current at that moment.
  if (mResyncPending.exchange(false, std::memory_order_acq_rel)) Resynchronise();
}

void PluginBase::TimerTick() {
  // A tick that arrives after the timer stopped does nothing.
  if (!IsTimerRunning()) return;
  PumpMainThreadQueue();
  OnPeriodicTick();
}

// ---------------------------------------------------------------------------------------------
// Host side

void PluginBase::HostInitialise() {
  // The kReset pass lets the plug-in line its internal state up with every parameter. Every value
  // is then recorded as known, so Resynchronise does not send it back.
  RunParameterChangePass(kReset);
  // The host reads every value after initialising.
  HostKnowsEveryValue();
}

void PluginBase::HostSetName(std::string_view hostName) {
  mHostName = ToValidUtf8(hostName);
  // The host id is stored atomically, so any thread may read it.
  mHostId.store(IdentifyHost(hostName), std::memory_order_relaxed);
}

void PluginBase::HostSetTrackName(std::string_view trackName) { mTrackName = ToValidUtf8(trackName); }

void PluginBase::HostSetupProcessing(double sampleRate, int maxBlockSize) {
  // A non-finite or non-positive rate, or a non-positive block size, keeps the previous value. The
  // ring is then sized for the block size in force and the fade is restarted.
  if (std::isfinite(sampleRate) && sampleRate > 0.0) mSampleRate.store(sampleRate, std::memory_order_relaxed);
  if (maxBlockSize > 0) mBlockSize.store(maxBlockSize, std::memory_order_relaxed);
  SizeBypassRing(GetBlockSize());
  mHostBypassFade.Restart(GetSampleRate());
  OnProcessingReset();
}

void PluginBase::HostSetProcessing(bool active) {
  // Starting processing changes nothing.
  if (active) return;
  // What the host bypass held belongs to the stream that stopped; the next stream starts bypassed
  // or not, without a fade.
  for (auto& ring : mBypassRings) std::fill(ring.begin(), ring.end(), 0.0);
  // The fade restarts without a transition, so the next stream starts in whichever bypass state it
  // is in.
  mHostBypassFade.Restart(GetSampleRate());
  OnProcessingReset();
}

void PluginBase::HostSetChannelsConnected(int nInputs, int nOutputs) {
  // Counts are clamped to the widest configuration, so no buffer index goes past the arrays sized
  // in the constructor.
  mInputsConnected.store(std::clamp(nInputs, 0, mMaxInputs), std::memory_order_relaxed);
  mOutputsConnected.store(std::clamp(nOutputs, 0, mMaxOutputs), std::memory_order_relaxed);
}

void PluginBase::ApplyAutomation(std::span<const ParamChangePoint> changes) {
  // The last point of each parameter wins; parameters are applied in the order they first appear.
  int count = 0;
  // Two passes over preallocated arrays, so nothing allocates on the audio thread. The first
  // keeps, per parameter, the last value, its offset and the order of first appearance; the second
  // applies them and clears the seen marks. For points (p2 0.1 @0), (p5 0.4 @8), (p2 0.7 @32), p2
  // gets 0.7 at offset 32, then p5 gets 0.4 at offset 8. Each parameter enters the order at most
  // once, so count never exceeds NParams.
  for (const ParamChangePoint& change : changes) {
    if (change.paramIdx < 0 || change.paramIdx >= NParams() || std::isnan(change.normalizedValue)) continue;
    const auto idx = static_cast<std::size_t>(change.paramIdx);
    if (mAutomationSeen[idx] == 0) {
      mAutomationSeen[idx] = 1;
      mAutomationOrder[static_cast<std::size_t>(count++)] = change.paramIdx;
    }
    mAutomationValue[idx] = change.normalizedValue;
    mAutomationOffset[idx] = change.sampleOffset;
  }
  for (int k = 0; k < count; ++k) {
    const int paramIdx = mAutomationOrder[static_cast<std::size_t>(k)];
    const auto idx = static_cast<std::size_t>(paramIdx);
    mAutomationSeen[idx] = 0;
    Param& param = *mParams[idx];
    param.SetNormalized(mAutomationValue[idx]);
    // The stored value counts as known to the host, so the host never hears its own automation
    // back.
    HostKnows(paramIdx, param.GetNormalized());
    OnParameterChange(paramIdx, kHost, mAutomationOffset[idx]);
    // The page update is delivered at once on the main thread and queued from any other thread.
    const Notification update{Notification::Kind::kHostParamChange, paramIdx, param.GetNormalized()};
    if (IsMainThread()) {
      Deliver(update);
    } else {
      Queue(update);
    }
  }
}

void PluginBase::HostProcessBlock(double** inputs, double** outputs, int nFrames,
                                  std::span<const ParamChangePoint> changes) {
  // This thread is the audio thread until the block is done (the one producer of
  // mFromAudioThread); no thread-local storage, which a module loaded into a running host would
  // allocate on the audio thread's first use.
  struct ProcessingScope {
    std::atomic<std::thread::id>& thread;
    explicit ProcessingScope(std::atomic<std::thread::id>& t) : thread(t) {
      thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    ~ProcessingScope() { thread.store(std::thread::id{}, std::memory_order_relaxed); }
  } processing(mProcessingThread);
  // Automation and the page's MIDI are handled before the frame and buffer checks, so they apply
  // even to an empty block.
  ApplyAutomation(changes);
  MidiMsg midi;
  while (mMidiFromEditor.TryPop(midi)) ProcessMidiMsg(midi);
  if (nFrames <= 0 || inputs == nullptr || outputs == nullptr) return;
  // The bypass state is read once per block, so every piece of a split block agrees on it.
  const bool bypassed = HostGetBypass();
  if (nFrames <= mBypassBlockFrames) {
    ProcessHostBlock(inputs, outputs, nFrames, bypassed);
    return;
  }
  // Longer than the bypass delay line holds whole: in pieces, each a block of its own.
  for (int done = 0; done < nFrames;) {
    // Pieces are no longer than the ring holds whole: with 512 whole-block frames, 1200 frames run
    // as 512, 512 and 176. Channel pointers move by the frames already done, and null pointers
    // stay null.
    const int n = std::min(nFrames - done, mBypassBlockFrames);
    for (std::size_t ch = 0; ch < mPieceInputs.size(); ++ch)
      mPieceInputs[ch] = inputs[ch] != nullptr ? inputs[ch] + done : nullptr;
    for (std::size_t ch = 0; ch < mPieceOutputs.size(); ++ch)
      mPieceOutputs[ch] = outputs[ch] != nullptr ? outputs[ch] + done : nullptr;
    ProcessHostBlock(mPieceInputs.data(), mPieceOutputs.data(), n, bypassed);
    done += n;
  }
}

void PluginBase::ProcessHostBlock(double** inputs, double** outputs, int nFrames, bool bypassed) {
  // The input is kept before ProcessBlock runs, because with in-place buffers ProcessBlock
  // overwrites it.
  KeepInputsForBypass(inputs, nFrames);
  ProcessBlock(inputs, outputs, nFrames);
  ApplyBypass(mHostBypassFade, bypassed, outputs, NOutChansConnected(), nFrames);
}

void PluginBase::SizeBypassRing(int maxBlockFrames) {
  // The whole-block length is kept between kMinWholeBlockFrames and kMaxWholeBlockFrames.
  mBypassBlockFrames = std::clamp(maxBlockFrames, kMinWholeBlockFrames, kMaxWholeBlockFrames);
  // A whole block and the longest delay before it, in a power of two.
  const std::size_t needed = static_cast<std::size_t>(mBypassBlockFrames) + kMaxBypassDelay + 1;
  std::size_t frames = 1;
  while (frames < needed) frames *= 2;
  // An unchanged size keeps the ring's contents and positions.
  if (frames == mBypassRingMask + 1) return;
  for (auto& ring : mBypassRings) ring.assign(frames, 0.0);
  mBypassRingMask = frames - 1;
  // Positions restart because the old ones index a ring of another size.
  mBypassRingPos = 0;
  mBypassBlockStart = 0;
}

void PluginBase::KeepInputsForBypass(double* const* inputs, int nFrames) {
  const int nIn = NInChansConnected();
  // The block's start position is what BypassedSample and CopyBypassedSignal read from.
  mBypassBlockStart = mBypassRingPos;
  // The block goes to the ring in at most two runs: up to its end, then from its start.
  const std::size_t start = mBypassRingPos & mBypassRingMask;
  // With a 1024-frame ring, start 1000 and 100 frames, 24 go up to the end and 76 go from index 0.
  const std::size_t first = std::min(static_cast<std::size_t>(nFrames), mBypassRingMask + 1 - start);
  const std::size_t second = static_cast<std::size_t>(nFrames) - first;
  for (int ch = 0; ch < mMaxInputs; ++ch) {
    double* ring = mBypassRings[static_cast<std::size_t>(ch)].data();
    // A channel that is unconnected or null is written as zeros, so no stale samples come back
    // through the bypass.
    const double* in = ch < nIn ? inputs[ch] : nullptr;
    if (in != nullptr) {
      std::copy_n(in, first, ring + start);
      std::copy_n(in + first, second, ring);
    } else {
      std::fill_n(ring + start, first, 0.0);
      std::fill_n(ring, second, 0.0);
    }
  }
  // The position grows without bound and is masked on use. The ring size is a power of two, so
  // wrapping in size_t still lands on the right index.
  mBypassRingPos += static_cast<std::size_t>(nFrames);
}

double PluginBase::BypassedSample(int channel, int frame) const {
  // Output channels without a matching input are silent in the bypassed signal.
  if (channel >= mMaxInputs) return 0.0;
  const auto delay = static_cast<std::size_t>(std::clamp(GetLatency(), 0, kMaxBypassDelay));
  // The unsigned subtraction may wrap, but masking still gives the right index: with a 1024-frame
  // ring, block start 0, frame 3 and delay 10, the index is 1017, a sample from the previous
  // block. The delay is capped at kMaxBypassDelay, which the ring holds behind a whole block.
  const std::size_t at = (mBypassBlockStart + static_cast<std::size_t>(frame) - delay) & mBypassRingMask;
  return mBypassRings[static_cast<std::size_t>(channel)][at];
}

void PluginBase::CopyBypassedSignal(double* const* outputs, int nChannels, int firstFrame, int nFrames) const {
  const auto delay = static_cast<std::size_t>(std::clamp(GetLatency(), 0, kMaxBypassDelay));
  for (int ch = 0; ch < nChannels; ++ch) {
    double* out = outputs[ch];
    if (out == nullptr) continue;
    if (ch >= mMaxInputs) {
      // nFrames is the end frame here, not a count, so frames firstFrame..nFrames-1 are written.
      std::fill(out + firstFrame, out + nFrames, 0.0);
      continue;
    }
    // In at most two runs: up to the ring's end, then from its start.
    const double* ring = mBypassRings[static_cast<std::size_t>(ch)].data();
    // The same delayed read as BypassedSample, done as whole runs from firstFrame onward.
    const std::size_t from = (mBypassBlockStart + static_cast<std::size_t>(firstFrame) - delay) & mBypassRingMask;
    const std::size_t count = static_cast<std::size_t>(nFrames - firstFrame);
    const std::size_t first = std::min(count, mBypassRingMask + 1 - from);
    std::copy_n(ring + from, first, out + firstFrame);
    std::copy_n(ring, count - first, out + firstFrame + first);
  }
}

void PluginBase::ApplyBypass(BypassFade& fade, bool bypassed, double* const* outputs, int nChannels, int nFrames) {
  if (nFrames <= 0 || outputs == nullptr) return;
  // Begin gives how many leading frames are crossfaded and the direction of the fade.
  const BypassFade::Block block = fade.Begin(bypassed, nFrames);
  for (int i = 0; i < block.mixedFrames; ++i) {
    const double weight = fade.BypassedWeight(block, i);
    for (int ch = 0; ch < nChannels; ++ch) {
      double* out = outputs[ch];
      if (out == nullptr) continue;
      const double sample = BypassedSample(ch, i);
      // Processed and delayed dry samples are mixed by the fade's weight, and a non-finite dry
      // sample counts as 0.
      out[i] = (1.0 - weight) * out[i] + weight * (std::isfinite(sample) ? sample : 0.0);
    }
  }
  // Toward bypass, the frames after the fade are replaced by the dry signal. Away from bypass,
  // they keep the processed output.
  if (block.towardBypass) CopyBypassedSignal(outputs, nChannels, block.mixedFrames, nFrames);
}

bool PluginBase::HostGetState(ByteChunk& chunk) {
  // The chunk is cleared, so it holds only this state.
  chunk.Clear();
  return WriteStateChunk(chunk);
}

// No check is passed, so any read that ends at position 1 or later is taken; the end position is
// returned.
int PluginBase::HostSetState(const ByteChunk& chunk) { return HostApplyState(chunk, {}).end; }

PluginBase::StateApplied PluginBase::HostApplyState(const ByteChunk& chunk, const StateCheck& take) {
  const StateApplied applied = ApplyStateChunk(chunk, 0, take);
  // The host restored these values: it knows them, and hears none of them back.
  if (applied.taken) HostKnowsEveryValue();
  return applied;
}

void PluginBase::HostSetParameter(int paramIdx, double normalizedValue) {
  Param* param = GetParam(paramIdx);
  // NaN, which SetNormalized refuses, stops the call here.
  if (param == nullptr || !param->SetNormalized(normalizedValue)) return;
  // The host set this value itself, so it is recorded as known and Resynchronise does not send it
  // back.
  HostKnows(paramIdx, param->GetNormalized());
  OnParameterChange(paramIdx, kHost, -1);
  const Notification update{Notification::Kind::kHostParamChange, paramIdx, param->GetNormalized()};
  if (IsMainThread()) {
    Deliver(update);
  } else {
    Queue(update);
  }
}

double PluginBase::HostGetParameterNormalized(int paramIdx) const {
  const Param* param = GetParam(paramIdx);
  return param == nullptr ? 0.0 : param->GetNormalized();
}

std::string PluginBase::HostGetParameterDisplay(int paramIdx, double normalizedValue) const {
  const Param* param = GetParam(paramIdx);
  if (param == nullptr) return {};
  // Shows a normalised value the way it would be stored: an int 0..10 parameter at 0.34 maps to
  // 3.4, is constrained to 3 and shows "3".
  return param->GetDisplayString(param->Constrain(param->FromNormalized(normalizedValue)));
}

std::optional<double> PluginBase::HostParameterStringToNormalized(int paramIdx, std::string_view text) const {
  const Param* param = GetParam(paramIdx);
  if (param == nullptr) return std::nullopt;
  // Parses the text as a plain value, then normalises it by the shape.
  const auto value = param->StringToValue(text);
  if (!value) return std::nullopt;
  return param->ToNormalized(*value);
}

// ---------------------------------------------------------------------------------------------
// Editor side

void PluginBase::EditorAttach(IWebView* webView) {
  mWebView = webView;
  // A new view starts as not loaded and shown; the init function runs only when there is a view.
  mPageLoaded = false;
  mEditorShown = true;
  if (mWebView != nullptr && mEditorInitFunc) mEditorInitFunc();
}

void PluginBase::EditorDetach() {
  if (mWebView == nullptr) return;
  // OnEditorClose runs while mWebView is still set.
  OnEditorClose();
  mWebView = nullptr;
  mPageLoaded = false;
}

void PluginBase::EditorPageLoaded() {
  if (mWebView == nullptr) return;
  // Set first, because SendControlMsgFromDelegate sends nothing until PageLoaded is true. Each
  // parameter's description then goes out with its index as the control tag, before OnEditorOpen
  // runs.
  mPageLoaded = true;
  for (int i = 0; i < NParams(); ++i) {
    const std::string description = MakeParamDescription(i, *mParams[static_cast<std::size_t>(i)]);
    SendControlMsgFromDelegate(i, kMsgTagParamConfig, static_cast<int>(description.size()), description.data());
  }
  OnEditorOpen();
}

void PluginBase::EditorVisibilityChanged(bool shown) {
  // A repeated visibility report is ignored, and OnEditorShown needs a loaded page.
  if (mWebView == nullptr || shown == mEditorShown) return;
  mEditorShown = shown;
  if (shown && mPageLoaded) OnEditorShown();
}

void PluginBase::EditorMessageFromPage(std::string_view json) {
  const auto message = ParsePageMessage(json);
  if (!message) return;
  switch (message->kind) {
    case PageMessage::Kind::kParamValue:
      // The parser does not range-check indices, so each case drops an unknown index itself.
      if (GetParam(message->paramIdx) == nullptr) return;
      SetParameterValue(message->paramIdx, message->value);
      OnParameterChangeForEditor(message->paramIdx, kUI);
      break;
    case PageMessage::Kind::kBeginEdit:
      if (GetParam(message->paramIdx) == nullptr) return;
      // The gesture flags make begin and end idempotent: a second begin, or an end without a
      // begin, is ignored, so the host's begin/end calls stay paired. InformHost reads the same
      // flag.
      if (mGestureOpen[static_cast<std::size_t>(message->paramIdx)] != 0) return;
      mGestureOpen[static_cast<std::size_t>(message->paramIdx)] = 1;
      if (mHost != nullptr) mHost->BeginInformHostOfParamChange(message->paramIdx);
      break;
    case PageMessage::Kind::kEndEdit:
      if (GetParam(message->paramIdx) == nullptr) return;
      if (mGestureOpen[static_cast<std::size_t>(message->paramIdx)] == 0) return;
      mGestureOpen[static_cast<std::size_t>(message->paramIdx)] = 0;
      if (mHost != nullptr) mHost->EndInformHostOfParamChange(message->paramIdx);
      break;
    case PageMessage::Kind::kArbitrary: {
      // An empty payload still comes with a valid address, so that a handler never sees null.
      static const std::uint8_t kNoBytes[1] = {0};
      // The size and the pointer come from the decoded payload, which the message owns for the
      // length of the call.
      OnEditorMessage(message->msgTag, message->ctrlTag, static_cast<int>(message->data.size()),
                      message->data.empty() ? kNoBytes : message->data.data());
      break;
    }
    case PageMessage::Kind::kMidi:
      // MIDI from the page goes to the audio thread through a queue with offset 0, and a message
      // is dropped when the queue is full. The parser limits each byte to 0..255, so the casts
      // keep the values.
      mMidiFromEditor.TryPush(MidiMsg{0, static_cast<std::uint8_t>(message->status),
                                      static_cast<std::uint8_t>(message->data1),
                                      static_cast<std::uint8_t>(message->data2)});
      break;
  }
}

}  // namespace tc::fw
