#pragma once
// The control interface of the stand-in WebView2 (webview2_standin.cpp), a test DLL that exports
// the runtime's and the loader's environment-creation entries and implements the WebView2
// interfaces the editor uses. Tests load the plug-in, let it find the stand-in through the same
// lookup as the real runtime, and play the page's side through these exports (looked up with
// GetProcAddress in the loaded stand-in).
//
// The stand-in behaves as strictly as the real runtime: completions and navigation events arrive
// later through the thread's message loop, never inside the call that started them; it refuses
// calls on a closed web view; it holds a reference to every handler it keeps and gives each back on
// remove_* or Close.

#include <windows.h>

extern "C" {
// Live objects the stand-in made (environment, controller, web view, settings, event arguments)
// and handlers it still holds a reference to.
typedef int(__cdecl* StandInCountFunction)();
// Every call the plug-in made, one name per line, in order ("NavigateToString", "ExecuteScript",
// "put_Bounds 0 0 900 600", ...). The text stays valid until the next call of the stand-in.
typedef const char*(__cdecl* StandInTextFunction)();
typedef void(__cdecl* StandInVoidFunction)();
// Posts `json` from the page as window.chrome.webview.postMessage would (the object's JSON).
typedef void(__cdecl* StandInPostFunction)(const wchar_t* json);
// Raises ProcessFailed with the kind, or starts a navigation to `uri` as a link click would
// (returns whether the plug-in cancelled it), or asks for a new window (returns whether handled).
typedef void(__cdecl* StandInFailFunction)(int kind);
typedef int(__cdecl* StandInNavigateFunction)(const wchar_t* uri);
typedef int(__cdecl* StandInRequestWindowFunction)();
// Starts a navigation inside a frame of the page (returns whether the plug-in cancelled it), or
// opens a script dialog of a kind (ScriptDialogKind) with the default dialogs off (returns whether
// the plug-in accepted it, which would show it).
typedef int(__cdecl* StandInNavigateFrameFunction)(const wchar_t* uri);
typedef int(__cdecl* StandInOpenScriptDialogFunction)(int kind);
// The controller's bounds (all zero when there is no controller).
typedef void(__cdecl* StandInBoundsFunction)(RECT* bounds);
// The next environment creation fails with `result` (0: succeeds again).
typedef void(__cdecl* StandInFailNextFunction)(HRESULT result);
}

// Export names.
inline constexpr const char* kStandInLiveObjects = "StandInLiveObjects";
inline constexpr const char* kStandInHeldHandlers = "StandInHeldHandlers";
inline constexpr const char* kStandInCalls = "StandInCalls";
inline constexpr const char* kStandInClearCalls = "StandInClearCalls";
inline constexpr const char* kStandInPageText = "StandInPageText";              // UTF-8
inline constexpr const char* kStandInBridgeScript = "StandInBridgeScript";      // UTF-8
inline constexpr const char* kStandInScripts = "StandInScripts";                // UTF-8, "\n\x1e\n" between
inline constexpr const char* kStandInUserDataFolder = "StandInUserDataFolder";  // UTF-8
inline constexpr const char* kStandInSettings = "StandInSettings";              // "name=0|1" lines
inline constexpr const char* kStandInPostMessage = "StandInPostMessage";
inline constexpr const char* kStandInFailProcess = "StandInFailProcess";
inline constexpr const char* kStandInNavigate = "StandInNavigate";
inline constexpr const char* kStandInRequestWindow = "StandInRequestWindow";
inline constexpr const char* kStandInNavigateFrame = "StandInNavigateFrame";
inline constexpr const char* kStandInOpenScriptDialog = "StandInOpenScriptDialog";
inline constexpr const char* kStandInBounds = "StandInBounds";
inline constexpr const char* kStandInFailNextEnvironment = "StandInFailNextEnvironment";
// Separates two executed scripts in StandInScripts.
inline constexpr const char* kStandInScriptSeparator = "\n\x1e\n";
