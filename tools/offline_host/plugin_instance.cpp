/*
 * PluginInstance drives one class of a loaded Module. The constructor creates and initializes the
 * component, takes its IAudioProcessor, and uses the component itself as controller or creates and
 * initializes the separate controller class the component names. Parameter calls go to the
 * controller, and setParameter also queues the change for the next block. startProcessing
 * negotiates buses, sample size and setup, then activates. processBlock feeds the caller's
 * channels into main bus 0 and advances the transport. terminate undoes these steps in reverse,
 * each only if it was done, and runs both on a failed constructor and in the destructor.
 */
#include "tools/offline_host/plugin_instance.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tc::vst3::host {
namespace {

SpeakerArrangement arrangementFor(int32 channels) { return channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo; }

int32 channelCount(SpeakerArrangement arrangement) { return static_cast<int32>(std::popcount(arrangement)); }

const char* sampleSizeName(int32 sampleSize) { return sampleSize == kSample64 ? "64-bit" : "32-bit"; }

}  // namespace

PluginInstance::PluginInstance(std::shared_ptr<Module> module, const TuidBytes& cid)
    : mModule(std::move(module)),
      mClassId(cid),
      mHandler(Ref<ComponentHandler>::adopt(new ComponentHandler())),
      mInputChanges(Ref<ParameterChanges>::adopt(new ParameterChanges())),
      mOutputChanges(Ref<ParameterChanges>::adopt(new ParameterChanges())) {
  // Any throw after a partial setup runs terminate, which undoes only the steps whose flags or
  // pointers are set, and then rethrows.
  try {
    mComponent = mModule->createInstance<IComponent>(cid);
    // A plug-in that fails initialize is released without terminate.
    checkResult(mComponent->initialize(&mModule->hostContext()), "IComponent::initialize");
    // The flag is set only after initialize succeeds, so terminate never calls
    // IComponent::terminate on a component that was not initialized.
    mComponentInitialized = true;

    mProcessor = Query<IAudioProcessor>(mComponent.get());
    if (!mProcessor) {
      throw HostError("the component does not offer IAudioProcessor");
    }

    mController = Query<IEditController>(mComponent.get());
    // Single component: the component object is also the controller, so there is no second object
    // to initialize or to keep in step through setComponentState.
    mSingleComponent = static_cast<bool>(mController);
    if (!mSingleComponent) {
      TUID controllerCid{};
      const tresult result = mComponent->getControllerClassId(controllerCid);
      if (result != kResultOk) {
        throw HostError(
            "the component is no IEditController and names no controller "
            "class: getControllerClassId returned " +
            resultName(result));
      }
      TuidBytes controllerId{};
      // The TUID from the component is copied into the byte array that createInstance takes.
      std::copy(std::begin(controllerCid), std::end(controllerCid), controllerId.begin());
      mController = mModule->createInstance<IEditController>(controllerId);
      checkResult(mController->initialize(&mModule->hostContext()), "IEditController::initialize");
      mControllerInitialized = true;
      // Gives the new controller the component's state, so its parameter values start out matching
      // the processor's.
      controllerFollowsComponent();
    }
    mPresets = Query<IPresetAccess>(mComponent.get());
    // The handler is attached last; terminate detaches it before either side is terminated.
    checkResult(mController->setComponentHandler(mHandler.get()), "IEditController::setComponentHandler");
  } catch (...) {
    terminate();
    throw;
  }
}

PluginInstance::~PluginInstance() { terminate(); }

// Order: processing stops first, the handler is detached, the controller is terminated before the
// component, and only then are the references dropped.
void PluginInstance::terminate() noexcept {
  stopProcessing();
  if (mController) {
    mController->setComponentHandler(nullptr);
  }
  if (mControllerInitialized) {
    mController->terminate();
    mControllerInitialized = false;
  }
  if (mComponentInitialized) {
    mComponent->terminate();
    mComponentInitialized = false;
  }
  mPresets.reset();
  mController.reset();
  mProcessor.reset();
  mComponent.reset();
}

// ---- parameters

