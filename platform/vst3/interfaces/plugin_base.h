#pragma once
// IPluginBase: initialise and terminate a created class instance. The component and the edit
// controller both derive from it.

#include "platform/vst3/interfaces/funknown.h"

namespace tc::vst3 {

class IPluginBase : public FUnknown {
 public:
  static constexpr TuidBytes iid = makeTuid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

  // context is the host's object; it offers IHostApplication (and on Linux IRunLoop).
  // Anything but kResultOk makes the host release the instance without calling terminate().
  virtual tresult TC_VST3_API initialize(FUnknown* context) = 0;
  virtual tresult TC_VST3_API terminate() = 0;
};

}  // namespace tc::vst3
