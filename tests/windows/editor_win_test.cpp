// The editor of the built Windows bundle, opened as a Windows VST3 host opens it, under Wine with a
// real window (tests/windows/with_display.sh): the module is loaded, the controller's
// createView("editor") gives the plug view, attached() gets the host's HWND. WebView2 is our
// stand-in (webview2_standin.cpp), found through the same lookup as the real runtime: EdgeUpdate's
// registry entry in this test's own Wine prefix names a folder that holds it as
// EBWebView\x64\EmbeddedBrowserWebView.dll. The stand-in records what the plug-in asks of WebView2
// and plays the page's side.
//
// TC_BUNDLE_DIR: the built bundle; TC_STANDIN_DLL: the stand-in.

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "page/EditorPage.h"
#include "platform/framework/base64.h"
#include "platform/framework/win/utf16.h"
#include "platform/vst3/com.h"
#include "platform/vst3/interfaces/edit_controller.h"
#include "platform/vst3/interfaces/plug_view.h"
#include "platform/webview/win/webview2_runtime.h"
#include "tests/windows/webview2_standin.h"
#include "tools/offline_host/module.h"
#include "tools/offline_host/plugin_instance.h"

namespace tc::vst3 {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr ParamID kBypassId = 43;  // the plug-in's own "Bypass" switch

std::wstring Wide(const std::string& utf8) { return fw::win::WideFromUtf8(utf8).value(); }

// Runs the thread's message loop until `done` holds or `timeout` passes; returns `done()`.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(2);
  }
  return true;
}
void PumpFor(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  PumpUntil([&] { return std::chrono::steady_clock::now() > end; }, duration + 1s);
}

