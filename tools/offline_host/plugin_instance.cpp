#include "tools/offline_host/plugin_instance.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tc::vst3::host {
namespace {

SpeakerArrangement arrangementFor(int32 channels) {
    return channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
}

int32 channelCount(SpeakerArrangement arrangement) {
    return static_cast<int32>(std::popcount(arrangement));
}

const char* sampleSizeName(int32 sampleSize) {
    return sampleSize == kSample64 ? "64-bit" : "32-bit";
}

}  // namespace

PluginInstance::PluginInstance(std::shared_ptr<Module> module, const TuidBytes& cid)
    : module_(std::move(module)),
      handler_(Ref<ComponentHandler>::adopt(new ComponentHandler())),
      inputChanges_(Ref<ParameterChanges>::adopt(new ParameterChanges())),
      outputChanges_(Ref<ParameterChanges>::adopt(new ParameterChanges())) {
    try {
        component_ = module_->createInstance<IComponent>(cid);
        // A plug-in that fails initialize is released without terminate.
        checkResult(component_->initialize(&module_->hostContext()), "IComponent::initialize");
        componentInitialized_ = true;

        processor_ = Query<IAudioProcessor>(component_.get());
        if (!processor_) {
            throw HostError("the component does not offer IAudioProcessor");
        }

        controller_ = Query<IEditController>(component_.get());
        singleComponent_ = static_cast<bool>(controller_);
        if (!singleComponent_) {
            TUID controllerCid{};
            const tresult result = component_->getControllerClassId(controllerCid);
            if (result != kResultOk) {
                throw HostError("the component is no IEditController and names no controller "
                                "class: getControllerClassId returned " +
                                resultName(result));
            }
            TuidBytes controllerId{};
            std::copy(std::begin(controllerCid), std::end(controllerCid), controllerId.begin());
            controller_ = module_->createInstance<IEditController>(controllerId);
            checkResult(controller_->initialize(&module_->hostContext()),
                        "IEditController::initialize");
            controllerInitialized_ = true;
            controllerFollowsComponent();
        }
        presets_ = Query<IPresetAccess>(component_.get());
        checkResult(controller_->setComponentHandler(handler_.get()),
                    "IEditController::setComponentHandler");
    } catch (...) {
        terminate();
        throw;
    }
}

PluginInstance::~PluginInstance() { terminate(); }

void PluginInstance::terminate() noexcept {
    if (processing_) {
        processor_->setProcessing(false);
        processing_ = false;
    }
    if (active_) {
        component_->setActive(false);
        active_ = false;
    }
    if (controller_) {
        controller_->setComponentHandler(nullptr);
    }
    if (controllerInitialized_) {
        controller_->terminate();
        controllerInitialized_ = false;
    }
    if (componentInitialized_) {
        component_->terminate();
        componentInitialized_ = false;
    }
    presets_.reset();
    controller_.reset();
    processor_.reset();
    component_.reset();
}

// ---- parameters