std::vector<ParameterDescription> PluginInstance::parameters() const {
  std::vector<ParameterDescription> list;
  const int32 count = mController->getParameterCount();
  for (int32 index = 0; index < count; ++index) {
    ParameterInfo info{};
    checkResult(mController->getParameterInfo(index, info),
                "IEditController::getParameterInfo(" + std::to_string(index) + ")");
    // 128 is the length of the String128 fields in ParameterInfo.
    list.push_back({info.id, toUtf8(info.title, 128), toUtf8(info.shortTitle, 128), toUtf8(info.units, 128),
                    info.stepCount, info.defaultNormalizedValue, info.flags});
  }
  return list;
}

// The title is searched first, and shortTitle only when no title matches. If two parameters share
// the title "Gain", the method throws even when their short titles differ, because the title pass
// ends in the throw. When neither field matches, the error lists every title.
ParameterDescription PluginInstance::findParameter(std::string_view title) const {
  const auto list = parameters();
  for (auto field : {&ParameterDescription::title, &ParameterDescription::shortTitle}) {
    std::vector<const ParameterDescription*> found;
    for (const auto& parameter : list) {
      if (parameter.*field == title) {
        found.push_back(&parameter);
      }
    }
    if (found.size() == 1) {
      return *found[0];
    }
    if (found.size() > 1) {
      std::string message = "\"" + std::string(title) + "\" names " + std::to_string(found.size()) + " parameters:";
      for (const auto* parameter : found) {
        message += "\n  id " + std::to_string(parameter->id) + " \"" + parameter->title + "\"" +
                   ((parameter->flags & ParameterInfo::kIsBypass) != 0 ? " (the host's bypass)" : "");
      }
      throw HostError(message);
    }
  }
  std::string message = "no parameter is named \"" + std::string(title) + "\"; the names are:";
  for (const auto& parameter : list) {
    message += "\n  " + parameter.title;
  }
  throw HostError(message);
}

ParamValue PluginInstance::normalizedValue(ParamID id) const { return mController->getParamNormalized(id); }

ParamValue PluginInstance::plainToNormalized(ParamID id, ParamValue plain) const {
  return mController->plainParamToNormalized(id, plain);
}

ParamValue PluginInstance::normalizedToPlain(ParamID id, ParamValue normalized) const {
  return mController->normalizedParamToPlain(id, normalized);
}

std::string PluginInstance::valueText(ParamID id, ParamValue normalized) const {
  String128 text{};
  checkResult(mController->getParamStringByValue(id, normalized, text), "IEditController::getParamStringByValue");
  return toUtf8(text, 128);
}

ParamValue PluginInstance::valueFromText(ParamID id, std::string_view text) const {
  // Converted to UTF-16 for the controller's string API.
  std::u16string wide = toUtf16(text);
  ParamValue normalized = 0.0;
  checkResult(mController->getParamValueByString(id, wide.data(), normalized),
              "IEditController::getParamValueByString(\"" + std::string(text) + "\")");
  return normalized;
}

// Sets the controller's value and queues the same value at sample offset 0, so the processor
// receives it in the next block. queueAutomation reaches only the processor, and editParameter
// only the controller.
void PluginInstance::setParameter(ParamID id, ParamValue normalized) {
  checkResult(mController->setParamNormalized(id, normalized),
              "IEditController::setParamNormalized(" + std::to_string(id) + ")");
  mInputChanges->add(id, 0, normalized);
}

void PluginInstance::queueAutomation(ParamID id, int32 sampleOffset, ParamValue normalized) {
  mInputChanges->add(id, sampleOffset, normalized);
}

void PluginInstance::editParameter(ParamID id, ParamValue normalized) {
  checkResult(mController->setParamNormalized(id, normalized),
              "IEditController::setParamNormalized(" + std::to_string(id) + ")");
}

// ---- state

std::vector<uint8> PluginInstance::saveState() const {
  auto stream = Ref<MemoryStream>::adopt(new MemoryStream());
  checkResult(mComponent->getState(stream.get()), "IComponent::getState");
  return stream->bytes();
}

