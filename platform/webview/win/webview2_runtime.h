#pragma once
// Finding WebView2 without the separate loader DLL: the installed Evergreen runtime is read from
// EdgeUpdate's registry entries the way the published loader reads them, and its
// EmbeddedBrowserWebView.dll is asked for the environment directly. Only when no runtime is
// registered (or its DLL cannot be used) does a WebView2Loader.dll beside the plug-in module
// serve instead.
//
// Main thread (the host's UI thread); the environment is created on the calling thread.

#include <windows.h>

#include <string>

#include "platform/webview/win/webview2.h"

namespace tc::webview2 {

// EdgeUpdate's application id of the WebView2 runtime (the stable channel), and the registry key
// under HKEY_LOCAL_MACHINE (per-machine installation) and HKEY_CURRENT_USER (per-user) whose
// string value kRuntimeFolderValue names the installed runtime's version folder, for example
// "C:\Program Files (x86)\Microsoft\EdgeWebView\Application\120.0.2210.91".
inline constexpr const wchar_t* kRuntimeClientStateKey =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr const wchar_t* kRuntimeFolderValue = L"EBWebView";
// The runtime's DLL inside that folder, for x64 processes.
inline constexpr const wchar_t* kRuntimeDllInFolder = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";
// The published loader, when it is shipped beside the plug-in module.
inline constexpr const wchar_t* kLoaderDllName = L"WebView2Loader.dll";

// A way to create an environment: the loaded DLL and its entry point. The DLL stays loaded for
// the rest of the process (a runtime's DLL keeps threads and connections of its own).
struct RuntimeEntry {
  HMODULE module = nullptr;
  CreateWebViewEnvironmentWithOptionsInternalFunction runtimeEntry = nullptr;  // the runtime's DLL
  CreateCoreWebView2EnvironmentWithOptionsFunction loaderEntry = nullptr;      // or the loader
  std::wstring dllPath;
  std::wstring version;  // the runtime folder's last component ("" for the loader)

  explicit operator bool() const { return runtimeEntry != nullptr || loaderEntry != nullptr; }
  // Starts creating an environment with `userDataFolder` (null: WebView2's default); the result
  // arrives in `handler` through the thread's message loop.
  HRESULT CreateEnvironment(LPCWSTR userDataFolder,
                            ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const;
};

// The runtime's DLL named by the registry (HKLM before HKCU, each in the 32-bit view where
// EdgeUpdate writes on 64-bit Windows, then in the 64-bit view), else the loader in
// `moduleFolder`. An empty entry when neither is usable; `whyNot` then says what was tried.
RuntimeEntry FindRuntime(const std::wstring& moduleFolder, std::string& whyNot);

// The folder of the module (DLL or program) that holds this code, with no trailing separator.
std::wstring ThisModuleFolder();

}  // namespace tc::webview2
