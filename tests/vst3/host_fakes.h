#pragma once
// Host objects the hosting library does not have, for the adapter tests: a host context that also
// lends a Linux run loop (as a host with an editor frame or a factory context does), and an
// attribute list carrying a channel name.

#include <cstring>
#include <string>
#include <vector>

#include "platform/vst3/com.h"
#include "platform/vst3/interfaces/all.h"
#include "tools/offline_host/host_error.h"

namespace tc::vst3::testing {

// IHostApplication and Linux::IRunLoop on one object. Timers do not run by themselves: fire()
// calls every registered handler once, as one turn of the host's loop would.
class RunLoopHost final : public ComObject<RunLoopHost, IHostApplication, Linux::IRunLoop> {
 public:
  tresult TC_VST3_API getName(String128 name) override {
    const char16_t text[] = u"RunLoopHost";
    std::memcpy(name, text, sizeof text);
    return kResultOk;
  }
  tresult TC_VST3_API createInstance(TUID, TUID, void** obj) override {
    *obj = nullptr;
    return kResultFalse;
  }

  tresult TC_VST3_API registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) override {
    return kNotImplemented;
  }
  tresult TC_VST3_API unregisterEventHandler(Linux::IEventHandler*) override { return kNotImplemented; }
  tresult TC_VST3_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override {
    if (handler == nullptr) {
      return kInvalidArgument;
    }
    handler->addRef();
    timers.push_back({handler, milliseconds});
    return kResultOk;
  }
  tresult TC_VST3_API unregisterTimer(Linux::ITimerHandler* handler) override {
    for (auto it = timers.begin(); it != timers.end(); ++it) {
      if (it->handler == handler) {
        it->handler->release();
        timers.erase(it);
        ++unregistered;
        return kResultOk;
      }
    }
    return kInvalidArgument;
  }

  void fire() {
    const auto current = timers;
    for (const Timer& timer : current) {
      timer.handler->onTimer();
    }
  }

  struct Timer {
    Linux::ITimerHandler* handler;
    Linux::TimerInterval milliseconds;
  };
  std::vector<Timer> timers;
  int unregistered = 0;

 private:
  friend ComObject;
  ~RunLoopHost() {
    for (const Timer& timer : timers) {
      timer.handler->release();
    }
  }
};

// An attribute list holding one string attribute.
class StringAttributes final : public ComObject<StringAttributes, IAttributeList> {
 public:
  StringAttributes(std::string key, std::u16string value) : mKey(std::move(key)), mValue(std::move(value)) {}

  tresult TC_VST3_API setInt(AttrID, int64) override { return kResultFalse; }
  tresult TC_VST3_API getInt(AttrID, int64&) override { return kResultFalse; }
  tresult TC_VST3_API setFloat(AttrID, double) override { return kResultFalse; }
  tresult TC_VST3_API getFloat(AttrID, double&) override { return kResultFalse; }
  tresult TC_VST3_API setString(AttrID, const TChar*) override { return kResultFalse; }
  tresult TC_VST3_API getString(AttrID id, TChar* string, uint32 sizeInBytes) override {
    if (id == nullptr || mKey != id || string == nullptr || sizeInBytes < sizeof(TChar)) {
      return kResultFalse;
    }
    const std::size_t units = std::min<std::size_t>(mValue.size(), sizeInBytes / sizeof(TChar) - 1);
    std::memcpy(string, mValue.data(), units * sizeof(TChar));
    string[units] = 0;
    return kResultOk;
  }
  tresult TC_VST3_API setBinary(AttrID, const void*, uint32) override { return kResultFalse; }
  tresult TC_VST3_API getBinary(AttrID, const void*&, uint32&) override { return kResultFalse; }

 private:
  friend ComObject;
  ~StringAttributes() = default;
  std::string mKey;
  std::u16string mValue;
};

}  // namespace tc::vst3::testing