void PluginInstance::restoreState(std::span<const uint8> bytes) {
  // setState reads this stream to its end; a fresh stream over the same bytes lets the controller
  // start at byte 0.
  auto stream = Ref<MemoryStream>::adopt(new MemoryStream(bytes));
  checkResult(mComponent->setState(stream.get()), "IComponent::setState");
  // The controller reads the same bytes from their start.
  stream = Ref<MemoryStream>::adopt(new MemoryStream(bytes));
  checkResult(mController->setComponentState(stream.get()), "IEditController::setComponentState");
}

// Only a separate controller needs this: the component's current state is saved and fed to it. The
// setComponentState result is not checked.
void PluginInstance::controllerFollowsComponent() {
  if (mSingleComponent) {
    return;
  }
  const auto state = saveState();
  auto stream = Ref<MemoryStream>::adopt(new MemoryStream(state));
  mController->setComponentState(stream.get());
}

// ---- presets

IPresetAccess& PluginInstance::presetAccess() const {
  if (!mPresets) {
    throw HostError("the module offers no presets (it answers no IPresetAccess)");
  }
  return *mPresets;
}

std::vector<std::string> PluginInstance::factoryPresetNames() const {
  std::vector<std::string> names;
  // Without IPresetAccess this returns an empty list, while recallFactoryPreset and
  // loadProgramFile throw through presetAccess.
  if (!mPresets) {
    return names;
  }
  const int32 count = mPresets->getFactoryPresetCount();
  for (int32 index = 0; index < count; ++index) {
    String128 name{};
    checkResult(mPresets->getFactoryPresetName(index, name),
                "IPresetAccess::getFactoryPresetName(" + std::to_string(index) + ")");
    names.push_back(toUtf8(name, 128));
  }
  return names;
}

void PluginInstance::recallFactoryPreset(int32 index) {
  checkResult(presetAccess().recallFactoryPreset(index),
              "IPresetAccess::recallFactoryPreset(" + std::to_string(index) + ")");
  // A preset changes the component's state, so a separate controller is brought up to date
  // afterwards.
  controllerFollowsComponent();
}

void PluginInstance::loadProgramFile(const std::filesystem::path& path) {
  // The path is passed as UTF-8 bytes through the char* API.
  const auto utf8 = path.u8string();
  const std::string text(utf8.begin(), utf8.end());
  checkResult(presetAccess().loadProgramFile(text.c_str()), "IPresetAccess::loadProgramFile(\"" + text + "\")");
  controllerFollowsComponent();
}

// ---- processing

