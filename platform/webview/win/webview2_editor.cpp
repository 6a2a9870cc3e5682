/*
 * Hosts a plug-in's editor page in a WebView2 web view inside a host window, built through a chain
 * of asynchronous completions. Open starts the environment; its completion creates the controller;
 * that completion sets the settings, subscribes the events and adds the bridge script; and the
 * bridge script's completion attaches the plug-in. Every handler handed to WebView2 is a Callback
 * object kept in mCallbacks, and the creation handlers check mOpen and mFailed first, so a
 * delivery that comes after Close or Fail changes nothing. LoadHTML navigates to the page text,
 * and the navigation events accept only that navigation. Plug-in scripts are batched and sent on
 * each Tick, together with a visibility check; Fail makes the editor unusable until it is
 * reopened, and Close undoes everything.
 */
#include "platform/webview/win/webview2_editor.h"

#include <objbase.h>

#include <cstdio>
#include <utility>

#include "platform/framework/win/utf16.h"
#include "platform/webview/win/com_object.h"
#include "platform/webview/win/webview2_runtime.h"

namespace tc::webview2 {
namespace {

// Formats an HRESULT as eight upper-case hex digits for error texts. For example, 0x80004005
// prints as "0x80004005". The 16-byte buffer holds those 10 characters plus the terminator.
std::string HresultText(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

// Takes a string WebView2 handed out and frees it.
std::wstring TakeCoTaskString(LPWSTR text) {
  // A null pointer gives an empty string, and CoTaskMemFree accepts null as a no-op.
  std::wstring taken = text != nullptr ? std::wstring(text) : std::wstring();
  CoTaskMemFree(text);
  return taken;
}

}  // namespace

bool SystemPrefersDarkColours() {
  // The value starts at 1 (light), so a missing value or any failed read gives false.
  DWORD light = 1;
  DWORD size = sizeof light;
  const LSTATUS read =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return read == ERROR_SUCCESS && light == 0;
}

// A handler's link back to the editor, cut on Close.
class WebView2Editor::CallbackBase {
 public:
  virtual ~CallbackBase() = default;
  virtual void Detach() = 0;
  virtual void DropOwnerReference() = 0;
};

// One completion or event handler: a COM object with its own reference count whose Invoke calls
// `function` until detached, then does nothing.
template <typename Interface, typename... Args>
class WebView2Editor::Callback final : public ComObject<Interface>, public WebView2Editor::CallbackBase {
 public:
  using Function = std::function<HRESULT(Args...)>;
  // Invoke forwards its arguments to this function, usually a lambda that captures the editor.
  explicit Callback(Function function) : mFunction(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    // A copy: the function may close the editor, which detaches this handler.
    Function function = mFunction;
    return function ? function(args...) : S_OK;
  }

  // Cleared by Close, so a call that WebView2 makes afterwards returns S_OK without touching the
  // editor, which may already be gone.
  void Detach() override { mFunction = nullptr; }
  // Releases the editor's own reference to this handler. WebView2's references keep the object
  // alive until WebView2 lets go.
  void DropOwnerReference() override { this->Release(); }

