// Module loading on Windows: the bundle's binary is X.vst3/Contents/x86_64-win/X.vst3 (a DLL with
// the bundle's extension), opened with LoadLibraryW. InitDll is called after loading and ExitDll
// before FreeLibrary, each when the module exports it; GetPluginFactory is required.
#include "tools/offline_host/module.h"

#include <windows.h>

#include <string>

namespace tc::vst3::host {
namespace {

// The folder of a bundle that holds the binary for this platform.
constexpr const char* kWindowsBinaryFolder = "Contents/x86_64-win";

std::string lastErrorText() {
  const DWORD code = GetLastError();
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = "Windows error " + std::to_string(code);
  if (length > 0 && text != nullptr) {
    std::u16string wide(reinterpret_cast<const char16_t*>(text), length);
    while (!wide.empty() && (wide.back() == u'\n' || wide.back() == u'\r' || wide.back() == u' ')) {
      wide.pop_back();
    }
    message += " (" + toUtf8(wide.c_str(), wide.size()) + ")";
  }
  if (text != nullptr) {
    LocalFree(text);
  }
  return message;
}

}  // namespace

std::filesystem::path Module::binaryInBundle(const std::filesystem::path& bundle) {
  // X.vst3 holds Contents/x86_64-win/X.vst3 (the name kept as the system gave it).
  return bundle / kWindowsBinaryFolder / bundle.filename();
}

const char* Module::platformName() { return "Windows"; }

std::shared_ptr<Module> Module::load(const std::filesystem::path& bundleOrBinary, const std::string& hostName) {
  std::shared_ptr<Module> module(new Module());
  module->mBinary = binaryPath(bundleOrBinary);
  const std::string where = module->mBinary.string();

  // The module's own folder is searched for the DLLs it depends on.
  HMODULE library = LoadLibraryExW(module->mBinary.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) {
    throw HostError("cannot load " + where + ": " + lastErrorText());
  }
  module->mHandle = library;

  auto* getFactory = reinterpret_cast<GetFactoryProc>(module->symbol(kGetPluginFactoryName));
  if (getFactory == nullptr) {
    throw HostError(where + " is not a VST3 module: it does not export " + kGetPluginFactoryName);
  }
  if (auto* init = reinterpret_cast<InitDllProc>(module->symbol(kInitDllName))) {
    if (!init()) {
      throw HostError(std::string(kInitDllName) + " of " + where + " failed");
    }
  }
  // From here on the destructor owes the module its ExitDll (when it has one).
  module->mExit = reinterpret_cast<ExitDllProc>(module->symbol(kExitDllName));

  module->takeFactory(getFactory, hostName);
  return module;
}

void Module::closeLibrary() {
  if (mHandle != nullptr) {
    FreeLibrary(static_cast<HMODULE>(mHandle));
  }
}

void* Module::symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(mHandle), name));
}

}  // namespace tc::vst3::host
