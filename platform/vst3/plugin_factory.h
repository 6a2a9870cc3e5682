#pragma once
// The module's class factory: one process-wide IPluginFactory3 that describes its maker and one
// audio effect class, built from a ModuleDescription that the module's entry file provides.
//
// AcquirePluginFactory creates the factory on its first call and adds one reference to the same
// factory on every later call; the factory deletes itself when the host releases the last one (a
// later call then makes a new one). The host context given through setHostContext is kept until
// then and offered to the instances through FactoryHostContext().

#include "platform/vst3/com.h"
#include "platform/vst3/interfaces/plugin_factory.h"

namespace tc::vst3 {

struct ModuleDescription {
  // Factory information.
  const char* vendor = "";
  const char* url = "";
  const char* email = "";
  int32 factoryFlags = PFactoryInfo::kUnicode;

  // The one class.
  TuidBytes classId{};
  int32 cardinality = PClassInfo::kManyInstances;
  const char* category = kVstAudioEffectClass;
  const char* name = "";
  uint32 classFlags = 0;
  const char* subCategories = "";
  const char* classVendor = "";  // empty: the factory's vendor applies
  const char* version = "";
  const char* sdkVersion = kVstVersionString;

  // Makes one instance with one reference held by the caller; may throw. The factory asks the
  // result for the interface the host wants and drops the creation reference.
  FUnknown* (*create)(void* context) = nullptr;
  void* createContext = nullptr;
};

// The factory for `description`, which must outlive it (a constant of the entry file). The
// caller owns the reference returned.
IPluginFactory* AcquirePluginFactory(const ModuleDescription& description);

// The host context the factory received through IPluginFactory3::setHostContext, or an empty Ref.
Ref<FUnknown> FactoryHostContext();

}  // namespace tc::vst3