// The host's side of the view: its frame resizes the host window, then tells the view.
class HostFrame final : public IPlugFrame {
 public:
  explicit HostFrame(HWND window) : mWindow(window) {}
  tresult TC_VST3_API queryInterface(const TUID queried, void** object) override {
    if (SameIid(queried, FUnknown::iid) || SameIid(queried, IPlugFrame::iid)) {
      *object = static_cast<IPlugFrame*>(this);
      ++references;
      return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
  }
  uint32 TC_VST3_API addRef() override { return ++references; }
  uint32 TC_VST3_API release() override { return --references; }
  tresult TC_VST3_API resizeView(IPlugView* view, ViewRect* rect) override {
    resizes.emplace_back(rect->right - rect->left, rect->bottom - rect->top);
    if (refuse) return kResultFalse;
    SetWindowPos(mWindow, nullptr, 0, 0, rect->right - rect->left, rect->bottom - rect->top, SWP_NOMOVE | SWP_NOZORDER);
    return view->onSize(rect);
  }
  int references = 0;
  bool refuse = false;  // the host keeps its window's size
  std::vector<std::pair<int, int>> resizes;

 private:
  HWND mWindow;
};

// The stand-in's control exports, from the copy the plug-in loaded.
struct StandIn {
  HMODULE module = nullptr;
  template <typename Function>
  Function Get(const char* name) const {
    auto function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (function == nullptr) ADD_FAILURE() << "the stand-in has no " << name;
    return function;
  }
  std::string Text(const char* name) const { return Get<StandInTextFunction>(name)(); }
  int Count(const char* name) const { return Get<StandInCountFunction>(name)(); }
  void ClearCalls() const { Get<StandInVoidFunction>(kStandInClearCalls)(); }
  void Post(const std::wstring& json) const { Get<StandInPostFunction>(kStandInPostMessage)(json.c_str()); }
  // Every executed script text, split into single calls ("SPVFD(3, 0.5)"), in order.
  std::vector<std::string> ScriptCalls() const {
    std::vector<std::string> calls;
    std::string all = Text(kStandInScripts);
    for (auto& piece : {std::string(kStandInScriptSeparator)}) {
      for (std::size_t at; (at = all.find(piece)) != std::string::npos;) all.replace(at, piece.size(), ";\n");
    }
    std::size_t start = 0;
    while (start < all.size()) {
      std::size_t end = all.find(";\n", start);
      if (end == std::string::npos) end = all.size();
      if (end > start) calls.push_back(all.substr(start, end - start));
      start = end + 2;
    }
    return calls;
  }
  bool Called(const std::string& name) const { return Text(kStandInCalls).find(name + "\n") != std::string::npos; }
};

// A page message "SAMFUI" with `tag` and `text` as the page sends it (UTF-8, base64).
std::wstring Samfui(int tag, const std::string& text) {
  return Wide("{\"msg\":\"SAMFUI\",\"msgTag\":" + std::to_string(tag) + ",\"ctrlTag\":-1,\"data\":\"" +
              fw::EncodeBase64(text.data(), text.size()) + "\"}");
}

class EditorWin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The runtime's folder, as EdgeUpdate registers it: <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    sRuntimeFolder = fs::path(temp) / ("tc-webview2-standin-" + std::to_string(GetCurrentProcessId())) / "120.0.0.0";
    fs::create_directories(sRuntimeFolder / "EBWebView" / "x64");
    fs::copy_file(fs::path(Wide(TC_STANDIN_DLL)), sRuntimeFolder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll",
                  fs::copy_options::overwrite_existing);
    RegisterRuntime(true);
    sModule = host::Module::load(TC_BUNDLE_DIR, "tc-editor-test-host");
  }
  static void TearDownTestSuite() {
    sModule.reset();
    RegisterRuntime(false);
    std::error_code ignored;
    fs::remove_all(sRuntimeFolder.parent_path(), ignored);
  }

  // Writes (or deletes) EdgeUpdate's entry for the runtime in HKCU.
  static void RegisterRuntime(bool present) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, webview2::kRuntimeClientStateKey, 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (present) {
      const std::wstring folder = sRuntimeFolder.wstring();
      RegSetValueExW(key, webview2::kRuntimeFolderValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                     static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    } else {
      RegDeleteValueW(key, webview2::kRuntimeFolderValue);
    }
    RegCloseKey(key);
  }

  void SetUp() override {
    instance = std::make_unique<host::PluginInstance>(sModule, sModule->firstAudioEffectClass().cid);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TcEditorTestHost";
    RegisterClassW(&windowClass);
    hostWindow = CreateWindowExW(0, windowClass.lpszClassName, L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 1200,
                                 800, nullptr, nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(hostWindow, nullptr) << "no window: is there a display (with_display.sh)?";
    frame = std::make_unique<HostFrame>(hostWindow);
  }

  void TearDown() override {
    if (view != nullptr) {
      view->removed();
      view->release();
      view = nullptr;
    }
    PumpFor(50ms);
    if (hostWindow != nullptr && IsWindow(hostWindow)) DestroyWindow(hostWindow);
    instance.reset();
  }

  IPlugView* CreateView() {
    IPlugView* created = instance->controller().createView(ViewType::kEditor);
    if (created != nullptr) created->setFrame(frame.get());
    return created;
  }

  // Creates and attaches the view, then waits until the page has loaded and the start-up data
  // has gone out (the user preset list is its last message).
  void OpenEditor() {
    view = CreateView();
    ASSERT_NE(view, nullptr);
    // What the stand-in recorded for earlier tests goes (it is loaded from the first opening on).
    standIn.module = GetModuleHandleW(L"EmbeddedBrowserWebView.dll");
    if (standIn.module != nullptr) standIn.ClearCalls();
    ASSERT_EQ(view->attached(hostWindow, kPlatformTypeHWND), kResultOk);
    standIn.module = GetModuleHandleW(L"EmbeddedBrowserWebView.dll");
    ASSERT_NE(standIn.module, nullptr) << "the plug-in did not load the registered runtime";
    ASSERT_TRUE(PumpUntil([&] { return standIn.Text(kStandInScripts).find("SAMFD(200,") != std::string::npos; }))
        << standIn.Text(kStandInCalls);
  }

  // The view's window in the host's window, or null.
  HWND ViewWindow() const { return GetWindow(hostWindow, GW_CHILD); }

  // Sets of response curves executed since the stand-in's calls were last cleared: the five
  // messages of a tick go together (90 to 93, then the EQ curve, 94).
  int CurveSets() const {
    const auto calls = standIn.ScriptCalls();
    int bands = 0;
    int eq = 0;
    for (const std::string& call : calls) {
      for (int tag = 90; tag <= 93; ++tag) bands += call.rfind("SAMFD(" + std::to_string(tag) + ",", 0) == 0 ? 1 : 0;
      eq += call.rfind("SAMFD(94,", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(bands, 4 * eq) << "curves of a tick left out";
    return eq;
  }

  std::vector<double> Values() const {
    std::vector<double> values;
    for (ParamID id = 0; id < 51; ++id) values.push_back(instance->controller().getParamNormalized(id));
    return values;
  }

  static inline std::shared_ptr<host::Module> sModule;
  static inline fs::path sRuntimeFolder;
  std::unique_ptr<host::PluginInstance> instance;
  HWND hostWindow = nullptr;
  std::unique_ptr<HostFrame> frame;
  IPlugView* view = nullptr;
  StandIn standIn;
};

TEST_F(EditorWin, ShowsTheBuiltPageAndSendsTheStartUpDataInOrder) {
  IPlugView* probe = CreateView();
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->isPlatformTypeSupported(kPlatformTypeHWND), kResultTrue);
  EXPECT_EQ(probe->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultFalse);
  probe->release();

  OpenEditor();
  // The page text handed to WebView2 is the built page.
  const std::unique_ptr<char[]> page = DecodeEditorPage();
  EXPECT_EQ(standIn.Text(kStandInPageText), std::string(page.get()));
  EXPECT_EQ(standIn.Text(kStandInBridgeScript), "function IPlugSendMsg(m) {window.chrome.webview.postMessage(m)};");
  // The runtime's own entry was used, with the plug-in's folder for WebView2's data.
  EXPECT_TRUE(standIn.Called("CreateWebViewEnvironmentWithOptionsInternal"));
  wchar_t localAppData[MAX_PATH];
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, localAppData), S_OK);
  EXPECT_EQ(standIn.Text(kStandInUserDataFolder),
            fw::win::Utf8FromWide(std::wstring(localAppData) + L"\\TavrikCorvel\\WebView2").value());
  // No context menu, script dialogs, developer tools, zoom or host objects; scripts and messages on.
  EXPECT_EQ(standIn.Text(kStandInSettings),
            "AreDefaultContextMenusEnabled=0\nAreDefaultScriptDialogsEnabled=0\nAreDevToolsEnabled=0\n"
            "AreHostObjectsAllowed=0\nIsBuiltInErrorPageEnabled=0\nIsScriptEnabled=1\nIsStatusBarEnabled=0\n"
            "IsWebMessageEnabled=1\nIsZoomControlEnabled=0\n");
  // The view's window is the editor's default size, and so are the web view's bounds.
  RECT client{};
  ASSERT_NE(ViewWindow(), nullptr);
  GetClientRect(ViewWindow(), &client);
  EXPECT_EQ(client.right, 1080);
  EXPECT_EQ(client.bottom, 720);
  RECT bounds{};
  standIn.Get<StandInBoundsFunction>(kStandInBounds)(&bounds);
  EXPECT_EQ(bounds.right, 1080);
  EXPECT_EQ(bounds.bottom, 720);

  // 51 descriptions in index order, then 51 values in index order, the information object, the
  // user preset list (the curves of the timer may come between them).
  std::vector<std::string> startUp;
  for (const std::string& call : standIn.ScriptCalls()) {
    if (call.rfind("SCMFD(", 0) == 0 || call.rfind("SPVFD(", 0) == 0 || call.rfind("SAMFD(-2,", 0) == 0 ||
        call.rfind("SAMFD(200,", 0) == 0) {
      startUp.push_back(call);
    }
  }
  ASSERT_EQ(startUp.size(), 51u + 51u + 2u);
  for (int i = 0; i < 51; ++i) {
    EXPECT_EQ(startUp[i].rfind("SCMFD(" + std::to_string(i) + ", -1, ", 0), 0u) << startUp[i];
    EXPECT_EQ(startUp[51 + i].rfind("SPVFD(" + std::to_string(i) + ", ", 0), 0u) << startUp[51 + i];
  }
  EXPECT_EQ(startUp[102].rfind("SAMFD(-2, ", 0), 0u);
  EXPECT_EQ(startUp[103].rfind("SAMFD(200, ", 0), 0u);
  // The timer's first tick sends the curves; later ticks, with nothing changed, send nothing.
  PumpFor(400ms);
  EXPECT_EQ(CurveSets(), 1);
}

