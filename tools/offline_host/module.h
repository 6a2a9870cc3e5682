#pragma once
// Module: one VST3 module loaded into this process. Loading resolves the bundle to its binary for
// this platform and opens it: on Linux X.vst3/Contents/x86_64-linux/X.so with dlopen, then
// ModuleEntry with the handle; on Windows X.vst3/Contents/x86_64-win/X.vst3 with LoadLibraryExW,
// then InitDll when the module exports it. It takes the factory from GetPluginFactory; when the
// host's context is asked for, the factory receives it through IPluginFactory3::setHostContext.
// Destruction releases the factory, calls ModuleExit (Windows: ExitDll) and closes the library.
// Every failure throws HostError with the path in it.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/vst3/com.h"
#include "platform/vst3/interfaces/plugin_factory.h"
#include "tools/offline_host/host_error.h"
#include "tools/offline_host/host_objects.h"

namespace tc::vst3::host {

struct FactoryInfo {
  std::string vendor;
  std::string url;
  std::string email;
  int32 flags = 0;
};

// One class as the factory describes it: PClassInfo2 when the factory offers IPluginFactory2,
// otherwise PClassInfo with the remaining fields empty.
struct ClassInfo {
  TuidBytes cid{};
  int32 cardinality = 0;
  std::string category;
  std::string name;
  bool hasInfo2 = false;
  uint32 classFlags = 0;
  std::string subCategories;
  std::string vendor;
  std::string version;
  std::string sdkVersion;
};

class Module {
 public:
  // Accepts the bundle folder or the shared library itself. hostName is what the host context
  // answers to IHostApplication::getName.
  static std::shared_ptr<Module> load(const std::filesystem::path& bundleOrBinary,
                                      const std::string& hostName = "tc-offline-host");

  // The binary inside a bundle folder, or the path itself when it is a file.
  static std::filesystem::path binaryPath(const std::filesystem::path& bundleOrBinary);

  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const std::filesystem::path& path() const { return mBinary; }
  IPluginFactory& factory() const { return *mFactory; }
  HostApplication& hostContext() const { return *mHostContext; }
  // An exported symbol of the module, or nullptr.
  void* symbol(const char* name) const;

  FactoryInfo factoryInfo() const;
  std::vector<ClassInfo> classes() const;
  // The first class of the category "Audio Module Class"; throws when there is none.
  ClassInfo firstAudioEffectClass() const;

  // Creates an instance of class cid and asks it for Interface; throws when the factory fails.
  template <typename Interface>
  Ref<Interface> createInstance(const TuidBytes& cid) const {
    void* object = nullptr;
    const tresult result = mFactory->createInstance(cid.data(), Interface::iid.data(), &object);
    if (result != kResultOk || object == nullptr) {
      throw HostError("the factory of " + mBinary.string() + " cannot create class " + tuidHex(cid.data()) + ": " +
                      resultName(result));
    }
    return Ref<Interface>::adopt(static_cast<Interface*>(object));
  }

 private:
  Module() = default;
  // This platform's binary inside a bundle folder, and the platform's name for messages.
  static std::filesystem::path binaryInBundle(const std::filesystem::path& bundle);
  static const char* platformName();
  // After the module's entry: the factory from GetPluginFactory (throws when there is none) and
  // the host context offered to it.
  void takeFactory(GetFactoryProc getFactory, const std::string& hostName);
  // dlclose or FreeLibrary, once the factory is released and the exit hook called.
  void closeLibrary();

  std::filesystem::path mBinary;
  void* mHandle = nullptr;
  ModuleExitProc mExit = nullptr;
  Ref<IPluginFactory> mFactory;
  Ref<HostApplication> mHostContext;
};

}  // namespace tc::vst3::host
