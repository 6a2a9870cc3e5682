/*
 * Linux side of Module: the bundle is resolved to its .so, opened with dlopen, checked for all
 * three VST3 exports, entered through ModuleEntry, and then handed to takeFactory. closeLibrary
 * and symbol work on the handle that load stores.
 */
#include "tools/offline_host/module.h"

#include <dlfcn.h>

namespace tc::vst3::host {
namespace {

// The folder of a bundle that holds the binary for this platform.
constexpr const char* kLinuxBinaryFolder = "Contents/x86_64-linux";

}  // namespace

// For example, /p/Gain.vst3 gives /p/Gain.vst3/Contents/x86_64-linux/Gain.so, because stem() drops
// the .vst3 extension.
std::filesystem::path Module::binaryInBundle(const std::filesystem::path& bundle) {
  // X.vst3 holds Contents/x86_64-linux/X.so.
  return bundle / kLinuxBinaryFolder / (bundle.stem().string() + ".so");
}

const char* Module::platformName() { return "Linux"; }

std::shared_ptr<Module> Module::load(const std::filesystem::path& bundleOrBinary, const std::string& hostName) {
  std::shared_ptr<Module> module(new Module());
  module->mBinary = binaryPath(bundleOrBinary);
  const std::string where = module->mBinary.string();

  // Clears any earlier dlerror text, so the message read after a failed dlopen belongs to this
  // call.
  dlerror();
  // RTLD_NOW resolves every symbol now, so missing dependencies fail here rather than mid-render;
  // RTLD_LOCAL keeps the module's symbols out of later lookups.
  module->mHandle = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module->mHandle == nullptr) {
    const char* reason = dlerror();
    throw HostError("cannot load " + where + ": " + (reason ? reason : "unknown dlopen error"));
  }

  auto* entry = reinterpret_cast<ModuleEntryProc>(module->symbol(kModuleEntryName));
  auto* exit = reinterpret_cast<ModuleExitProc>(module->symbol(kModuleExitName));
  auto* getFactory = reinterpret_cast<GetFactoryProc>(module->symbol(kGetPluginFactoryName));
  for (const auto& [found, name] :
       {std::pair{entry != nullptr, kModuleEntryName}, std::pair{exit != nullptr, kModuleExitName},
        std::pair{getFactory != nullptr, kGetPluginFactoryName}}) {
    if (!found) {
      throw HostError(where + " is not a VST3 module: it does not export " + name);
    }
  }
  // When ModuleEntry fails, mExit is still null, so the destructor does not call ModuleExit.
  if (!entry(module->mHandle)) {
    throw HostError("ModuleEntry of " + where + " failed");
  }
  module->mExit = exit;  // from here on the destructor owes the module its ModuleExit

  module->takeFactory(getFactory, hostName);
  return module;
}

void Module::closeLibrary() {
  if (mHandle != nullptr) {
    dlclose(mHandle);
  }
}

void* Module::symbol(const char* name) const { return dlsym(mHandle, name); }

}  // namespace tc::vst3::host