// While the host's window is hidden or minimised, no one can see the page: the web view is made
// invisible and the plug-in sends no curves, whatever changes; shown again, the page gets the
// curves of that moment with the next tick.
TEST_F(EditorWin, NoCurvesWhileTheWindowIsHiddenOrMinimised) {
  // Noise through the plug-in: the band curves show its detectors' peaks, so that moving a
  // crossover moves them.
  instance->startProcessing(host::ProcessSettings{});
  std::vector<float> left(512), right(512);
  float* channels[2] = {left.data(), right.data()};
  std::uint32_t seed = 1;
  for (int block = 0; block < 20; ++block) {
    for (int i = 0; i < 512; ++i) {
      seed = seed * 1664525u + 1013904223u;
      left[i] = right[i] = 0.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    instance->process(channels, channels, 512);
  }
  OpenEditor();
  ASSERT_TRUE(PumpUntil([&] { return CurveSets() == 1; }));
  struct Case {
    const char* what;
    int hide;
    int show;
  };
  const Case cases[] = {{"hidden", SW_HIDE, SW_SHOW}, {"minimised", SW_MINIMIZE, SW_RESTORE}};
  double lowCross = 0.2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    standIn.ClearCalls();
    ShowWindow(hostWindow, c.hide);
    ASSERT_TRUE(PumpUntil([&] { return standIn.Called("put_IsVisible 0"); }));
    // A new crossover frequency would move the band curves.
    standIn.Post(L"{\"msg\":\"SPVFUI\",\"paramIdx\":44,\"value\":" + std::to_wstring(lowCross += 0.2) + L"}");
    PumpFor(300ms);
    EXPECT_EQ(CurveSets(), 0);
    ShowWindow(hostWindow, c.show);
    ASSERT_TRUE(PumpUntil([&] { return CurveSets() == 1; }));
    EXPECT_TRUE(standIn.Called("put_IsVisible 1"));
    PumpFor(200ms);
    EXPECT_EQ(CurveSets(), 1) << "nothing more while nothing changes";
  }
  instance->stopProcessing();
}

