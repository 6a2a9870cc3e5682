#include "plugin/create_instance.h"

#include <memory>
#include <mutex>

#include "plugin/tavrik_corvel.h"

TavrikCorvel* CreatePluginInstance(const tc::fw::InstanceInfo& info) {
  // Created on the first call (thread-safe initialisation of a local static) and destroyed at
  // exit or module unload. Recursive, so a thread that already holds it may create again.
  static std::recursive_mutex creationMutex;
  std::lock_guard<std::recursive_mutex> lock(creationMutex);
  auto plugin = std::make_unique<TavrikCorvel>(info);
  // The timer starts only once the object is fully built.
  plugin->StartTimer();
  return plugin.release();
}