void PluginInstance::startProcessing(const ProcessSettings& settings) {
  // A second start without stopProcessing is refused.
  if (mProcessing || mActive) {
    throw HostError("startProcessing: the plug-in is already active");
  }
  if (settings.channels != 1 && settings.channels != 2) {
    throw HostError("only mono and stereo are supported, not " + std::to_string(settings.channels) + " channels");
  }
  if (settings.maxBlockSize < 1) {
    throw HostError("the block size must be at least 1");
  }
  // Written as !(rate > 0.0) so that NaN is refused too.
  if (!(settings.sampleRate > 0.0) || !std::isfinite(settings.sampleRate)) {
    throw HostError("the sample rate must be positive");
  }
  mSettings = settings;

  const int32 inputCount = mComponent->getBusCount(kAudio, kInput);
  const int32 outputCount = mComponent->getBusCount(kAudio, kOutput);
  if (inputCount < 1 || outputCount < 1) {
    throw HostError("the plug-in has no main audio input and output (" + std::to_string(inputCount) + " input buses, " +
                    std::to_string(outputCount) + " output buses)");
  }

  // The main buses get the file's arrangement; any other bus keeps the one it has.
  const SpeakerArrangement wanted = arrangementFor(settings.channels);
  // Every bus starts with the wanted arrangement; the loops below replace the entry of each
  // non-main bus with the arrangement it already has, so only bus 0 changes.
  std::vector<SpeakerArrangement> inputs(static_cast<std::size_t>(inputCount), wanted);
  std::vector<SpeakerArrangement> outputs(static_cast<std::size_t>(outputCount), wanted);
  for (int32 bus = 1; bus < inputCount; ++bus) {
    mProcessor->getBusArrangement(kInput, bus, inputs[static_cast<std::size_t>(bus)]);
  }
  for (int32 bus = 1; bus < outputCount; ++bus) {
    mProcessor->getBusArrangement(kOutput, bus, outputs[static_cast<std::size_t>(bus)]);
  }
  // If refused, the plug-in's own main arrangements are counted by bits. For a stereo file a kept
  // mono input has popcount 1, not 2, so the method throws "keeps 1 in, 2 out".
  if (mProcessor->setBusArrangements(inputs.data(), inputCount, outputs.data(), outputCount) != kResultTrue) {
    // Refused: the plug-in keeps arrangements of its own; they must still fit the file.
    SpeakerArrangement mainIn = 0;
    SpeakerArrangement mainOut = 0;
    mProcessor->getBusArrangement(kInput, 0, mainIn);
    mProcessor->getBusArrangement(kOutput, 0, mainOut);
    if (channelCount(mainIn) != settings.channels || channelCount(mainOut) != settings.channels) {
      throw HostError("the plug-in does not accept " + std::string(settings.channels == 1 ? "mono" : "stereo") +
                      " (it keeps " + std::to_string(channelCount(mainIn)) + " in, " +
                      std::to_string(channelCount(mainOut)) + " out)");
    }
  }

  if (mProcessor->canProcessSampleSize(settings.sampleSize) != kResultTrue) {
    throw HostError(std::string("the plug-in cannot process ") + sampleSizeName(settings.sampleSize) + " samples");
  }
  ProcessSetup setup{settings.processMode, settings.sampleSize, settings.maxBlockSize, settings.sampleRate};
  checkResult(mProcessor->setupProcessing(setup), "IAudioProcessor::setupProcessing");

  // Only the main buses are activated; other buses keep whatever state the plug-in gave them.
  checkResult(mComponent->activateBus(kAudio, kInput, 0, true), "IComponent::activateBus(audio input 0)");
  checkResult(mComponent->activateBus(kAudio, kOutput, 0, true), "IComponent::activateBus(audio output 0)");
  // Runs after the arrangements are settled and before setActive, so the buffers match the final
  // channel counts.
  prepareBuses();

  checkResult(mComponent->setActive(true), "IComponent::setActive(true)");
  mActive = true;
  // setProcessing is optional for a plug-in: kNotImplemented is no failure.
  const tresult result = mProcessor->setProcessing(true);
  // Any other result goes through checkResult.
  if (result != kResultOk && result != kNotImplemented) {
    checkResult(result, "IAudioProcessor::setProcessing(true)");
  }
  mProcessing = true;

  // The transport restarts at sample 0 and plays at 120 BPM in 4/4.
  mContext = {};
  mContext.state = ProcessContext::kPlaying | ProcessContext::kContTimeValid | ProcessContext::kTempoValid |
                   ProcessContext::kTimeSigValid;
  mContext.sampleRate = settings.sampleRate;
  mContext.tempo = 120.0;
  mContext.timeSigNumerator = 4;
  mContext.timeSigDenominator = 4;
}

void PluginInstance::prepareBuses() {
  // For each direction: bus 0 gets settings.channels pointers left null, which processBlock fills
  // for each block. Every other bus gets buffers of its own with maxBlockSize doubles per channel,
  // so they hold a block at either sample size.
  auto prepare = [this](BusDirection direction, BusBuffers& buffers, std::vector<std::vector<double>>& spares) {
    const int32 count = mComponent->getBusCount(kAudio, direction);
    buffers.buses.assign(static_cast<std::size_t>(count), AudioBusBuffers{});
    buffers.channelPointers.assign(static_cast<std::size_t>(count), {});
    spares.clear();
    for (int32 bus = 0; bus < count; ++bus) {
      SpeakerArrangement arrangement = 0;
      mProcessor->getBusArrangement(direction, bus, arrangement);
      const int32 channels = bus == 0 ? mSettings.channels : channelCount(arrangement);
      auto& pointers = buffers.channelPointers[static_cast<std::size_t>(bus)];
      pointers.assign(static_cast<std::size_t>(channels), nullptr);
      if (bus > 0) {
        for (auto& pointer : pointers) {
          spares.emplace_back(static_cast<std::size_t>(mSettings.maxBlockSize), 0.0);
          // When spares grows, its inner vectors are moved and keep their heap buffers, so
          // pointers taken earlier stay valid.
          pointer = spares.back().data();
        }
      }
      auto& busBuffers = buffers.buses[static_cast<std::size_t>(bus)];
      busBuffers.numChannels = channels;
      busBuffers.silenceFlags = 0;
      busBuffers.channelBuffers64 = reinterpret_cast<Sample64**>(pointers.data());
    }
  };
  prepare(kInput, mInputBuses, mSpareInputs);
  prepare(kOutput, mOutputBuses, mSpareOutputs);
}