TEST_F(EditorWin, PageMessagesReachThePlugInAndTheHost) {
  OpenEditor();
  // A value from the page: the plug-in's parameter changes and the host hears performEdit.
  instance->componentHandler().clear();
  standIn.Post(L"{\"msg\":\"SPVFUI\",\"paramIdx\":43,\"value\":1}");
  EXPECT_EQ(instance->controller().getParamNormalized(kBypassId), 1.0);
  const auto& calls = instance->componentHandler().calls();
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [](const auto& call) {
    return call.kind == host::ComponentHandler::Call::kPerformEdit && call.id == kBypassId && call.value == 1.0;
  }));
  standIn.Post(L"{\"msg\":\"SPVFUI\",\"paramIdx\":43,\"value\":0}");

  // A factory preset picked on the page.
  const std::vector<double> defaults = Values();
  standIn.Post(Samfui(100, "Drum Bus"));
  EXPECT_NE(Values(), defaults);
  standIn.Post(Samfui(100, "Empty"));
  EXPECT_EQ(Values(), defaults);
}

TEST_F(EditorWin, AUserPresetSavedFromThePageIsFoundAndLoadsBack) {
  OpenEditor();
  const std::string name = "\xC3\x89t\xC3\xA9 chaud";  // "Été chaud"
  wchar_t localAppData[MAX_PATH];
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, localAppData), S_OK);
  const fs::path file = fs::path(localAppData) / L"TavrikCorvel" / (Wide(name) + L".fxp");
  std::error_code ignored;
  fs::remove(file, ignored);

  standIn.Post(L"{\"msg\":\"SPVFUI\",\"paramIdx\":5,\"value\":0.25}");
  const std::vector<double> saved = Values();
  standIn.ClearCalls();
  standIn.Post(Samfui(102, name));
  EXPECT_TRUE(fs::exists(file)) << file.string();
  PumpFor(100ms);
  // The new list reaches the page with the name in it.
  bool listed = false;
  for (const std::string& call : standIn.ScriptCalls()) {
    const std::string prefix = "SAMFD(200, ";
    if (call.rfind(prefix, 0) != 0) continue;
    const auto open = call.find('"');
    const auto close = call.rfind('"');
    const auto payload = fw::DecodeBase64Payload(std::string_view(call).substr(open + 1, close - open - 1));
    const std::string json(payload.begin(), payload.end());
    listed = listed || json.find("\"" + name + "\"") != std::string::npos;
  }
  EXPECT_TRUE(listed) << "the saved preset is not in the list sent to the page";

  standIn.Post(L"{\"msg\":\"SPVFUI\",\"paramIdx\":5,\"value\":0.75}");
  EXPECT_NE(Values(), saved);
  standIn.Post(Samfui(101, name));
  EXPECT_EQ(Values(), saved);
  fs::remove(file, ignored);
}

