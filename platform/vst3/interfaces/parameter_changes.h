#pragma once
// Sample-accurate parameter changes that arrive with (and leave through) each process() call: one
// queue of (sample offset, normalised value) points per changed parameter.

#include "platform/vst3/interfaces/funknown.h"

namespace tc::vst3 {

using ParamID = uint32;
using ParamValue = double;  // normalised, 0 to 1

class IParamValueQueue : public FUnknown {
 public:
  static constexpr TuidBytes iid = makeTuid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

  virtual ParamID TC_VST3_API getParameterId() = 0;
  virtual int32 TC_VST3_API getPointCount() = 0;
  virtual tresult TC_VST3_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
  virtual tresult TC_VST3_API addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;
};

class IParameterChanges : public FUnknown {
 public:
  static constexpr TuidBytes iid = makeTuid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

  virtual int32 TC_VST3_API getParameterCount() = 0;
  virtual IParamValueQueue* TC_VST3_API getParameterData(int32 index) = 0;
  virtual IParamValueQueue* TC_VST3_API addParameterData(const ParamID& id, int32& index) = 0;
};

}  // namespace tc::vst3
