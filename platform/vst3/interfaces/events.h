#pragma once
// IEventList: note and data events a host may pass with process(). This effect declares no event
// buses and never reads them; the interface is declared so ProcessData can name it. Event itself
// stays opaque here (48 bytes, 8-aligned on 64-bit targets).

#include "platform/vst3/interfaces/funknown.h"

namespace tc::vst3 {

struct Event;

class IEventList : public FUnknown {
 public:
  static constexpr TuidBytes iid = makeTuid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);

  virtual int32 TC_VST3_API getEventCount() = 0;
  virtual tresult TC_VST3_API getEvent(int32 index, Event& e) = 0;
  virtual tresult TC_VST3_API addEvent(Event& e) = 0;
};

}  // namespace tc::vst3