TEST_F(EditorWin, ResizeBothWays) {
  OpenEditor();
  standIn.ClearCalls();
  ViewRect size{};
  RECT bounds{};
  // A host that refuses: the view and the page keep their size.
  frame->refuse = true;
  standIn.Post(Samfui(-99, "{\"x\":800,\"y\":500}"));
  ASSERT_EQ(frame->resizes.size(), 1u);
  view->getSize(&size);
  EXPECT_EQ(size.right - size.left, 1080);
  EXPECT_EQ(size.bottom - size.top, 720);
  standIn.Get<StandInBoundsFunction>(kStandInBounds)(&bounds);
  EXPECT_EQ(bounds.right, 1080);
  EXPECT_EQ(bounds.bottom, 720);
  frame->refuse = false;
  frame->resizes.clear();
  // The page's resize corner asks the host, which resizes and calls onSize.
  standIn.Post(Samfui(-99, "{\"x\":900,\"y\":600}"));
  ASSERT_EQ(frame->resizes.size(), 1u);
  EXPECT_EQ(frame->resizes[0], std::make_pair(900, 600));
  view->getSize(&size);
  EXPECT_EQ(size.right - size.left, 900);
  EXPECT_EQ(size.bottom - size.top, 600);
  standIn.Get<StandInBoundsFunction>(kStandInBounds)(&bounds);
  EXPECT_EQ(bounds.right, 900);
  EXPECT_EQ(bounds.bottom, 600);
  // The host resizes on its own: onSize moves the window and the web view.
  ViewRect rect{0, 0, 700, 466};
  EXPECT_EQ(view->onSize(&rect), kResultOk);
  standIn.Get<StandInBoundsFunction>(kStandInBounds)(&bounds);
  EXPECT_EQ(bounds.right, 700);
  EXPECT_EQ(bounds.bottom, 466);
  RECT client{};
  GetClientRect(ViewWindow(), &client);
  EXPECT_EQ(client.right, 700);
  EXPECT_EQ(client.bottom, 466);
}

// Until the page paints, the view's window and the web view show the page's background: in Auto
// (the plug-in's default UI mode) light or dark as Windows' app mode is, which WebView2 follows.
TEST_F(EditorWin, TheWindowShowsThePagesBackgroundUntilThePagePaints) {
  const wchar_t* kPersonalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
  const auto setAppMode = [&](int light) {  // -1: no value, as on a system never set
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kPersonalize, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD value = static_cast<DWORD>(light);
    if (light < 0) {
      RegDeleteValueW(key, L"AppsUseLightTheme");
    } else {
      RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    RegCloseKey(key);
  };
  // [app mode, the window's pixel, the web view's default colour as the stand-in logs it]
  const struct {
    int appModeLight;
    COLORREF pixel;
    const char* webViewColour;
  } cases[] = {
      {-1, RGB(255, 255, 255), "ffffffff"}, {0, RGB(33, 37, 41), "ff212529"}, {1, RGB(255, 255, 255), "ffffffff"}};
  for (const auto& c : cases) {
    SCOPED_TRACE("AppsUseLightTheme " + std::to_string(c.appModeLight));
    setAppMode(c.appModeLight);
    standIn.module = GetModuleHandleW(L"EmbeddedBrowserWebView.dll");
    if (standIn.module != nullptr) standIn.ClearCalls();
    view = CreateView();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->attached(hostWindow, kPlatformTypeHWND), kResultOk);
    // At once: the window as it first paints, before WebView2 has made anything.
    ASSERT_NE(ViewWindow(), nullptr);
    RedrawWindow(ViewWindow(), nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ERASENOW | RDW_UPDATENOW);
    HDC dc = GetDC(ViewWindow());
    EXPECT_EQ(GetPixel(dc, 4, 4), c.pixel);
    ReleaseDC(ViewWindow(), dc);
    standIn.module = GetModuleHandleW(L"EmbeddedBrowserWebView.dll");
    ASSERT_TRUE(PumpUntil([&] { return standIn.Called("NavigateToString"); }));
    EXPECT_TRUE(standIn.Called(std::string("put_DefaultBackgroundColor ") + c.webViewColour))
        << standIn.Text(kStandInCalls);
    view->removed();
    view->release();
    view = nullptr;
  }
  setAppMode(-1);
}

