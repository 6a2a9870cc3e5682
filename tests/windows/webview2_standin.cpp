// A stand-in for the WebView2 runtime: a DLL exporting the runtime's and the loader's
// environment-creation entries, implementing the WebView2 interfaces the editor declares
// (platform/webview/win/webview2.h), recording every call and playing the page's side for tests.
// See webview2_standin.h for what a test can ask of it. Everything runs on the thread that created
// the environment, through its message loop, as with the real runtime.

#include "tests/windows/webview2_standin.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/webview/win/com_object.h"
#include "platform/webview/win/webview2.h"

namespace {

using namespace tc::webview2;

int gLiveObjects = 0;
int gHeldHandlers = 0;
std::string gCalls;
// UTF-8 copy of the HTML most recently given to NavigateToString; it is stored as soon as the call
// is accepted, before any navigation event runs.
std::string gPageText;
// Script from the last accepted AddScriptToExecuteOnDocumentCreated call; each call replaces it
// rather than adding to it.
std::string gBridgeScript;
// Every script passed to ExecuteScript since the last StandInClearCalls, with
// kStandInScriptSeparator only between scripts: one script gives just its text, three give two
// separators.
std::string gScripts;
// UTF-8 user data folder from the last environment creation that got past the handler check; a
// null folder gives an empty string.
std::string gUserDataFolder;
std::string gText;  // what the last text export handed out
// One-shot failure for the next environment creation: CreateEnvironment reads it and resets it to
// S_OK, so only one creation fails per StandInFailNextEnvironment call.
HRESULT gFailNextEnvironment = S_OK;

// Two passes: the first call, with no buffer, returns the byte count including the terminator
// (L"ab" gives 3), so the string is sized one less. A null pointer, a failed conversion (0) or an
// empty text (1) all give an empty string.
std::string Utf8(const wchar_t* text) {
  if (text == nullptr) return {};
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(bytes > 0 ? bytes - 1 : 0, '\0');
  // The conversion also writes the terminator, which lands in the string's own terminating slot
  // past size().
  if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
  return out;
}

// Each entry ends with a newline, so a test can split the log into one call per line in call
// order.
void Log(const std::string& call) { gCalls += call + "\n"; }

// The copy includes the terminator and comes from CoTaskMemAlloc, as COM string out-parameters
// require, so the receiver frees it with CoTaskMemFree. If allocation fails the result is null.
LPWSTR CoTaskCopy(const std::wstring& text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  return copy;
}

// ---------------------------------------------------------------------------------------------
// Later work on this thread, through its message loop (a message-only window).

std::deque<std::function<void()>> gTasks;
// One message of this kind is posted per queued task, so the number of pending messages matches
// the queue length.
constexpr UINT kRunTask = WM_APP + 17;

// Each kRunTask message runs only the front task, in FIFO order. The task is moved out and popped
// before it runs, so a task that queues more work through Later only appends and never disturbs
// the entry being run. An empty queue is skipped.
LRESULT CALLBACK TaskWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunTask) {
    if (!gTasks.empty()) {
      std::function<void()> task = std::move(gTasks.front());
      gTasks.pop_front();
      task();
    }
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The window is made once per loaded module, on the first Later call, and belongs to the thread
// that made that call. All queued tasks therefore run on that thread, and only while it pumps
// messages. HWND_MESSAGE makes it a message-only window that is never shown.
HWND TaskWindow() {
  static HWND window = [] {
    // A class of this copy of the stand-in (a test may load two, under two names).
    HMODULE self = nullptr;
    // Looking the module up from one of its own functions gives this DLL rather than the
    // executable. The unchanged-refcount flag means no FreeLibrary has to balance it.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&TaskWindowProc), &self);
    // Static, so the class name outlives the lambda. Putting the module address in the name gives
    // each loaded copy its own class, so the second registration does not clash with the first and
    // each window reaches its own TaskWindowProc.
    static wchar_t className[64];
    swprintf(className, 64, L"TcWebView2StandInTasks%p", static_cast<void*>(self));
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = TaskWindowProc;
    windowClass.hInstance = self;
    windowClass.lpszClassName = className;
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           windowClass.hInstance, nullptr);
  }();
  return window;
}