std::vector<ParameterDescription> PluginInstance::parameters() const {
    std::vector<ParameterDescription> list;
    const int32 count = controller_->getParameterCount();
    for (int32 index = 0; index < count; ++index) {
        ParameterInfo info{};
        checkResult(controller_->getParameterInfo(index, info),
                    "IEditController::getParameterInfo(" + std::to_string(index) + ")");
        list.push_back({info.id, toUtf8(info.title, 128), toUtf8(info.shortTitle, 128),
                        toUtf8(info.units, 128), info.stepCount, info.defaultNormalizedValue,
                        info.flags});
    }
    return list;
}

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
            std::string message = "\"" + std::string(title) + "\" names " +
                                  std::to_string(found.size()) + " parameters:";
            for (const auto* parameter : found) {
                message += "\n  id " + std::to_string(parameter->id) + " \"" + parameter->title +
                           "\"" +
                           ((parameter->flags & ParameterInfo::kIsBypass) != 0 ? " (the host's bypass)"
                                                                               : "");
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

ParamValue PluginInstance::normalizedValue(ParamID id) const {
    return controller_->getParamNormalized(id);
}

ParamValue PluginInstance::plainToNormalized(ParamID id, ParamValue plain) const {
    return controller_->plainParamToNormalized(id, plain);
}

ParamValue PluginInstance::normalizedToPlain(ParamID id, ParamValue normalized) const {
    return controller_->normalizedParamToPlain(id, normalized);
}

std::string PluginInstance::valueText(ParamID id, ParamValue normalized) const {
    String128 text{};
    checkResult(controller_->getParamStringByValue(id, normalized, text),
                "IEditController::getParamStringByValue");
    return toUtf8(text, 128);
}

ParamValue PluginInstance::valueFromText(ParamID id, std::string_view text) const {
    std::u16string wide = toUtf16(text);
    ParamValue normalized = 0.0;
    checkResult(controller_->getParamValueByString(id, wide.data(), normalized),
                "IEditController::getParamValueByString(\"" + std::string(text) + "\")");
    return normalized;
}

void PluginInstance::setParameter(ParamID id, ParamValue normalized) {
    checkResult(controller_->setParamNormalized(id, normalized),
                "IEditController::setParamNormalized(" + std::to_string(id) + ")");
    inputChanges_->add(id, 0, normalized);
}

void PluginInstance::queueAutomation(ParamID id, int32 sampleOffset, ParamValue normalized) {
    inputChanges_->add(id, sampleOffset, normalized);
}

// ---- state

std::vector<uint8> PluginInstance::saveState() const {
    auto stream = Ref<MemoryStream>::adopt(new MemoryStream());
    checkResult(component_->getState(stream.get()), "IComponent::getState");
    return stream->bytes();
}

void PluginInstance::restoreState(std::span<const uint8> bytes) {
    auto stream = Ref<MemoryStream>::adopt(new MemoryStream(bytes));
    checkResult(component_->setState(stream.get()), "IComponent::setState");
    // The controller reads the same bytes from their start.
    stream = Ref<MemoryStream>::adopt(new MemoryStream(bytes));
    checkResult(controller_->setComponentState(stream.get()), "IEditController::setComponentState");
}

void PluginInstance::controllerFollowsComponent() {
    if (singleComponent_) {
        return;
    }
    const auto state = saveState();
    auto stream = Ref<MemoryStream>::adopt(new MemoryStream(state));
    controller_->setComponentState(stream.get());
}

// ---- presets

IPresetAccess& PluginInstance::presetAccess() const {
    if (!presets_) {
        throw HostError("the module offers no presets (it answers no IPresetAccess)");
    }
    return *presets_;
}

std::vector<std::string> PluginInstance::factoryPresetNames() const {
    std::vector<std::string> names;
    if (!presets_) {
        return names;
    }
    const int32 count = presets_->getFactoryPresetCount();
    for (int32 index = 0; index < count; ++index) {
        String128 name{};
        checkResult(presets_->getFactoryPresetName(index, name),
                    "IPresetAccess::getFactoryPresetName(" + std::to_string(index) + ")");
        names.push_back(toUtf8(name, 128));
    }
    return names;
}

void PluginInstance::recallFactoryPreset(int32 index) {
    checkResult(presetAccess().recallFactoryPreset(index),
                "IPresetAccess::recallFactoryPreset(" + std::to_string(index) + ")");
    controllerFollowsComponent();
}

void PluginInstance::loadProgramFile(const std::filesystem::path& path) {
    const auto utf8 = path.u8string();
    const std::string text(utf8.begin(), utf8.end());
    checkResult(presetAccess().loadProgramFile(text.c_str()),
                "IPresetAccess::loadProgramFile(\"" + text + "\")");
    controllerFollowsComponent();
}

// ---- processing

void PluginInstance::startProcessing(const ProcessSettings& settings) {
    if (processing_ || active_) {
        throw HostError("startProcessing: the plug-in is already active");
    }
    if (settings.channels != 1 && settings.channels != 2) {
        throw HostError("only mono and stereo are supported, not " +
                        std::to_string(settings.channels) + " channels");
    }
    if (settings.maxBlockSize < 1) {
        throw HostError("the block size must be at least 1");
    }
    if (!(settings.sampleRate > 0.0) || !std::isfinite(settings.sampleRate)) {
        throw HostError("the sample rate must be positive");
    }
    settings_ = settings;

    const int32 inputCount = component_->getBusCount(kAudio, kInput);
    const int32 outputCount = component_->getBusCount(kAudio, kOutput);
    if (inputCount < 1 || outputCount < 1) {
        throw HostError("the plug-in has no main audio input and output (" +
                        std::to_string(inputCount) + " input buses, " +
                        std::to_string(outputCount) + " output buses)");
    }

    // The main buses get the file's arrangement; any other bus keeps the one it has.
    const SpeakerArrangement wanted = arrangementFor(settings.channels);
    std::vector<SpeakerArrangement> inputs(static_cast<std::size_t>(inputCount), wanted);
    std::vector<SpeakerArrangement> outputs(static_cast<std::size_t>(outputCount), wanted);
    for (int32 bus = 1; bus < inputCount; ++bus) {
        processor_->getBusArrangement(kInput, bus, inputs[static_cast<std::size_t>(bus)]);
    }
    for (int32 bus = 1; bus < outputCount; ++bus) {
        processor_->getBusArrangement(kOutput, bus, outputs[static_cast<std::size_t>(bus)]);
    }
    if (processor_->setBusArrangements(inputs.data(), inputCount, outputs.data(), outputCount) !=
        kResultTrue) {
        // Refused: the plug-in keeps arrangements of its own; they must still fit the file.
        SpeakerArrangement mainIn = 0;
        SpeakerArrangement mainOut = 0;
        processor_->getBusArrangement(kInput, 0, mainIn);
        processor_->getBusArrangement(kOutput, 0, mainOut);
        if (channelCount(mainIn) != settings.channels ||
            channelCount(mainOut) != settings.channels) {
            throw HostError("the plug-in does not accept " +
                            std::string(settings.channels == 1 ? "mono" : "stereo") +
                            " (it keeps " + std::to_string(channelCount(mainIn)) + " in, " +
                            std::to_string(channelCount(mainOut)) + " out)");
        }
    }

    if (processor_->canProcessSampleSize(settings.sampleSize) != kResultTrue) {
        throw HostError(std::string("the plug-in cannot process ") +
                        sampleSizeName(settings.sampleSize) + " samples");
    }
    ProcessSetup setup{settings.processMode, settings.sampleSize, settings.maxBlockSize,
                       settings.sampleRate};
    checkResult(processor_->setupProcessing(setup), "IAudioProcessor::setupProcessing");

    checkResult(component_->activateBus(kAudio, kInput, 0, true),
                "IComponent::activateBus(audio input 0)");
    checkResult(component_->activateBus(kAudio, kOutput, 0, true),
                "IComponent::activateBus(audio output 0)");
    prepareBuses();

    checkResult(component_->setActive(true), "IComponent::setActive(true)");
    active_ = true;
    // setProcessing is optional for a plug-in: kNotImplemented is no failure.
    const tresult result = processor_->setProcessing(true);
    if (result != kResultOk && result != kNotImplemented) {
        checkResult(result, "IAudioProcessor::setProcessing(true)");
    }
    processing_ = true;

    context_ = {};
    context_.state = ProcessContext::kPlaying | ProcessContext::kContTimeValid |
                     ProcessContext::kTempoValid | ProcessContext::kTimeSigValid;
    context_.sampleRate = settings.sampleRate;
    context_.tempo = 120.0;
    context_.timeSigNumerator = 4;
    context_.timeSigDenominator = 4;
}

void PluginInstance::prepareBuses() {
    auto prepare = [this](BusDirection direction, BusBuffers& buffers,
                          std::vector<std::vector<double>>& spares) {
        const int32 count = component_->getBusCount(kAudio, direction);
        buffers.buses.assign(static_cast<std::size_t>(count), AudioBusBuffers{});
        buffers.channelPointers.assign(static_cast<std::size_t>(count), {});
        spares.clear();
        for (int32 bus = 0; bus < count; ++bus) {
            SpeakerArrangement arrangement = 0;
            processor_->getBusArrangement(direction, bus, arrangement);
            const int32 channels = bus == 0 ? settings_.channels : channelCount(arrangement);
            auto& pointers = buffers.channelPointers[static_cast<std::size_t>(bus)];
            pointers.assign(static_cast<std::size_t>(channels), nullptr);
            if (bus > 0) {
                for (auto& pointer : pointers) {
                    spares.emplace_back(static_cast<std::size_t>(settings_.maxBlockSize), 0.0);
                    pointer = spares.back().data();
                }
            }
            auto& busBuffers = buffers.buses[static_cast<std::size_t>(bus)];
            busBuffers.numChannels = channels;
            busBuffers.silenceFlags = 0;
            busBuffers.channelBuffers64 = reinterpret_cast<Sample64**>(pointers.data());
        }
    };
    prepare(kInput, inputBuses_, spareInputs_);
    prepare(kOutput, outputBuses_, spareOutputs_);
}

void PluginInstance::stopProcessing() {
    if (processing_) {
        processor_->setProcessing(false);
        processing_ = false;
    }
    if (active_) {
        component_->setActive(false);
        active_ = false;
    }
}

void PluginInstance::process(float* const* inputs, float* const* outputs, int32 frames) {
    processBlock(inputs, outputs, frames, kSample32);
}

void PluginInstance::process(double* const* inputs, double* const* outputs, int32 frames) {
    processBlock(inputs, outputs, frames, kSample64);
}

template <typename Sample>
void PluginInstance::processBlock(Sample* const* inputs, Sample* const* outputs, int32 frames,
                                  int32 sampleSize) {
    if (!processing_) {
        throw HostError("process: startProcessing has not been called");
    }
    if (sampleSize != settings_.sampleSize) {
        throw HostError(std::string("process: the setup is for ") +
                        sampleSizeName(settings_.sampleSize) + " samples, not " +
                        sampleSizeName(sampleSize));
    }
    if (frames < 0 || frames > settings_.maxBlockSize) {
        throw HostError("process: " + std::to_string(frames) +
                        " frames do not fit the maximum block size of " +
                        std::to_string(settings_.maxBlockSize));
    }
    for (int32 channel = 0; channel < settings_.channels; ++channel) {
        inputBuses_.channelPointers[0][static_cast<std::size_t>(channel)] = inputs[channel];
        outputBuses_.channelPointers[0][static_cast<std::size_t>(channel)] = outputs[channel];
    }
    for (auto& spare : spareInputs_) {
        std::fill(spare.begin(), spare.end(), 0.0);
    }
    for (std::size_t bus = 1; bus < inputBuses_.buses.size(); ++bus) {
        const int32 channels = inputBuses_.buses[bus].numChannels;
        inputBuses_.buses[bus].silenceFlags =
            channels >= 64 ? ~uint64{0} : (uint64{1} << channels) - 1;
    }
    for (auto& bus : outputBuses_.buses) {
        bus.silenceFlags = 0;
    }
    outputChanges_->clear();

    ProcessData data{};
    data.processMode = settings_.processMode;
    data.symbolicSampleSize = settings_.sampleSize;
    data.numSamples = frames;
    data.numInputs = static_cast<int32>(inputBuses_.buses.size());
    data.numOutputs = static_cast<int32>(outputBuses_.buses.size());
    data.inputs = inputBuses_.buses.data();
    data.outputs = outputBuses_.buses.data();
    data.inputParameterChanges = inputChanges_.get();
    data.outputParameterChanges = outputChanges_.get();
    data.processContext = &context_;

    const tresult result = processor_->process(data);
    inputChanges_->clear();
    context_.projectTimeSamples += frames;
    context_.continousTimeSamples += frames;
    checkResult(result, "IAudioProcessor::process");
}

}  // namespace tc::vst3::host