 private:
  ~Callback() override = default;
  Function mFunction;
};

WebView2Editor::WebView2Editor(fw::PluginBase& plugin) : mPlugin(plugin) {}

WebView2Editor::~WebView2Editor() { Close(); }

bool WebView2Editor::Open(HWND window, int width, int height, std::uint32_t backgroundRgb) {
  // Reopening starts from a clean state: the plug-in is detached, the handlers are cut and the
  // interfaces are released.
  Close();
  mError.clear();
  mFailed = false;
  if (window == nullptr || !IsWindow(window)) {
    SetError("the editor has no window to show the page in");
    return false;
  }
  std::string whyNot;
  const RuntimeEntry runtime = FindRuntime(ThisModuleFolder(), whyNot);
  if (!runtime) {
    SetError("the editor needs the Microsoft Edge WebView2 runtime, which was not found: " + whyNot);
    return false;
  }
  // WebView2's data (caches, the browser profile) under the plug-in's own folder, never beside
  // the host's program.
  const std::string settingsFolder = mPlugin.GetUserSettingsFolder();
  const auto settingsFolderWide = fw::win::WideFromUtf8(settingsFolder);
  if (settingsFolder.empty() || !settingsFolderWide) {
    SetError("the editor has no user folder for WebView2's data");
    return false;
  }
  const std::wstring userDataFolder = *settingsFolderWide + L"\\WebView2";
  // The result is not checked: a folder that already exists is fine, and any real problem shows up
  // when the environment is created.
  CreateDirectoryW(userDataFolder.c_str(), nullptr);

  // WebView2 needs a single-threaded apartment; a host's UI thread normally is one already.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_FALSE (already initialised on this thread) also counts as success and must be balanced by
  // CoUninitialize in Close. RPC_E_CHANGED_MODE counts as failure, so no uninitialise is made for
  // it.
  mComInitialised = SUCCEEDED(com);

  mWindow = window;
  mBounds = RECT{0, 0, width, height};
  mBackgroundRgb = backgroundRgb;
  // Set before creation starts, because the completion handlers do nothing unless mOpen is true.
  mOpen = true;
  auto* created =
      new Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
          [this](HRESULT result, ICoreWebView2Environment* environment) {
            return OnEnvironmentCreated(result, environment);
          });
  // Listed before it is handed over, so the Close below, or any later Close, detaches and releases
  // it.
  mCallbacks.push_back(created);
  const HRESULT started = runtime.CreateEnvironment(userDataFolder.c_str(), created);
  if (FAILED(started)) {
    const std::string reason = "WebView2 (" + fw::win::Utf8FromWide(runtime.dllPath).value_or("?") +
                               ") refused to create its environment (" + HresultText(started) + ")";
    // Close cuts and releases the handler that WebView2 refused. The error is set afterwards so it
    // is the one Error() reports.
    Close();
    SetError(reason);
    return false;
  }
  return true;
}

HRESULT WebView2Editor::OnEnvironmentCreated(HRESULT result, ICoreWebView2Environment* environment) {
  // A completion for an editor that was closed or has failed since Open is ignored.
  if (!mOpen || mFailed) return S_OK;
  if (FAILED(result) || environment == nullptr) {
    Fail("WebView2 could not create its environment (" + HresultText(result) + ")");
    return S_OK;
  }
  mEnvironment = environment;
  auto* created =
      new Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
          [this](HRESULT result, ICoreWebView2Controller* controller) {
            return OnControllerCreated(result, controller);
          });
  mCallbacks.push_back(created);
  const HRESULT started = mEnvironment->CreateCoreWebView2Controller(mWindow, created);
  if (FAILED(started)) Fail("WebView2 refused to create the web view (" + HresultText(started) + ")");
  return S_OK;
}