// Work queued here never runs inside the caller's own call. A completion handler therefore sees
// the call that queued it already return S_OK, in the same way the runtime completes
// asynchronously.
void Later(std::function<void()> task) {
  gTasks.push_back(std::move(task));
  PostMessageW(TaskWindow(), kRunTask, 0, 0);
}

// ---------------------------------------------------------------------------------------------
// Reference counting: every object of the stand-in is counted while it lives.

template <typename Interface>
class Object : public ComObject<Interface> {
 public:
  Object() { ++gLiveObjects; }
  ~Object() override { --gLiveObjects; }
};

// A handler the stand-in keeps: one reference, counted in gHeldHandlers.
template <typename Handler>
class Held {
 public:
  Held() = default;
  // A null handler is allowed: it holds nothing, takes no reference and is not counted, so get()
  // returns null and Reset does nothing.
  explicit Held(Handler* handler) : mHandler(handler) {
    if (mHandler != nullptr) {
      mHandler->AddRef();
      ++gHeldHandlers;
    }
  }
  // A move passes the reference and the count along without AddRef or Release; the moved-from
  // object is left empty. Declaring the moves leaves Held without copies, so each reference has
  // exactly one owner.
  Held(Held&& other) noexcept : mHandler(other.mHandler) { other.mHandler = nullptr; }
  // The swap hands this object's old handler to other, which releases it when it is destroyed.
  Held& operator=(Held&& other) noexcept {
    std::swap(mHandler, other.mHandler);
    return *this;
  }
  ~Held() { Reset(); }
  // Reset can be called more than once: clearing the pointer makes a later Reset, or the
  // destructor, do nothing.
  void Reset() {
    if (mHandler != nullptr) {
      --gHeldHandlers;
      mHandler->Release();
      mHandler = nullptr;
    }
  }
  Handler* get() const { return mHandler; }

 private:
  Handler* mHandler = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Event arguments.

class MessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  explicit MessageArgs(std::wstring json) : mJson(std::move(json)) {}
  // Every message is reported as coming from about:blank.
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    *source = CoTaskCopy(L"about:blank");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    // The read is logged so a test can check that a message handler actually fetched the payload.
    Log("get_WebMessageAsJson");
    *json = CoTaskCopy(mJson);
    return S_OK;
  }
  // Messages are handed over only as JSON. Reading one as a string always fails with E_INVALIDARG
  // and a null out value.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    *text = nullptr;
    return E_INVALIDARG;
  }

 private:
  std::wstring mJson;
};

class NavigationStartingArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
 public:
  // mId is the web view's running navigation counter, so a starting event and its completed event
  // report the same id.
  NavigationStartingArgs(std::wstring uri, UINT64 id) : mUri(std::move(uri)), mId(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = CoTaskCopy(mUri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(IUnknown** headers) override {
    *headers = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancelled;
    return S_OK;
  }
  // Handlers write their decision through this. RunNavigation and RunFrameNavigation read the
  // public cancelled field once every handler has run, so the last handler to write wins.
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    Log("put_Cancel");
    cancelled = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = mId;
    return S_OK;
  }
  BOOL cancelled = FALSE;

 private:
  std::wstring mUri;
  UINT64 mId;
};

class NavigationCompletedArgs final : public Object<ICoreWebView2NavigationCompletedEventArgs> {
 public:
  // success is FALSE exactly when a starting handler cancelled the navigation.
  NavigationCompletedArgs(BOOL success, UINT64 id) : mSuccess(success), mId(id) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    *success = mSuccess;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(WebErrorStatus* status) override {
    *status = mSuccess ? 0 : 14;  // 14: the operation was cancelled
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = mId;
    return S_OK;
  }

 private:
  BOOL mSuccess;
  UINT64 mId;
};

class ProcessFailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(ProcessFailedKind kind) : mKind(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* kind) override {
    *kind = mKind;
    return S_OK;
  }

 private:
  ProcessFailedKind mKind;
};

