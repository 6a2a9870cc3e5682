#pragma once
// Linux has no process-wide GUI event loop, so the host lends its own: IRunLoop, found on the
// IPlugFrame given to the view and on the host context of IPluginFactory3::setHostContext. The
// plug-in registers handlers for file descriptors (called when the descriptor is readable) and
// timers (called repeatedly until unregistered), all on the host's main thread.

#include "platform/vst3/interfaces/funknown.h"

namespace tc::vst3::Linux {

using FileDescriptor = int;
using TimerInterval = uint64;  // milliseconds

class IEventHandler : public FUnknown {
 public:
  static constexpr TuidBytes iid = makeTuid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);

  virtual void TC_VST3_API onFDIsSet(FileDescriptor fd) = 0;
};

class ITimerHandler : public FUnknown {
 public:
  static constexpr TuidBytes iid = makeTuid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);

  virtual void TC_VST3_API onTimer() = 0;
};

class IRunLoop : public FUnknown {
 public:
  static constexpr TuidBytes iid = makeTuid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);

  virtual tresult TC_VST3_API registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
  virtual tresult TC_VST3_API unregisterEventHandler(IEventHandler* handler) = 0;
  virtual tresult TC_VST3_API registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
  virtual tresult TC_VST3_API unregisterTimer(ITimerHandler* handler) = 0;
};

}  // namespace tc::vst3::Linux
