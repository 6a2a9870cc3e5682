#include "platform/webview/win/webview2_runtime.h"

#include "platform/framework/win/utf16.h"

namespace tc::webview2 {
namespace {

std::string Narrow(const std::wstring& text) {
  return fw::win::Utf8FromWide(text).value_or("(a name that is not valid UTF-16)");
}

// A string value of `key` under `root` in the registry view `view` (KEY_WOW64_32KEY or
// KEY_WOW64_64KEY); "" when absent or not a string.
std::wstring ReadRegistryString(HKEY root, const wchar_t* key, const wchar_t* value, REGSAM view) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) return {};
  std::wstring text;
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(opened, value, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && bytes > 0 && bytes < 64 * 1024) {
    text.resize(bytes / sizeof(wchar_t) + 1);
    DWORD read = bytes;
    if (RegQueryValueExW(opened, value, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &read) == ERROR_SUCCESS) {
      text.resize(read / sizeof(wchar_t));
      while (!text.empty() && text.back() == L'\0') text.pop_back();
    } else {
      text.clear();
    }
  }
  RegCloseKey(opened);
  return text;
}

std::wstring LastPathComponent(std::wstring path) {
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  const auto separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

std::wstring Join(std::wstring folder, const wchar_t* name) {
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  return folder + name;
}

// Loads `dllPath` with its own folder searched for its dependencies.
HMODULE LoadDll(const std::wstring& dllPath) {
  return LoadLibraryExW(dllPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

RuntimeEntry FromRegisteredRuntime(std::string& whyNot) {
  const struct {
    HKEY root;
    const char* rootName;
    REGSAM view;
  } places[] = {
      {HKEY_LOCAL_MACHINE, "HKLM", KEY_WOW64_32KEY},
      {HKEY_LOCAL_MACHINE, "HKLM", KEY_WOW64_64KEY},
      {HKEY_CURRENT_USER, "HKCU", KEY_WOW64_32KEY},
      {HKEY_CURRENT_USER, "HKCU", KEY_WOW64_64KEY},
  };
  for (const auto& place : places) {
    const std::wstring folder = ReadRegistryString(place.root, kRuntimeClientStateKey, kRuntimeFolderValue, place.view);
    if (folder.empty()) continue;
    const std::wstring dllPath = Join(folder, kRuntimeDllInFolder);
    HMODULE module = LoadDll(dllPath);
    if (module == nullptr) {
      whyNot += "the registered runtime's " + Narrow(dllPath) + " does not load (error " +
                std::to_string(GetLastError()) + "); ";
      continue;
    }
    auto entry = reinterpret_cast<CreateWebViewEnvironmentWithOptionsInternalFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, kRuntimeEntryName)));
    if (entry == nullptr) {
      whyNot += Narrow(dllPath) + " has no " + kRuntimeEntryName + "; ";
      continue;  // the module stays loaded: unloading a runtime's DLL is never safe
    }
    RuntimeEntry found;
    found.module = module;
    found.runtimeEntry = entry;
    found.dllPath = dllPath;
    found.version = LastPathComponent(folder);
    return found;
  }
  whyNot += "no WebView2 runtime is registered (";
  whyNot += Narrow(std::wstring(L"HKLM and HKCU\\") + kRuntimeClientStateKey);
  whyNot += ", value EBWebView); ";
  return {};
}

RuntimeEntry FromLoaderBesideModule(const std::wstring& moduleFolder, std::string& whyNot) {
  const std::wstring dllPath = Join(moduleFolder, kLoaderDllName);
  if (GetFileAttributesW(dllPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
    whyNot += "no " + Narrow(kLoaderDllName) + " beside the plug-in";
    return {};
  }
  HMODULE module = LoadDll(dllPath);
  if (module == nullptr) {
    whyNot += Narrow(dllPath) + " does not load (error " + std::to_string(GetLastError()) + ")";
    return {};
  }
  auto entry = reinterpret_cast<CreateCoreWebView2EnvironmentWithOptionsFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, kLoaderEntryName)));
  if (entry == nullptr) {
    whyNot += Narrow(dllPath) + " has no " + kLoaderEntryName;
    return {};
  }
  RuntimeEntry found;
  found.module = module;
  found.loaderEntry = entry;
  found.dllPath = dllPath;
  return found;
}

}  // namespace

HRESULT RuntimeEntry::CreateEnvironment(LPCWSTR userDataFolder,
                                        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
  if (runtimeEntry != nullptr) return runtimeEntry(TRUE, kInstalledRuntime, userDataFolder, nullptr, handler);
  if (loaderEntry != nullptr) return loaderEntry(nullptr, userDataFolder, nullptr, handler);
  return E_NOTIMPL;
}

RuntimeEntry FindRuntime(const std::wstring& moduleFolder, std::string& whyNot) {
  whyNot.clear();
  if (RuntimeEntry found = FromRegisteredRuntime(whyNot)) {
    whyNot.clear();
    return found;
  }
  if (RuntimeEntry found = FromLoaderBesideModule(moduleFolder, whyNot)) {
    whyNot.clear();
    return found;
  }
  return {};
}

std::wstring ThisModuleFolder() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&ThisModuleFolder), &self)) {
    return {};
  }
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const auto separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

}  // namespace tc::webview2
