#pragma once
// PluginInstance: one effect created from a loaded module and driven the way a host drives it.
//
// Construction creates the class as IComponent, initialises it with the module's host context and
// finds its edit controller: the component itself when it answers IEditController (a
// single-component effect), otherwise a separate instance of the class getControllerClassId names,
// initialised too and given the component's state. The controller receives a ComponentHandler that
// records its calls.
//
// startProcessing then runs the documented setup sequence: setBusArrangements (the main buses get
// the requested mono or stereo arrangement, other buses keep theirs), canProcessSampleSize,
// setupProcessing, activateBus for the main input and output, setActive(true),
// setProcessing(true). Each process call passes buffers for every audio bus (silence on the
// others), a ProcessContext, and the parameter changes queued since the last call at offset 0.
// The destructor unwinds whatever was reached: setProcessing(false), setActive(false), terminate
// and release, component last.
//
// Presets: a module of this project offers IPresetAccess (its own extension, see
// platform/vst3/interfaces/preset_access.h); through it the instance lists and recalls the
// plug-in's factory presets and loads program files. Other modules offer no presets.
//
// Every refusal throws HostError naming the call and its result. Single-threaded: all calls,
// process included, come from the thread that owns the instance.

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vst3/com.h"
#include "platform/vst3/interfaces/audio_processor.h"
#include "platform/vst3/interfaces/component.h"
#include "platform/vst3/interfaces/edit_controller.h"
#include "platform/vst3/interfaces/preset_access.h"
#include "tools/offline_host/host_objects.h"
#include "tools/offline_host/module.h"

namespace tc::vst3::host {

struct ParameterDescription {
  ParamID id = 0;
  std::string title;
  std::string shortTitle;
  std::string units;
  int32 stepCount = 0;
  ParamValue defaultNormalized = 0.0;
  int32 flags = 0;
};

struct ProcessSettings {
  SampleRate sampleRate = 48000.0;
  int32 maxBlockSize = 512;
  int32 sampleSize = kSample32;  // SymbolicSampleSizes
  int32 channels = 2;            // 1 (mono) or 2 (stereo), on the main input and output
  int32 processMode = kOffline;  // ProcessModes
};

class PluginInstance {
 public:
  // Creates class cid of the module (see Module::firstAudioEffectClass).
  PluginInstance(std::shared_ptr<Module> module, const TuidBytes& cid);
  ~PluginInstance();
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;

  IComponent& component() const { return *mComponent; }
  // The class it was created as.
  const TuidBytes& classId() const { return mClassId; }
  IAudioProcessor& processor() const { return *mProcessor; }
  IEditController& controller() const { return *mController; }
  bool isSingleComponent() const { return mSingleComponent; }
  ComponentHandler& componentHandler() const { return *mHandler; }

  // ---- parameters (edit controller)
  std::vector<ParameterDescription> parameters() const;
  // The parameter whose title (or, failing that, short title) is exactly title. Throws
  // HostError listing the titles there are, or naming both when two parameters have the title.
  ParameterDescription findParameter(std::string_view title) const;
  // The controller's current normalised value (getParamNormalized).
  ParamValue normalizedValue(ParamID id) const;
  ParamValue plainToNormalized(ParamID id, ParamValue plain) const;
  ParamValue normalizedToPlain(ParamID id, ParamValue normalized) const;
  // The controller's text for a normalised value (getParamStringByValue).
  std::string valueText(ParamID id, ParamValue normalized) const;
  // The normalised value for a text (getParamValueByString); throws when the controller cannot
  // read it.
  ParamValue valueFromText(ParamID id, std::string_view text) const;
  // Sets the controller's value and queues the change for the processor's next block, where it
  // arrives through IParameterChanges at sample offset 0.
  void setParameter(ParamID id, ParamValue normalized);
  // Queues one automation point for the processor's next block, as a host plays back recorded
  // automation: the controller is not told. Points of one parameter must come in offset order.
  void queueAutomation(ParamID id, int32 sampleOffset, ParamValue normalized);
  // An edit on the controller alone (setParamNormalized), as a host's own control or a script on
  // the main thread makes between blocks: nothing is queued for the processor.
  void editParameter(ParamID id, ParamValue normalized);

  // ---- state (component; the controller follows through setComponentState)
  std::vector<uint8> saveState() const;
  void restoreState(std::span<const uint8> bytes);

  // ---- presets (IPresetAccess; before startProcessing)
  bool offersPresets() const { return static_cast<bool>(mPresets); }
  // The factory presets' names in slot order; empty when the module offers none.
  std::vector<std::string> factoryPresetNames() const;
  // Recalls factory preset `index` (of factoryPresetNames). Throws HostError.
  void recallFactoryPreset(int32 index);
  // Loads a program file (".fxp") through the plug-in. Throws HostError when the plug-in
  // refuses it.
  void loadProgramFile(const std::filesystem::path& path);

  // ---- processing
  void startProcessing(const ProcessSettings& settings);
  void stopProcessing() noexcept;
  bool isProcessing() const { return mProcessing; }
  const ProcessSettings& settings() const { return mSettings; }
  uint32 latencySamples() const { return mProcessor->getLatencySamples(); }
  uint32 tailSamples() const { return mProcessor->getTailSamples(); }

  // One block on the main buses, settings().channels pointers each, frames at most
  // maxBlockSize. The sample type must match settings().sampleSize. Inputs and outputs may be
  // the same buffers.
  void process(float* const* inputs, float* const* outputs, int32 frames);
  void process(double* const* inputs, double* const* outputs, int32 frames);
  // What the processor reported through outputParameterChanges in the last block.
  IParameterChanges& outputParameterChanges() const { return *mOutputChanges; }

 private:
  template <typename Sample>
  void processBlock(Sample* const* inputs, Sample* const* outputs, int32 frames, int32 size);
  void prepareBuses();
  void terminate() noexcept;
  IPresetAccess& presetAccess() const;
  void controllerFollowsComponent();

  std::shared_ptr<Module> mModule;
  TuidBytes mClassId{};
  Ref<IComponent> mComponent;
  Ref<IAudioProcessor> mProcessor;
  Ref<IEditController> mController;
  Ref<IPresetAccess> mPresets;
  Ref<ComponentHandler> mHandler;
  Ref<ParameterChanges> mInputChanges;
  Ref<ParameterChanges> mOutputChanges;
  bool mSingleComponent = false;
  bool mComponentInitialized = false;
  bool mControllerInitialized = false;

  ProcessSettings mSettings;
  bool mActive = false;
  bool mProcessing = false;

  // One AudioBusBuffers per bus and direction, as ProcessData wants them. Buses other than the
  // main ones read and write silent scratch channels.
  struct BusBuffers {
    std::vector<AudioBusBuffers> buses;
    std::vector<std::vector<void*>> channelPointers;  // per bus
  };
  BusBuffers mInputBuses;
  BusBuffers mOutputBuses;
  // Spare channels, maxBlockSize doubles each (room for either sample size); the input ones are
  // cleared before every block.
  std::vector<std::vector<double>> mSpareInputs;
  std::vector<std::vector<double>> mSpareOutputs;
  ProcessContext mContext{};
};

}  // namespace tc::vst3::host