// The reverse of startProcessing: processing stops before deactivation, and each step runs only
// when its flag says it was done.
void PluginInstance::stopProcessing() noexcept {
  if (mProcessing) {
    mProcessor->setProcessing(false);
    mProcessing = false;
  }
  if (mActive) {
    mComponent->setActive(false);
    mActive = false;
  }
}

void PluginInstance::process(float* const* inputs, float* const* outputs, int32 frames) {
  processBlock(inputs, outputs, frames, kSample32);
}

void PluginInstance::process(double* const* inputs, double* const* outputs, int32 frames) {
  processBlock(inputs, outputs, frames, kSample64);
}

template <typename Sample>
void PluginInstance::processBlock(Sample* const* inputs, Sample* const* outputs, int32 frames, int32 sampleSize) {
  if (!mProcessing) {
    throw HostError("process: startProcessing has not been called");
  }
  if (sampleSize != mSettings.sampleSize) {
    throw HostError(std::string("process: the setup is for ") + sampleSizeName(mSettings.sampleSize) +
                    " samples, not " + sampleSizeName(sampleSize));
  }
  // frames may be 0; above maxBlockSize the buffers, spares included, would be too small.
  if (frames < 0 || frames > mSettings.maxBlockSize) {
    throw HostError("process: " + std::to_string(frames) + " frames do not fit the maximum block size of " +
                    std::to_string(mSettings.maxBlockSize));
  }
  for (int32 channel = 0; channel < mSettings.channels; ++channel) {
    // The caller's arrays must each hold settings.channels pointers; they are rebound for every
    // block, so their buffers may change between calls.
    mInputBuses.channelPointers[0][static_cast<std::size_t>(channel)] = inputs[channel];
    mOutputBuses.channelPointers[0][static_cast<std::size_t>(channel)] = outputs[channel];
  }
  // Input spares are zeroed each block, because the plug-in may have written into them during the
  // previous one.
  for (auto& spare : mSpareInputs) {
    std::fill(spare.begin(), spare.end(), 0.0);
  }
  for (std::size_t bus = 1; bus < mInputBuses.buses.size(); ++bus) {
    const int32 channels = mInputBuses.buses[bus].numChannels;
    // One bit per channel marks the extra input buses as silent: 2 channels give (1 << 2) - 1 = 3.
    // At 64 or more channels all bits are set, since shifting by 64 is undefined.
    mInputBuses.buses[bus].silenceFlags = channels >= 64 ? ~uint64{0} : (uint64{1} << channels) - 1;
  }
  for (auto& bus : mOutputBuses.buses) {
    bus.silenceFlags = 0;
  }
  // The output changes are cleared before each block, so after process they hold only this block's
  // changes.
  mOutputChanges->clear();

  ProcessData data{};
  data.processMode = mSettings.processMode;
  data.symbolicSampleSize = mSettings.sampleSize;
  data.numSamples = frames;
  data.numInputs = static_cast<int32>(mInputBuses.buses.size());
  data.numOutputs = static_cast<int32>(mOutputBuses.buses.size());
  data.inputs = mInputBuses.buses.data();
  data.outputs = mOutputBuses.buses.data();
  data.inputParameterChanges = mInputChanges.get();
  data.outputParameterChanges = mOutputChanges.get();
  data.processContext = &mContext;

  const tresult result = mProcessor->process(data);
  // The queued input changes are cleared and the time advances before the result is checked, so a
  // failed block still uses up its changes and its frames. After two blocks of 512,
  // projectTimeSamples is 1024.
  mInputChanges->clear();
  mContext.projectTimeSamples += frames;
  mContext.continousTimeSamples += frames;
  checkResult(result, "IAudioProcessor::process");
}

}  // namespace tc::vst3::host
