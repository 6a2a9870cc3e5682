#pragma once
// FUnknown: the root of every VST3 interface, laid out like COM's IUnknown (three vtable slots:
// queryInterface, addRef, release). An interface pointer is a pointer to an object whose first
// member is a pointer to the vtable; a host may equally be written in C.

#include "platform/vst3/interfaces/base_types.h"

namespace tc::vst3 {

class FUnknown {
 public:
  static constexpr TuidBytes iid = makeTuid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

  // Stores an addRef'ed pointer to the requested interface in *obj and returns kResultOk, or
  // stores nullptr and returns kNoInterface.
  virtual tresult TC_VST3_API queryInterface(const TUID queriedIid, void** obj) = 0;
  virtual uint32 TC_VST3_API addRef() = 0;
  virtual uint32 TC_VST3_API release() = 0;

 protected:
  // Not virtual: a virtual destructor would add vtable slots the ABI does not have. Objects end
  // through release(), never through delete on an interface pointer.
  ~FUnknown() = default;
};

}  // namespace tc::vst3