TEST_F(EditorWin, NavigationAwayNewWindowsAndHostileMessagesAreRefused) {
  OpenEditor();
  EXPECT_EQ(standIn.Get<StandInNavigateFunction>(kStandInNavigate)(L"https://example.com/"), 1);
  EXPECT_EQ(standIn.Get<StandInRequestWindowFunction>(kStandInRequestWindow)(), 1);
  // Nothing loads into a frame, and no script dialog shows, whatever its kind.
  for (const wchar_t* uri : {L"https://example.com/", L"about:blank", L"data:text/html,x"}) {
    EXPECT_EQ(standIn.Get<StandInNavigateFrameFunction>(kStandInNavigateFrame)(uri), 1)
        << fw::win::Utf8FromWide(uri).value_or("?");
  }
  for (const webview2::ScriptDialogKind kind : {webview2::kScriptDialogAlert, webview2::kScriptDialogConfirm,
                                                webview2::kScriptDialogPrompt, webview2::kScriptDialogBeforeUnload}) {
    EXPECT_EQ(standIn.Get<StandInOpenScriptDialogFunction>(kStandInOpenScriptDialog)(kind), 0) << "kind " << kind;
  }
  // (Both events are subscribed to: a stand-in without a handler would not refuse.)
  EXPECT_TRUE(standIn.Called("add_FrameNavigationStarting"));
  EXPECT_TRUE(standIn.Called("add_ScriptDialogOpening"));

  const std::vector<double> before = Values();
  const std::wstring hostile[] = {
      L"\"SPVFUI\"",                                                     // a string, not an object
      L"[1,2,3]",                                                        // an array
      L"{\"msg\":\"SPVFUI\",\"paramIdx\":\"5\",\"value\":0.5}",          // wrong member type
      L"{\"msg\":\"SPVFUI\",\"paramIdx\":99,\"value\":0.5}",             // no such parameter
      L"{\"msg\":\"SPVFUI\",\"paramIdx\":5,\"value\":1e999}",            // not a number JSON allows
      L"{\"msg\":\"SAMFUI\",\"msgTag\":102,\"ctrlTag\":-1,\"data\":7}",  // data not a string
      std::wstring(L"{\"msg\":\"SAMFUI\",\"msgTag\":102,\"ctrlTag\":-1,\"data\":\"") + wchar_t(0xD800) + L"\"}",
      L"{\"msg\":",  // cut short
      std::wstring(L"{\"msg\":\"SPVFUI\",\"paramIdx\":5,\"value\":0.5,\"pad\":\"") +
          std::wstring(17 * 1024 * 1024, L'x') + L"\"}",
  };
  for (const std::wstring& message : hostile) standIn.Post(message);
  EXPECT_EQ(Values(), before);
  // The editor still works.
  standIn.Post(L"{\"msg\":\"SPVFUI\",\"paramIdx\":43,\"value\":1}");
  EXPECT_EQ(instance->controller().getParamNormalized(kBypassId), 1.0);
}

TEST_F(EditorWin, RemovedReleasesEverythingAndStopsTheTimer) {
  OpenEditor();
  EXPECT_GT(standIn.Count(kStandInLiveObjects), 0);
  EXPECT_GT(standIn.Count(kStandInHeldHandlers), 0);
  EXPECT_EQ(view->removed(), kResultOk);
  PumpFor(50ms);
  EXPECT_EQ(standIn.Count(kStandInLiveObjects), 0);
  EXPECT_EQ(standIn.Count(kStandInHeldHandlers), 0);
  EXPECT_EQ(ViewWindow(), nullptr);
  standIn.ClearCalls();
  PumpFor(300ms);
  EXPECT_EQ(standIn.Text(kStandInCalls), "");
  view->release();
  view = nullptr;
}

