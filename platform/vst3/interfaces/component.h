#pragma once
// IComponent: the processing side of a plug-in as the host sees it before processing starts: its
// buses, activation and state.

#include "platform/vst3/interfaces/bstream.h"
#include "platform/vst3/interfaces/plugin_base.h"

namespace tc::vst3 {

using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;

enum MediaTypes : MediaType {
  kAudio = 0,
  kEvent = 1,
  kNumMediaTypes,
};

enum BusDirections : BusDirection {
  kInput = 0,
  kOutput = 1,
};

enum BusTypes : BusType {
  kMain = 0,
  kAux = 1,
};

enum IoModes : IoMode {
  kSimple = 0,
  kAdvanced = 1,
  kOfflineProcessing = 2,
};

struct BusInfo {
  enum BusFlags : uint32 {
    kDefaultActive = 1 << 0,
    kIsControlVoltage = 1 << 1,
  };

  MediaType mediaType;
  BusDirection direction;
  int32 channelCount;
  String128 name;
  BusType busType;
  uint32 flags;  // BusFlags
};

struct RoutingInfo {
  MediaType mediaType;
  int32 busIndex;
  int32 channel;
};

// Steinberg validator values for 64-bit targets (vststructsizecheck.h).
static_assert(sizeof(void*) != 8 || (sizeof(BusInfo) == 276 && alignof(BusInfo) == 4));
static_assert(sizeof(void*) != 8 || (sizeof(RoutingInfo) == 12 && alignof(RoutingInfo) == 4));

class IComponent : public IPluginBase {
 public:
  static constexpr TuidBytes iid = makeTuid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

  // A single-component effect (component and controller in one object) returns kNotImplemented;
  // the host then queries the component itself for IEditController.
  virtual tresult TC_VST3_API getControllerClassId(TUID classId) = 0;
  virtual tresult TC_VST3_API setIoMode(IoMode mode) = 0;
  virtual int32 TC_VST3_API getBusCount(MediaType type, BusDirection dir) = 0;
  virtual tresult TC_VST3_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
  virtual tresult TC_VST3_API getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
  virtual tresult TC_VST3_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
  virtual tresult TC_VST3_API setActive(TBool state) = 0;
  virtual tresult TC_VST3_API setState(IBStream* state) = 0;
  virtual tresult TC_VST3_API getState(IBStream* state) = 0;
};

}  // namespace tc::vst3
