#include "plugin/create_instance.h"

#include <memory>
#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "plugin/tavrik_corvel.h"

namespace {

#if defined(_WIN32)
// Windows: a critical section, which a thread that holds it may enter again.
class CreationMutex {
 public:
  CreationMutex() { InitializeCriticalSection(&mSection); }
  ~CreationMutex() { DeleteCriticalSection(&mSection); }
  CreationMutex(const CreationMutex&) = delete;
  CreationMutex& operator=(const CreationMutex&) = delete;
  void lock() { EnterCriticalSection(&mSection); }
  void unlock() { LeaveCriticalSection(&mSection); }

 private:
  CRITICAL_SECTION mSection;
};
#else
using CreationMutex = std::recursive_mutex;
#endif

// Created on the first call (thread-safe initialisation of a local static) and destroyed at exit
// or module unload. Recursive, so a thread that already holds it may create again.
CreationMutex& TheCreationMutex() {
  static CreationMutex creationMutex;
  return creationMutex;
}

}  // namespace

void RunUnderCreationMutex(const std::function<void()>& action) {
  std::lock_guard<CreationMutex> lock(TheCreationMutex());
  action();
}

TavrikCorvel* CreatePluginInstance(const tc::fw::InstanceInfo& info) {
  std::lock_guard<CreationMutex> lock(TheCreationMutex());
  auto plugin = std::make_unique<TavrikCorvel>(info);
  // The timer starts only once the object is fully built.
  plugin->StartTimer();
  return plugin.release();
}
