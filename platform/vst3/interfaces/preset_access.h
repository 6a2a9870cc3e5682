#pragma once
// IPresetAccess: this project's own extension of the effect object, not part of VST3. It lets a
// host that knows it (our offline renderer) recall the plug-in's factory presets and load a
// program file (".fxp") through the plug-in's own preset code. Hosts that do not know the
// identifier never see it: the module still reports no program list and no program-change
// parameter.
//
// Threads: every method is for the host's main thread, outside process() (as setState).

#include "platform/vst3/interfaces/funknown.h"

namespace tc::vst3 {

class IPresetAccess : public FUnknown {
 public:
  static constexpr TuidBytes iid = makeTuid(0xAEC9443F, 0xCED84466, 0xA8467F56, 0x88989A5A);

  // Number of factory preset slots.
  virtual int32 TC_VST3_API getFactoryPresetCount() = 0;
  // The slot's name; kInvalidArgument for a bad index.
  virtual tresult TC_VST3_API getFactoryPresetName(int32 index, String128 name) = 0;
  // Recalls the slot as the plug-in's editor does; afterwards every parameter may have changed
  // (the host is told with restartComponent(kParamValuesChanged)). kInvalidArgument for a bad
  // index, kResultFalse when the plug-in could not read the slot.
  virtual tresult TC_VST3_API recallFactoryPreset(int32 index) = 0;
  // Loads the program file at `pathUtf8` as the editor's user preset load does. kResultFalse,
  // with nothing changed, when it is no readable program file of this plug-in.
  virtual tresult TC_VST3_API loadProgramFile(const char* pathUtf8) = 0;

 protected:
  ~IPresetAccess() = default;
};

}  // namespace tc::vst3
