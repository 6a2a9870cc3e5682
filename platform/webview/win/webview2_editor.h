#pragma once
// WebView2Editor: the editor page of a plug-in (fw::PluginBase) in WebView2, inside a window of the
// editor's own (the plug view's child of the host's window). It is the framework's IWebView on
// Windows:
//
//   Open(window, width, height)  finds the runtime (webview2_runtime.h) and starts creating the
//                                environment; returns at once
//   environment created  ->      the controller, as a child of `window`
//   controller created   ->      settings, event handlers, the IPlugSendMsg bridge script
//   bridge script added  ->      PluginBase::EditorAttach (its page loader calls LoadHTML, which
//                                navigates to the page text)
//   our navigation completed ->  PluginBase::EditorPageLoaded
//   page message          ->     PluginBase::EditorMessageFromPage (JSON text, UTF-8)
//   Close()                      detaches the plug-in, removes every handler, closes the controller
//                                and releases every WebView2 interface
//
// Script texts are batched per tick (script_batch.h): the owner calls Tick() every timer period.
// Each tick also follows whether the page can be seen (WindowSeen): while it cannot, the web view
// is made invisible (WebView2 stops drawing and the page sees document.hidden) and the plug-in is
// told (PluginBase::EditorVisibilityChanged), so that it sends nothing only the eye needs.
// Navigation away from the page, navigation in a frame, new windows, the default context menu,
// script dialogs (the default ones are off, and every one the page opens is dismissed), the
// developer tools, zooming and host objects are refused. What the page may load is its own
// content-security policy's business (page/src/editor.html): the same on every platform.
//
// Threads: everything on the thread that called Open (the host's UI thread), whose message loop
// delivers WebView2's completions and events.

#include <windows.h>
#include <wrl/client.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/plugin_base.h"
#include "platform/framework/web_view.h"
#include "platform/webview/script_batch.h"
#include "platform/webview/win/webview2.h"

namespace tc::webview2 {

// Whether WebView2 tells a page that the system prefers dark colours ("prefers-color-scheme:
// dark"): Windows' app mode, which it follows (the user's choice "Dark" stores AppsUseLightTheme 0
// under HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize; light when unset).
bool SystemPrefersDarkColours();

class WebView2Editor final : public fw::IWebView {
 public:
  // Longest page text NavigateToString takes: 2 MB of UTF-16.
  static constexpr std::size_t kMaxPageBytesUtf16 = 2 * 1024 * 1024;
  // Longest page message taken from the page (UTF-16 code units); longer ones are dropped.
  static constexpr std::size_t kMaxPageMessageChars = 16 * 1024 * 1024;
  // Defines IPlugSendMsg before the page's scripts run.
  static constexpr const wchar_t* kBridgeScript = L"function IPlugSendMsg(m) {window.chrome.webview.postMessage(m)};";

  explicit WebView2Editor(fw::PluginBase& plugin);
  ~WebView2Editor() override;
  WebView2Editor(const WebView2Editor&) = delete;
  WebView2Editor& operator=(const WebView2Editor&) = delete;

  // Starts the web view in `window` at width x height (client pixels), showing `backgroundRgb`
  // (0xRRGGBB) until the page paints. False, with Error() set (also written to the debug output),
  // when no runtime can be used or creation cannot start; failures found later go to onFailure.
  // Opening an open editor closes it first.
  bool Open(HWND window, int width, int height, std::uint32_t backgroundRgb = 0xFFFFFF);
  // Safe at any time, also from inside a WebView2 callback and after the window has gone.
  void Close();
  // Follows the window's visibility, then sends the batched script texts.
  void Tick();
  // Whether the page in `window` can be seen: the window and all it is in are visible and the
  // top-level window is not minimised. (A window that others cover whole counts as seen: Windows
  // does not say so cheaply.)
  static bool WindowSeen(HWND window);

  bool IsOpen() const { return mOpen; }
  // The page has finished loading and the plug-in is attached.
  bool IsPageLoaded() const { return mPageLoaded; }
  // The last failure ("" when none).
  const std::string& Error() const { return mError; }

  // Told when the web view fails while open: the plug-in is then detached (its calls dropped)
  // until the editor is closed and opened again.
  std::function<void(std::string_view reason)> onFailure;

  // IWebView
  void EvaluateJavaScript(std::string_view script) override;
  void LoadHTML(std::string_view html) override;
  void Resize(int width, int height) override;

 private:
  class CallbackBase;
  template <typename Interface, typename... Args>
  class Callback;

  HRESULT OnEnvironmentCreated(HRESULT result, ICoreWebView2Environment* environment);
  HRESULT OnControllerCreated(HRESULT result, ICoreWebView2Controller* controller);
  HRESULT OnBridgeScriptAdded(HRESULT result);
  HRESULT OnNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT OnNavigationCompleted(ICoreWebView2NavigationCompletedEventArgs* args);
  HRESULT OnWebMessage(ICoreWebView2WebMessageReceivedEventArgs* args);
  HRESULT OnProcessFailed(ICoreWebView2ProcessFailedEventArgs* args);
  HRESULT OnNewWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args);
  static HRESULT OnFrameNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args);
  static HRESULT OnScriptDialogOpening();
  void ExecuteNow(const std::string& script);
  // The page became visible or invisible since the last look: the web view and the plug-in follow.
  void FollowVisibility();
  // The web view is unusable until reopened: report, detach the plug-in.
  void Fail(const std::string& reason);
  void SetError(const std::string& reason);

  fw::PluginBase& mPlugin;
  HWND mWindow = nullptr;
  RECT mBounds{};
  std::uint32_t mBackgroundRgb = 0xFFFFFF;
  bool mOpen = false;
  bool mComInitialised = false;
  bool mAttached = false;
  bool mFailed = false;
  bool mPageLoaded = false;
  bool mShown = true;  // as the web view and the plug-in were last told
  // The next navigation to start is ours (LoadHTML); every other one is cancelled.
  bool mOwnNavigationPending = false;
  UINT64 mPageNavigationId = 0;
  bool mPageNavigationKnown = false;
  std::string mError;
  tc::webview::ScriptBatch mBatch;

  Microsoft::WRL::ComPtr<ICoreWebView2Environment> mEnvironment;
  Microsoft::WRL::ComPtr<ICoreWebView2Controller> mController;
  Microsoft::WRL::ComPtr<ICoreWebView2> mWebView;
  // Every handler handed to WebView2, with one reference of ours: cut from this editor on Close,
  // so that a late call finds nothing.
  std::vector<CallbackBase*> mCallbacks;
  // The events subscribed on mWebView, with their remove_* method.
  struct Subscription {
    HRESULT (STDMETHODCALLTYPE ICoreWebView2::*remove)(EventRegistrationToken);
    EventRegistrationToken token;
  };
  std::vector<Subscription> mSubscriptions;
};

}  // namespace tc::webview2
