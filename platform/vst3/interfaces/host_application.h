#pragma once
// IHostApplication: found on the context passed to IPluginBase::initialize and
// IPluginFactory3::setHostContext. Gives the host's name and creates host-side objects (IMessage,
// IAttributeList) by class ID = interface ID.

#include "platform/vst3/interfaces/funknown.h"

namespace tc::vst3 {

class IHostApplication : public FUnknown {
 public:
  static constexpr TuidBytes iid = makeTuid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

  virtual tresult TC_VST3_API getName(String128 name) = 0;
  virtual tresult TC_VST3_API createInstance(TUID cid, TUID queriedIid, void** obj) = 0;
};

}  // namespace tc::vst3