HRESULT WebView2Editor::OnControllerCreated(HRESULT result, ICoreWebView2Controller* controller) {
  if (!mOpen || mFailed) {
    // Opened and closed before the web view existed: it goes at once.
    if (SUCCEEDED(result) && controller != nullptr) controller->Close();
    return S_OK;
  }
  if (FAILED(result) || controller == nullptr) {
    Fail("WebView2 could not create the web view (" + HresultText(result) + ")");
    return S_OK;
  }
  mController = controller;
  // The controller owns the web view. Without one, nothing below can be set up.
  if (FAILED(mController->get_CoreWebView2(mWebView.ReleaseAndGetAddressOf())) || !mWebView) {
    Fail("WebView2 gave no web view");
    return S_OK;
  }

  Microsoft::WRL::ComPtr<ICoreWebView2Settings> settings;
  if (SUCCEEDED(mWebView->get_Settings(settings.GetAddressOf())) && settings) {
    settings->put_IsScriptEnabled(TRUE);
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_AreDefaultScriptDialogsEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_IsBuiltInErrorPageEnabled(FALSE);
  }

  // Subscribes `handler` with the add_/remove_ pair; false when WebView2 refused.
  auto subscribe = [this](auto add, auto remove, auto* handler) {
    // The handler is listed even if add_ then fails, so Close still detaches it and drops our
    // reference.
    mCallbacks.push_back(handler);
    EventRegistrationToken token{};
    // Calls the add_ member of ICoreWebView2 through the member pointer. On success the token is
    // kept, so Close can call the matching remove_.
    if (FAILED(((*mWebView.Get()).*add)(handler, &token))) return false;
    mSubscriptions.push_back(Subscription{remove, token});
    return true;
  };
  using Sender = ICoreWebView2*;
  // The && chain stops at the first refusal. Handlers after it are never created, and those
  // subscribed before it are removed by Close.
  const bool subscribed =
      subscribe(
          &ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting,
          new Callback<ICoreWebView2NavigationStartingEventHandler, Sender, ICoreWebView2NavigationStartingEventArgs*>(
              [this](Sender, ICoreWebView2NavigationStartingEventArgs* args) { return OnNavigationStarting(args); })) &&
      subscribe(&ICoreWebView2::add_NavigationCompleted, &ICoreWebView2::remove_NavigationCompleted,
                new Callback<ICoreWebView2NavigationCompletedEventHandler, Sender,
                             ICoreWebView2NavigationCompletedEventArgs*>(
                    [this](Sender, ICoreWebView2NavigationCompletedEventArgs* args) {
                      return OnNavigationCompleted(args);
                    })) &&
      subscribe(
          &ICoreWebView2::add_WebMessageReceived, &ICoreWebView2::remove_WebMessageReceived,
          new Callback<ICoreWebView2WebMessageReceivedEventHandler, Sender, ICoreWebView2WebMessageReceivedEventArgs*>(
              [this](Sender, ICoreWebView2WebMessageReceivedEventArgs* args) { return OnWebMessage(args); })) &&
      subscribe(&ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed,
                new Callback<ICoreWebView2ProcessFailedEventHandler, Sender, ICoreWebView2ProcessFailedEventArgs*>(
                    [this](Sender, ICoreWebView2ProcessFailedEventArgs* args) { return OnProcessFailed(args); })) &&
      subscribe(
          &ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested,
          new Callback<ICoreWebView2NewWindowRequestedEventHandler, Sender, ICoreWebView2NewWindowRequestedEventArgs*>(
              [this](Sender, ICoreWebView2NewWindowRequestedEventArgs* args) { return OnNewWindowRequested(args); })) &&
      subscribe(
          &ICoreWebView2::add_FrameNavigationStarting, &ICoreWebView2::remove_FrameNavigationStarting,
          new Callback<ICoreWebView2NavigationStartingEventHandler, Sender, ICoreWebView2NavigationStartingEventArgs*>(
              [](Sender, ICoreWebView2NavigationStartingEventArgs* args) {
                // These two handlers need no editor state, so their lambdas capture nothing and
                // call static members.
                return OnFrameNavigationStarting(args);
              })) &&
      subscribe(&ICoreWebView2::add_ScriptDialogOpening, &ICoreWebView2::remove_ScriptDialogOpening,
                new Callback<ICoreWebView2ScriptDialogOpeningEventHandler, Sender,
                             ICoreWebView2ScriptDialogOpeningEventArgs*>(
                    [](Sender, ICoreWebView2ScriptDialogOpeningEventArgs*) { return OnScriptDialogOpening(); }));
  if (!subscribed) {
    Fail("WebView2 refused an event handler of the editor");
    return S_OK;
  }

  // Until the page paints, the web view shows the page's background, not the engine's white.
  Microsoft::WRL::ComPtr<ICoreWebView2Controller2> controller2;
  if (SUCCEEDED(mController->QueryInterface(ICoreWebView2Controller2::iid,
                                            reinterpret_cast<void**>(controller2.GetAddressOf()))) &&
      controller2) {
    // Splits 0xRRGGBB into channels with alpha 255 (opaque). For example, 0x204060 gives red 0x20,
    // green 0x40 and blue 0x60.
    controller2->put_DefaultBackgroundColor(Color{255, static_cast<BYTE>((mBackgroundRgb >> 16) & 0xFF),
                                                  static_cast<BYTE>((mBackgroundRgb >> 8) & 0xFF),
                                                  static_cast<BYTE>(mBackgroundRgb & 0xFF)});
  }
  // Applies the size from Open or from a later Resize that came before the controller existed.
  mController->put_Bounds(mBounds);
  // Records visibility at creation, so the first Tick reports only a real change.
  mShown = WindowSeen(mWindow);
  mController->put_IsVisible(mShown ? TRUE : FALSE);

  auto* added = new Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
      [this](HRESULT result, LPCWSTR) { return OnBridgeScriptAdded(result); });
  mCallbacks.push_back(added);
  const HRESULT adding = mWebView->AddScriptToExecuteOnDocumentCreated(kBridgeScript, added);
  if (FAILED(adding)) Fail("WebView2 refused the page's message bridge (" + HresultText(adding) + ")");
  return S_OK;
}

HRESULT WebView2Editor::OnBridgeScriptAdded(HRESULT result) {
  // mWebView is also checked: a late completion after Close finds it reset.
  if (!mOpen || mFailed || !mWebView) return S_OK;
  if (FAILED(result)) {
    Fail("WebView2 refused the page's message bridge (" + HresultText(result) + ")");
    return S_OK;
  }
  // The page can talk back from its first script on: attach the plug-in, whose page loader
  // hands the page to LoadHTML.
  mAttached = true;
  mPlugin.EditorAttach(this);
  // The plug-in is assumed shown by default, so it is told only when the page starts out hidden.
  if (!mShown) mPlugin.EditorVisibilityChanged(false);
  return S_OK;
}