// Each request reports the same fixed address and is marked user-initiated. Handing back a new
// window is not supported, so only Handled has any effect.
class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = CoTaskCopy(L"https://example.com/");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override {
    *window = nullptr;
    return S_OK;
  }
  // RequestWindow reads the handled field after all handlers have run and returns it to the test.
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    Log("put_Handled");
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(IUnknown** deferral) override {
    *deferral = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(IUnknown** value) override {
    *value = nullptr;
    return E_NOTIMPL;
  }
  BOOL handled = FALSE;
};

// The dialog always shows the same message with an empty default text. Whatever kind is given is
// reported back unchanged by get_Kind.
class ScriptDialogArgs final : public Object<ICoreWebView2ScriptDialogOpeningEventArgs> {
 public:
  explicit ScriptDialogArgs(ScriptDialogKind kind) : mKind(kind) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = CoTaskCopy(L"about:blank");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Kind(ScriptDialogKind* kind) override {
    *kind = mKind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* message) override {
    *message = CoTaskCopy(L"Are you sure?");
    return S_OK;
  }
  // Accept only records the choice. OpenScriptDialog reads accepted after every handler has run,
  // so one accepting handler is enough for it to return true.
  HRESULT STDMETHODCALLTYPE Accept() override {
    Log("Accept");
    accepted = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* text) override {
    *text = CoTaskCopy(L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR* text) override {
    *text = CoTaskCopy(mResult);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR text) override {
    // A null result text is stored as empty, so get_ResultText always returns a valid string.
    mResult = text != nullptr ? text : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(IUnknown** deferral) override {
    *deferral = nullptr;
    return E_NOTIMPL;
  }
  BOOL accepted = FALSE;

 private:
  ScriptDialogKind mKind;
  std::wstring mResult;
};

// ---------------------------------------------------------------------------------------------
// Settings, web view, controller, environment.

class Settings final : public Object<ICoreWebView2Settings> {
 public:
  // Each setting starts TRUE. The keys are exactly the property names the macro stringizes, so
  // operator[] below finds an existing entry and adds none. StandInSettings prints these entries
  // in the map's alphabetical order.
  std::map<std::string, BOOL> values{
      {"IsScriptEnabled", TRUE},       {"IsWebMessageEnabled", TRUE},  {"AreDefaultScriptDialogsEnabled", TRUE},
      {"IsStatusBarEnabled", TRUE},    {"AreDevToolsEnabled", TRUE},   {"AreDefaultContextMenusEnabled", TRUE},
      {"AreHostObjectsAllowed", TRUE}, {"IsZoomControlEnabled", TRUE}, {"IsBuiltInErrorPageEnabled", TRUE}};
// Defines get_Name and put_Name for one setting, both using the map entry named by #Name, so a
// test sees exactly what the host last wrote.
#define TC_SETTING(Name)                                       \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { \
    *value = values[#Name];                                    \
    return S_OK;                                               \
  }                                                            \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {  \
    values[#Name] = value;                                     \
    return S_OK;                                               \
  }
  TC_SETTING(IsScriptEnabled)
  TC_SETTING(IsWebMessageEnabled)
  TC_SETTING(AreDefaultScriptDialogsEnabled)
  TC_SETTING(IsStatusBarEnabled)
  TC_SETTING(AreDevToolsEnabled)
  TC_SETTING(AreDefaultContextMenusEnabled)
  TC_SETTING(AreHostObjectsAllowed)
  TC_SETTING(IsZoomControlEnabled)
  TC_SETTING(IsBuiltInErrorPageEnabled)
#undef TC_SETTING
};

// Points at the settings of the most recently created web view. It does not hold a reference, and
// ~WebView clears it only if it still points at that view's own settings.
Settings* gSettings = nullptr;  // of the current web view, for StandInSettings

// The handlers of one event, by token.
template <typename Handler>
class Event {
 public:
  // A closed web view refuses new handlers with ERROR_INVALID_STATE before the arguments are
  // checked. Otherwise the handler is kept with one reference under a new token.
  HRESULT Add(Handler* handler, EventRegistrationToken* token, bool closed) {
    if (closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (handler == nullptr || token == nullptr) return E_INVALIDARG;
    // The counter is static per handler type, so events sharing a handler type (mStarting and
    // mFrameStarting) draw from one sequence. Tokens start at 1 and are never reused.
    token->value = ++sNextToken;
    mHandlers.emplace_back(token->value, Held<Handler>(handler));
    return S_OK;
  }
  // Scans in registration order and erases the first match. Tokens are unique, so there is at most
  // one; erasing its Held releases the handler.
  HRESULT Remove(EventRegistrationToken token) {
    for (auto it = mHandlers.begin(); it != mHandlers.end(); ++it) {
      if (it->first == token.value) {
        mHandlers.erase(it);
        return S_OK;
      }
    }
    return S_OK;  // as WebView2: removing an unknown token is no error
  }
  template <typename... Args>
  void Raise(Args... args) {
    std::vector<Handler*> handlers;
    for (auto& entry : mHandlers) {
      entry.second.get()->AddRef();
      handlers.push_back(entry.second.get());
    }
    for (Handler* handler : handlers) {
      handler->Invoke(args...);
      handler->Release();
    }
  }
  // Releases every handler at once; its tokens become unknown, so a later Remove of them still
  // returns S_OK.
  void Clear() { mHandlers.clear(); }

 private:
  static inline std::int64_t sNextToken = 0;
  // Entries stay in registration order, so handlers are invoked in the order they were added.
  std::vector<std::pair<std::int64_t, Held<Handler>>> mHandlers;
};

class WebView final : public Object<ICoreWebView2> {
 public:
  // The reference from new is the one the destructor releases. gSettings now follows this view.
  WebView() : mSettings(new Settings) { gSettings = mSettings; }
  ~WebView() override {
    // The check protects a newer web view's settings pointer from being cleared when an older view
    // is destroyed.
    if (gSettings == mSettings) gSettings = nullptr;
    mSettings->Release();
  }

  // After Close, adding handlers, NavigateToString and ExecuteScript all fail with
  // ERROR_INVALID_STATE. Every handler reference is dropped now rather than at destruction, so
  // StandInHeldHandlers falls as soon as the controller closes, even while the host still holds
  // the web view.
  void Close() {
    mClosed = true;
    mStarting.Clear();
    mCompleted.Clear();
    mMessages.Clear();
    mFailed.Clear();
    mNewWindow.Clear();
    mFrameStarting.Clear();
    mDialogs.Clear();
  }

  // A navigation as the engine runs it: starting (cancellable), then completed.
  bool RunNavigation(const std::wstring& uri) {
    // Ids start at 1 for each web view and are shared with frame navigations. The first navigation
    // is 1, and a frame navigation after it is 2.
    const UINT64 id = ++mNavigationId;
    auto* args = new NavigationStartingArgs(uri, id);
    mStarting.Raise(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
    // The completed event is raised even when the navigation is cancelled, reporting failure. For
    // example, a handler that puts Cancel TRUE gives IsSuccess FALSE with status 14, and the
    // method returns true.
    const bool cancelled = args->cancelled != FALSE;
    args->Release();
    auto* completed = new NavigationCompletedArgs(cancelled ? FALSE : TRUE, id);
    mCompleted.Raise(static_cast<ICoreWebView2*>(this),
                     static_cast<ICoreWebView2NavigationCompletedEventArgs*>(completed));
    completed->Release();
    return cancelled;
  }
  // A navigation of a frame inside the page (an iframe's src, a link aimed at one).
  bool RunFrameNavigation(const std::wstring& uri) {
    // Only the frame-starting handlers run. No completed event follows, and the returned value is
    // whether any handler left Cancel TRUE.
    auto* args = new NavigationStartingArgs(uri, ++mNavigationId);
    mFrameStarting.Raise(static_cast<ICoreWebView2*>(this),
                         static_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
    const bool cancelled = args->cancelled != FALSE;
    args->Release();
    return cancelled;
  }
  // The page calls alert, confirm or prompt with the default dialogs off: the dialog waits for
  // the handlers; it shows only when one accepts it.
  bool OpenScriptDialog(ScriptDialogKind kind) {
    auto* args = new ScriptDialogArgs(kind);
    mDialogs.Raise(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2ScriptDialogOpeningEventArgs*>(args));
    const bool accepted = args->accepted != FALSE;
    args->Release();
    return accepted;
  }
  void PostFromPage(const wchar_t* json) {
    // The handlers run at once, on the calling thread, and none of them goes through the task
    // queue.
    auto* args = new MessageArgs(json);
    mMessages.Raise(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args));
    args->Release();
  }
  void FailProcess(ProcessFailedKind kind) {
    auto* args = new ProcessFailedArgs(kind);
    mFailed.Raise(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2ProcessFailedEventArgs*>(args));
    args->Release();
  }
  bool RequestWindow() {
    auto* args = new NewWindowArgs;
    mNewWindow.Raise(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args));
    const bool handled = args->handled != FALSE;
    args->Release();
    return handled;
  }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    Log("get_Settings");
    // The caller gets its own reference, so the settings object lives while either the caller or
    // this view holds one.
    mSettings->AddRef();
    *settings = mSettings;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    *uri = CoTaskCopy(L"about:blank");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    // Requested addresses are recorded but not loaded. Only NavigateToString produces navigation
    // events.
    Log("Navigate " + Utf8(uri));
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override {
    // The call is logged before the closed check, so refused attempts also appear in the call log.
    Log("NavigateToString");
    if (mClosed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // The limit is in UTF-16 bytes: 1,048,576 characters make exactly 2 MiB and pass, while one
    // more character makes 2,097,154 bytes and gives E_INVALIDARG. A null page is refused too.
    if (html == nullptr || std::wcslen(html) * sizeof(wchar_t) > 2 * 1024 * 1024) return E_INVALIDARG;
    gPageText = Utf8(html);
    // The reference keeps this view alive until the queued navigation has run. The task checks
    // mClosed because the controller may close the view before the task runs, and then no events
    // are raised.
    AddRef();
    Later([this] {
      if (!mClosed) RunNavigation(L"data:text/html;charset=utf-8,...");
      Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    // Each add_/remove_ pair below logs its name, then passes the work to the matching Event,
    // which enforces the closed state and the token rules.
    Log("add_NavigationStarting");
    return mStarting.Add(handler, token, mClosed);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override {
    Log("remove_NavigationStarting");
    return mStarting.Remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                    EventRegistrationToken* token) override {
    Log("add_NavigationCompleted");
    return mCompleted.Add(handler, token, mClosed);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override {
    Log("remove_NavigationCompleted");
    return mCompleted.Remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                        EventRegistrationToken* token) override {
    Log("add_FrameNavigationStarting");
    return mFrameStarting.Add(handler, token, mClosed);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) override {
    Log("remove_FrameNavigationStarting");
    return mFrameStarting.Remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*,
                                                         EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* handler,
                                                    EventRegistrationToken* token) override {
    Log("add_ScriptDialogOpening");
    return mDialogs.Add(handler, token, mClosed);
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) override {
    Log("remove_ScriptDialogOpening");
    return mDialogs.Remove(token);
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override {
    Log("add_ProcessFailed");
    return mFailed.Add(handler, token, mClosed);
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
    Log("remove_ProcessFailed");
    return mFailed.Remove(token);
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    Log("AddScriptToExecuteOnDocumentCreated");
    if (mClosed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // The script is captured immediately. The completion reports S_OK with the id "1" on every
    // call.
    gBridgeScript = Utf8(script);
    // The handler is held through a shared_ptr because std::function needs a copyable callable and
    // Held can only be moved. A null handler becomes an empty Held, which the task skips.
    auto held = std::make_shared<Held<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>>(handler);
    Later([held] {
      if (held->get() != nullptr) held->get()->Invoke(S_OK, L"1");
      held->Reset();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    Log("ExecuteScript");
    if (mClosed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // The separator goes in only when scripts are already recorded, so StandInClearCalls starts a
    // fresh sequence with no leading separator.
    if (!gScripts.empty()) gScripts += kStandInScriptSeparator;
    gScripts += Utf8(script);
    // With no handler the script is still recorded and nothing is queued. With one, its completion
    // later receives the result text "null".
    if (handler != nullptr) {
      auto held = std::make_shared<Held<ICoreWebView2ExecuteScriptCompletedHandler>>(handler);
      Later([held] {
        held->get()->Invoke(S_OK, L"null");
        held->Reset();
      });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CapturePreview(CapturePreviewImageFormat, IUnknown*, IUnknown*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Reload() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    Log("add_WebMessageReceived");
    return mMessages.Add(handler, token, mClosed);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
    Log("remove_WebMessageReceived");
    return mMessages.Remove(token);
  }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, IUnknown*) override { return E_NOTIMPL; }
  // No process id is available: the value is zeroed and E_NOTIMPL is returned.
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) override {
    *value = 0;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR, IUnknown**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stop() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override {
    Log("add_NewWindowRequested");
    return mNewWindow.Add(handler, token, mClosed);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {
    Log("remove_NewWindowRequested");
    return mNewWindow.Remove(token);
  }

 private:
  Settings* mSettings;
  bool mClosed = false;
  UINT64 mNavigationId = 0;
  Event<ICoreWebView2NavigationStartingEventHandler> mStarting;
  Event<ICoreWebView2NavigationCompletedEventHandler> mCompleted;
  Event<ICoreWebView2WebMessageReceivedEventHandler> mMessages;
  Event<ICoreWebView2ProcessFailedEventHandler> mFailed;
  Event<ICoreWebView2NewWindowRequestedEventHandler> mNewWindow;
  Event<ICoreWebView2NavigationStartingEventHandler> mFrameStarting;
  Event<ICoreWebView2ScriptDialogOpeningEventHandler> mDialogs;
};

WebView* gWebView = nullptr;  // the open web view, for the control exports (not a reference)

class Controller final : public Object<ICoreWebView2Controller2> {
 public:
  // The first version is the second's base: both identifiers give this object.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    // ICoreWebView2Controller2 derives from ICoreWebView2Controller, so the same object answers
    // both identifiers. Any other identifier goes to ComObject's own lookup.
    if (object != nullptr && SameGuid(iid, ICoreWebView2Controller::iid)) {
      AddRef();
      *object = static_cast<ICoreWebView2Controller*>(this);
      return S_OK;
    }
    return Object<ICoreWebView2Controller2>::QueryInterface(iid, object);
  }
  // The controller owns the new web view's first reference. A STATIC child window stands for the
  // runtime's own window, so the host can see a child appear in its parent and follow it as it is
  // moved and destroyed. gWebView follows the newest controller's view.
  explicit Controller(HWND parent) : mParent(parent), mWebView(new WebView) {
    // The web view's own window inside the parent, as the real runtime makes one.
    mWindow = CreateWindowExW(0, L"STATIC", L"WebView2 stand-in", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    gWebView = mWebView;
  }
  ~Controller() override {
    // CloseNow does nothing if Close already ran, so releasing after an explicit Close does not
    // close twice.
    CloseNow();
    mWebView->Release();
  }

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
    *visible = mVisible;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    // Logged as 1 or 0 before the closed check, so refused calls also show in the log.
    Log(std::string("put_IsVisible ") + (visible ? "1" : "0"));
    if (mClosed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    mVisible = visible;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    *bounds = mBounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    // Logged as left, top, right and bottom in that order. {10,20,110,70} logs "put_Bounds 10 20
    // 110 70" and moves the child to (10,20) at 100 by 50, without repainting.
    Log("put_Bounds " + std::to_string(bounds.left) + " " + std::to_string(bounds.top) + " " +
        std::to_string(bounds.right) + " " + std::to_string(bounds.bottom));
    if (mClosed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    mBounds = bounds;
    if (mWindow != nullptr) {
      MoveWindow(mWindow, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, FALSE);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoom) override {
    *zoom = 1.0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_GotFocus(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_LostFocus(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override {
    *parent = mParent;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  // Every call is logged, but only the first one closes anything.
  HRESULT STDMETHODCALLTYPE Close() override {
    Log("Close");
    CloseNow();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webView) override {
    Log("get_CoreWebView2");
    // After Close the web view is no longer handed out, even though this controller still owns it
    // until it is destroyed.
    if (mClosed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    mWebView->AddRef();
    *webView = mWebView;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(Color* colour) override {
    *colour = mBackground;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color colour) override {
    // The colour is logged as eight hex digits in A, R, G, B order: opaque red (A=255, R=255, G=0,
    // B=0) logs "put_DefaultBackgroundColor ffff0000". 48 bytes hold the 27-character prefix, the
    // digits and the terminator.
    char text[48];
    std::snprintf(text, sizeof text, "put_DefaultBackgroundColor %02x%02x%02x%02x", colour.A, colour.R, colour.G,
                  colour.B);
    Log(text);
    if (mClosed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    mBackground = colour;
    return S_OK;
  }

  // Read by StandInBounds; it returns the last bounds accepted before the controller closed.
  const RECT& Bounds() const { return mBounds; }

 private:
  // The web view is closed first so its handlers are released and its script calls start failing.
  // gWebView is cleared only if it is still this controller's view. The IsWindow check covers a
  // child that Windows already destroyed together with its parent.
  void CloseNow() {
    if (mClosed) return;
    mClosed = true;
    mWebView->Close();
    if (gWebView == mWebView) gWebView = nullptr;
    if (mWindow != nullptr && IsWindow(mWindow)) DestroyWindow(mWindow);
    mWindow = nullptr;
  }

  HWND mParent;
  HWND mWindow = nullptr;
  WebView* mWebView;
  RECT mBounds{};
  BOOL mVisible = FALSE;
  Color mBackground{255, 255, 255, 255};  // as the runtime starts: opaque white
  bool mClosed = false;
};

Controller* gController = nullptr;  // the last controller made, while it lives

class Environment final : public Object<ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    Log("CreateCoreWebView2Controller");
    // A null handler fails at once and nothing is queued. Any other request completes later on the
    // message loop.
    if (handler == nullptr) return E_POINTER;
    auto held = std::make_shared<Held<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>>(handler);
    Later([held, parent] {
      // The parent is checked when the task runs rather than when the call is made, so destroying
      // the parent in between gives E_ABORT with no controller.
      if (!IsWindow(parent)) {
        held->get()->Invoke(E_ABORT, nullptr);  // the parent went before the web view was made
      } else {
        auto* controller = new Controller(parent);
        // gController is set before the handler runs, so the test exports can see the new
        // controller from inside the completion.
        gController = controller;
        held->get()->Invoke(S_OK, controller);
        // This drops the creation reference. If the handler kept none, the controller is destroyed
        // here, which closes its web view.
        controller->Release();
      }
      held->Reset();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IUnknown*, int, LPCWSTR, LPCWSTR, IUnknown**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    *version = CoTaskCopy(L"0.0.0.0 (stand-in)");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override { return E_NOTIMPL; }
};

// Both exported entries arrive here, logging their own names. The synchronous result is S_OK
// unless the handler is null; any queued failure reaches the handler instead, with a null
// environment.
HRESULT CreateEnvironment(const char* entry, LPCWSTR userDataFolder,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  Log(entry);
  // This check comes before the folder is stored and before the pending failure is taken, so a
  // call without a handler leaves both for the next valid call.
  if (handler == nullptr) return E_POINTER;
  gUserDataFolder = Utf8(userDataFolder);
  const HRESULT failure = gFailNextEnvironment;
  gFailNextEnvironment = S_OK;
  auto held = std::make_shared<Held<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>>(handler);
  Later([held, failure] {
    if (FAILED(failure)) {
      held->get()->Invoke(failure, nullptr);
    } else {
      // As with the controller, the handler must AddRef the environment to keep it; otherwise this
      // Release destroys it.
      auto* environment = new Environment;
      held->get()->Invoke(S_OK, environment);
      environment->Release();
    }
    held->Reset();
  });
  return S_OK;
}

// The returned pointer is valid only until the next call that returns text. Every Text export
// shares gText, so a caller copies each result before asking for another.
const char* Text(std::string text) {
  gText = std::move(text);
  return gText.c_str();
}

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(BOOL, int runtimeType, LPCWSTR userDataFolder, IUnknown*,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // Any runtime type other than kInstalledRuntime is refused with E_INVALIDARG before anything is
  // logged.
  if (runtimeType != kInstalledRuntime) return E_INVALIDARG;
  return CreateEnvironment("CreateWebViewEnvironmentWithOptionsInternal", userDataFolder, handler);
}

// The browser folder argument is ignored. The user data folder and the handler follow the same
// path as the runtime entry above.
__declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(LPCWSTR, LPCWSTR userDataFolder, IUnknown*,
                                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return CreateEnvironment("CreateCoreWebView2EnvironmentWithOptions", userDataFolder, handler);
}

__declspec(dllexport) int StandInLiveObjects() { return gLiveObjects; }
__declspec(dllexport) int StandInHeldHandlers() { return gHeldHandlers; }
__declspec(dllexport) const char* StandInCalls() { return Text(gCalls); }
// Clears the call log and the recorded scripts only. Page text, the bridge script and the user
// data folder keep their last values.
__declspec(dllexport) void StandInClearCalls() {
  gCalls.clear();
  gScripts.clear();
}
__declspec(dllexport) const char* StandInPageText() { return Text(gPageText); }
__declspec(dllexport) const char* StandInBridgeScript() { return Text(gBridgeScript); }
__declspec(dllexport) const char* StandInScripts() { return Text(gScripts); }
__declspec(dllexport) const char* StandInUserDataFolder() { return Text(gUserDataFolder); }
// Lists the newest web view's settings as "name=1" or "name=0" lines in alphabetical order. With
// no web view the result is empty.
__declspec(dllexport) const char* StandInSettings() {
  std::string text;
  if (gSettings != nullptr) {
    for (const auto& [name, value] : gSettings->values) text += name + "=" + (value ? "1" : "0") + "\n";
  }
  return Text(text);
}
// The message handlers run synchronously inside this call. Without an open web view nothing
// happens.
__declspec(dllexport) void StandInPostMessage(const wchar_t* json) {
  if (gWebView != nullptr) gWebView->PostFromPage(json);
}
__declspec(dllexport) void StandInFailProcess(int kind) {
  if (gWebView != nullptr) gWebView->FailProcess(kind);
}
// Returns 1 when a starting handler cancelled the navigation. It returns 0 when none did or no web
// view is open.
__declspec(dllexport) int StandInNavigate(const wchar_t* uri) {
  return gWebView != nullptr && gWebView->RunNavigation(uri);
}
__declspec(dllexport) int StandInRequestWindow() { return gWebView != nullptr && gWebView->RequestWindow(); }
__declspec(dllexport) int StandInNavigateFrame(const wchar_t* uri) {
  return gWebView != nullptr && gWebView->RunFrameNavigation(uri);
}
// Returns 1 only if a handler accepted the dialog. With no open web view it returns 0.
__declspec(dllexport) int StandInOpenScriptDialog(int kind) {
  return gWebView != nullptr && gWebView->OpenScriptDialog(kind);
}
// The controller's bounds are used only while a web view is open; otherwise the result is an empty
// RECT.
__declspec(dllexport) void StandInBounds(RECT* bounds) {
  *bounds = gWebView != nullptr && gController != nullptr ? gController->Bounds() : RECT{};
}
// Only a failing HRESULT has an effect. S_OK, or any other success code, leaves the next creation
// to succeed normally.
__declspec(dllexport) void StandInFailNextEnvironment(HRESULT result) { gFailNextEnvironment = result; }
}