TEST_F(EditorWin, AFailedWebProcessIsReportedAndReopeningRecovers) {
  OpenEditor();
  standIn.Get<StandInFailFunction>(kStandInFailProcess)(1);  // the page's process ended
  standIn.ClearCalls();
  PumpFor(300ms);
  EXPECT_FALSE(standIn.Called("ExecuteScript")) << "the plug-in goes on sending to a dead page";
  // Reopening: a new web view with the page and the whole start-up sequence.
  view->removed();
  PumpFor(20ms);
  EXPECT_EQ(standIn.Count(kStandInLiveObjects), 0);
  standIn.ClearCalls();
  ASSERT_EQ(view->attached(hostWindow, kPlatformTypeHWND), kResultOk);
  ASSERT_TRUE(PumpUntil([&] { return standIn.Text(kStandInScripts).find("SAMFD(200,") != std::string::npos; }));
  EXPECT_TRUE(standIn.Called("NavigateToString"));
}

TEST_F(EditorWin, AHostWindowDestroyedBeforeRemovedReleasesTheWebView) {
  OpenEditor();
  DestroyWindow(hostWindow);
  hostWindow = nullptr;
  PumpFor(50ms);
  EXPECT_EQ(standIn.Count(kStandInLiveObjects), 0);
  EXPECT_EQ(standIn.Count(kStandInHeldHandlers), 0);
  EXPECT_EQ(view->removed(), kResultOk);
  view->release();
  view = nullptr;
}

TEST_F(EditorWin, RemovedWithoutAttachedIsHarmless) {
  view = CreateView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->removed(), kResultOk);
  EXPECT_EQ(view->attached(nullptr, kPlatformTypeHWND), kResultFalse);
  EXPECT_EQ(view->attached(hostWindow, kPlatformTypeX11EmbedWindowID), kResultFalse);
  EXPECT_EQ(view->removed(), kResultOk);
}

TEST_F(EditorWin, NoRuntimeFailsAttachedCleanly) {
  RegisterRuntime(false);
  view = CreateView();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->attached(hostWindow, kPlatformTypeHWND), kResultFalse);
  EXPECT_EQ(ViewWindow(), nullptr) << "a window was left in the host's";
  // The plug-in is untouched: parameters still answer and change.
  instance->controller().setParamNormalized(kBypassId, 1.0);
  EXPECT_EQ(instance->controller().getParamNormalized(kBypassId), 1.0);
  EXPECT_EQ(view->removed(), kResultOk);
  RegisterRuntime(true);
}

}  // namespace
}  // namespace tc::vst3

namespace tc::vst3 {
namespace {

// Without a registered runtime, a WebView2Loader.dll beside the plug-in serves (here the
// stand-in under that name, beside a copy of the bundle's module).
TEST_F(EditorWin, WithoutARegisteredRuntimeTheLoaderBesideThePlugInServes) {
  RegisterRuntime(false);
  const fs::path copy = sRuntimeFolder.parent_path() / "loader-bundle" / "TavrikCorvel.vst3";
  fs::create_directories(copy.parent_path());
  fs::copy(fs::path(Wide(TC_BUNDLE_DIR)), copy, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const fs::path binaryFolder = copy / "Contents" / "x86_64-win";
  fs::copy_file(fs::path(Wide(TC_STANDIN_DLL)), binaryFolder / "WebView2Loader.dll",
                fs::copy_options::overwrite_existing);
  {
    auto module = host::Module::load(copy, "tc-editor-test-host");
    host::PluginInstance other(module, module->firstAudioEffectClass().cid);
    IPlugView* loaderView = other.controller().createView(ViewType::kEditor);
    ASSERT_NE(loaderView, nullptr);
    loaderView->setFrame(frame.get());
    ASSERT_EQ(loaderView->attached(hostWindow, kPlatformTypeHWND), kResultOk);
    StandIn loader;
    loader.module = GetModuleHandleW(L"WebView2Loader.dll");
    ASSERT_NE(loader.module, nullptr) << "the plug-in did not load the loader beside it";
    EXPECT_TRUE(loader.Called("CreateCoreWebView2EnvironmentWithOptions"));
    EXPECT_TRUE(PumpUntil([&] { return loader.Text(kStandInScripts).find("SAMFD(200,") != std::string::npos; }));
    loaderView->removed();
    PumpFor(20ms);
    EXPECT_EQ(loader.Count(kStandInLiveObjects), 0);
    loaderView->release();
  }
  RegisterRuntime(true);
}

}  // namespace
}  // namespace tc::vst3