void WebView2Editor::LoadHTML(std::string_view html) {
  // Does nothing before the web view exists or after a failure. The plug-in's loader calls this
  // only after EditorAttach.
  if (!mWebView || mFailed) return;
  const auto page = fw::win::WideFromUtf8(html);
  if (!page) {
    Fail("the editor page is not valid UTF-8");
    return;
  }
  // wchar_t is two bytes on Windows, so the limit is 1,048,576 code units. A page of 1,048,577
  // units needs 2,097,154 bytes, more than 2,097,152, and fails.
  if (page->size() * sizeof(wchar_t) > kMaxPageBytesUtf16) {
    Fail("the editor page is too large for WebView2 (" + std::to_string(page->size()) + " characters)");
    return;
  }
  // Calls batched for the previous page would run in the new one.
  mBatch.Clear();
  mPageLoaded = false;
  mPageNavigationKnown = false;
  // Set before NavigateToString, because the starting event for this navigation can come before
  // the call returns.
  mOwnNavigationPending = true;
  const HRESULT navigating = mWebView->NavigateToString(page->c_str());
  if (FAILED(navigating)) {
    mOwnNavigationPending = false;
    Fail("WebView2 refused the editor page (" + HresultText(navigating) + ")");
  }
}

HRESULT WebView2Editor::OnNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args) {
  if (args == nullptr) return S_OK;
  // Only the first navigation after LoadHTML is accepted, and its id is kept so the completion can
  // be matched to it.
  if (mOwnNavigationPending) {
    mOwnNavigationPending = false;
    mPageNavigationKnown = SUCCEEDED(args->get_NavigationId(&mPageNavigationId));
    return S_OK;
  }
  // A link, a form, a script's location change: the editor shows its own page only.
  args->put_Cancel(TRUE);
  return S_OK;
}

HRESULT WebView2Editor::OnNavigationCompleted(ICoreWebView2NavigationCompletedEventArgs* args) {
  if (args == nullptr || !mAttached || mFailed) return S_OK;
  if (mPageNavigationKnown) {
    UINT64 id = 0;
    // A completion of any other navigation, such as a cancelled one, is ignored.
    if (FAILED(args->get_NavigationId(&id)) || id != mPageNavigationId) return S_OK;
  } else if (mOwnNavigationPending) {
    // Our navigation completed without a starting event seen for it: it is still the page's.
    mOwnNavigationPending = false;
  } else {
    // No navigation of ours is outstanding, so this completion is not the page's.
    return S_OK;
  }
  mPageNavigationKnown = false;
  BOOL success = FALSE;
  // If the call fails, success stays FALSE and the page counts as not loaded.
  args->get_IsSuccess(&success);
  if (!success) {
    Fail("the editor page did not load in WebView2");
    return S_OK;
  }
  mPageLoaded = true;
  mPlugin.EditorPageLoaded();
  // Sends, straight away, any scripts the plug-in batched in EditorPageLoaded, instead of waiting
  // for the next timer tick.
  Tick();
  return S_OK;
}

HRESULT WebView2Editor::OnWebMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
  if (args == nullptr || !mAttached || mFailed) return S_OK;
  LPWSTR json = nullptr;
  if (FAILED(args->get_WebMessageAsJson(&json)) || json == nullptr) return S_OK;
  const std::wstring text = TakeCoTaskString(json);
  // The page's messages are small JSON objects; anything huge or not valid UTF-16 is refused
  // here, the rest is parsed and checked by the framework.
  if (text.size() > kMaxPageMessageChars) return S_OK;
  const auto utf8 = fw::win::Utf8FromWide(text);
  if (!utf8) return S_OK;
  mPlugin.EditorMessageFromPage(*utf8);
  // Replies the plug-in queued while handling the message go out now.
  Tick();
  return S_OK;
}

HRESULT WebView2Editor::OnProcessFailed(ICoreWebView2ProcessFailedEventArgs* args) {
  ProcessFailedKind kind = kBrowserProcessExited;
  // When there are no args, or the kind cannot be read, the browser-process text is used.
  if (args != nullptr) args->get_ProcessFailedKind(&kind);
  const char* what = "a WebView2 process failed";
  if (kind == kBrowserProcessExited) what = "WebView2's browser process ended";
  if (kind == kRenderProcessExited) what = "WebView2's page process ended";
  if (kind == kRenderProcessUnresponsive) what = "WebView2's page process stopped responding";
  Fail(std::string(what) + "; close and reopen the editor");
  return S_OK;
}

