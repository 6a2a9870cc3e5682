#pragma once
// IConnectionPoint and the messages it carries. Hosts connect a component to its controller
// through it; they query it even on a single-component effect, which has nothing to connect and
// may answer kNoInterface or accept and ignore the connection.

#include "platform/vst3/interfaces/funknown.h"

namespace tc::vst3 {

class IAttributeList : public FUnknown {
 public:
  static constexpr TuidBytes iid = makeTuid(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);

  using AttrID = const char*;

  virtual tresult TC_VST3_API setInt(AttrID id, int64 value) = 0;
  virtual tresult TC_VST3_API getInt(AttrID id, int64& value) = 0;
  virtual tresult TC_VST3_API setFloat(AttrID id, double value) = 0;
  virtual tresult TC_VST3_API getFloat(AttrID id, double& value) = 0;
  virtual tresult TC_VST3_API setString(AttrID id, const TChar* string) = 0;
  virtual tresult TC_VST3_API getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
  virtual tresult TC_VST3_API setBinary(AttrID id, const void* data, uint32 sizeInBytes) = 0;
  virtual tresult TC_VST3_API getBinary(AttrID id, const void*& data, uint32& sizeInBytes) = 0;
};

class IMessage : public FUnknown {
 public:
  static constexpr TuidBytes iid = makeTuid(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);

  virtual FIDString TC_VST3_API getMessageID() = 0;
  virtual void TC_VST3_API setMessageID(FIDString id) = 0;
  virtual IAttributeList* TC_VST3_API getAttributes() = 0;
};

class IConnectionPoint : public FUnknown {
 public:
  static constexpr TuidBytes iid = makeTuid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);

  virtual tresult TC_VST3_API connect(IConnectionPoint* other) = 0;
  virtual tresult TC_VST3_API disconnect(IConnectionPoint* other) = 0;
  virtual tresult TC_VST3_API notify(IMessage* message) = 0;
};

}  // namespace tc::vst3