HRESULT WebView2Editor::OnNewWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args) {
  if (args != nullptr) args->put_Handled(TRUE);  // handled, and no window given: nothing opens
  return S_OK;
}

HRESULT WebView2Editor::OnFrameNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args) {
  // The page has no frames of its own: nothing may be loaded into one.
  if (args != nullptr) args->put_Cancel(TRUE);
  return S_OK;
}

HRESULT WebView2Editor::OnScriptDialogOpening() {
  // Not accepted: the dialog is dismissed at once (confirm answers false, prompt null).
  return S_OK;
}

bool WebView2Editor::WindowSeen(HWND window) {
  // IsWindowVisible is false when the window or any window it is in is hidden.
  if (window == nullptr || IsWindowVisible(window) == FALSE) return false;
  const HWND topLevel = GetAncestor(window, GA_ROOT);
  // With no top-level ancestor found, the window counts as seen.
  return topLevel == nullptr || IsIconic(topLevel) == FALSE;
}

void WebView2Editor::EvaluateJavaScript(std::string_view script) {
  if (!mWebView || mFailed) return;
  // Queued until the next Tick. ExecuteNow is handed to the batch as the way to send a text.
  mBatch.Add(script, [this](const std::string& text) { ExecuteNow(text); });
}

void WebView2Editor::Tick() {
  if (!mWebView || mFailed) {
    mBatch.Clear();
    return;
  }
  FollowVisibility();
  mBatch.Flush([this](const std::string& text) { ExecuteNow(text); });
}

void WebView2Editor::FollowVisibility() {
  if (mWindow == nullptr || !mController) return;
  const bool shown = WindowSeen(mWindow);
  // Only a change is passed on, so repeated ticks cost one check each.
  if (shown == mShown) return;
  mShown = shown;
  // Hidden, WebView2 stops drawing and the page sees document.hidden.
  mController->put_IsVisible(shown ? TRUE : FALSE);
  if (mAttached) mPlugin.EditorVisibilityChanged(shown);
}

void WebView2Editor::ExecuteNow(const std::string& script) {
  const auto wide = fw::win::WideFromUtf8(script);
  if (!wide || !mWebView) return;
  // The script's result is not awaited: no completion handler is given. Text that is not valid
  // UTF-8 is dropped.
  mWebView->ExecuteScript(wide->c_str(), nullptr);
}

void WebView2Editor::Resize(int width, int height) {
  // Zero or negative sizes are ignored. The size is kept, so a controller created later takes it.
  if (width < 1 || height < 1) return;
  mBounds = RECT{0, 0, width, height};
  if (mController) mController->put_Bounds(mBounds);
}

void WebView2Editor::Fail(const std::string& reason) {
  // The message is always updated, but only the first failure detaches the plug-in and calls
  // onFailure.
  SetError(reason);
  if (mFailed) return;
  mFailed = true;
  mPageLoaded = false;
  mBatch.Clear();
  if (mAttached) mPlugin.EditorDetach();
  mAttached = false;
  // Called last, after the editor's state is settled, so the callback may call Close or Open.
  if (onFailure) onFailure(reason);
}

void WebView2Editor::SetError(const std::string& reason) {
  mError = reason;
  const std::string line = "TavrikCorvel editor: " + reason + "\n";
  OutputDebugStringA(line.c_str());
  std::fputs(line.c_str(), stderr);
}

void WebView2Editor::Close() {
  if (mAttached) mPlugin.EditorDetach();
  mAttached = false;
  mPageLoaded = false;
  mOwnNavigationPending = false;
  mBatch.Clear();
  // Cut every handler first: whatever WebView2 still delivers reaches nothing.
  std::vector<CallbackBase*> callbacks = std::move(mCallbacks);
  mCallbacks.clear();
  for (CallbackBase* callback : callbacks) callback->Detach();
  if (mWebView) {
    for (const Subscription& subscription : mSubscriptions)
      ((*mWebView.Get()).*subscription.remove)(subscription.token);
  }
  mSubscriptions.clear();
  mWebView.Reset();
  // The controller is closed after the handlers are cut and the subscriptions removed, so events
  // raised while it closes reach nothing.
  if (mController) mController->Close();
  mController.Reset();
  mEnvironment.Reset();
  // Our references are dropped only after every WebView2 interface is released.
  for (CallbackBase* callback : callbacks) callback->DropOwnerReference();
  if (mComInitialised) CoUninitialize();
  mComInitialised = false;
  mOpen = false;
  mWindow = nullptr;
}

}  // namespace tc::webview2
