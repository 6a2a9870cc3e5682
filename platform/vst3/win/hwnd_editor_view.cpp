#include "platform/vst3/win/hwnd_editor_view.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <utility>

namespace tc::vst3 {
namespace {

bool IsHwnd(FIDString type) { return type != nullptr && std::strcmp(type, kPlatformTypeHWND) == 0; }

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

// The view window's class, registered once per module (its name carries the module's address, so
// that two plug-in modules in one host never share a window procedure).
const wchar_t* WindowClassName(WNDPROC procedure) {
  static wchar_t name[64] = {};
  static const bool registered = [&] {
    std::swprintf(name, 64, L"TavrikCorvelEditor%p", static_cast<void*>(ThisModule()));
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = ThisModule();
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = name;
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered ? name : nullptr;
}

}  // namespace

EditorView* createEditorView(EditorViewSetup setup) {
  if (setup.plugin == nullptr) return nullptr;
  return new HwndEditorView(std::move(setup));
}

HwndEditorView::HwndEditorView(EditorViewSetup setup) : EditorView(std::move(setup)) {}

HwndEditorView::~HwndEditorView() {
  try {
    Close();
  } catch (...) {
  }
}

tresult HwndEditorView::isPlatformTypeSupported(FIDString type) { return IsHwnd(type) ? kResultTrue : kResultFalse; }

tresult HwndEditorView::Attach(void* parent, FIDString type) {
  if (!IsHwnd(type) || parent == nullptr || !IsWindow(static_cast<HWND>(parent))) return kResultFalse;
  Close();
  mError.clear();
  const std::uint32_t rgb = plugin().GetEditorBackground().Rgb(webview2::SystemPrefersDarkColours());
  mBackground = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  const wchar_t* className = WindowClassName(&HwndEditorView::WindowProc);
  if (className == nullptr) {
    mError = "the editor's window class could not be registered";
    std::fprintf(stderr, "TavrikCorvel editor: %s\n", mError.c_str());
    return kResultFalse;
  }
  mWindow = CreateWindowExW(0, className, L"TavrikCorvel", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, width(),
                            height(), static_cast<HWND>(parent), nullptr, ThisModule(), nullptr);
  if (mWindow == nullptr) {
    mError = "the editor's window could not be created (error " + std::to_string(GetLastError()) + ")";
    std::fprintf(stderr, "TavrikCorvel editor: %s\n", mError.c_str());
    return kResultFalse;
  }
  SetWindowLongPtrW(mWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

  mEditor = std::make_unique<webview2::WebView2Editor>(plugin());
  if (!mEditor->Open(mWindow, width(), height(), rgb)) {
    mError = mEditor->Error();
    Close();
    return kResultFalse;
  }
  SetTimer(mWindow, kTickTimerId, fw::kTimerPeriodMs, nullptr);
  return kResultOk;
}

void HwndEditorView::Close() {
  if (mEditor) {
    mEditor->Close();
    mEditor.reset();
  }
  if (mWindow != nullptr) {
    const HWND window = mWindow;
    mWindow = nullptr;
    KillTimer(window, kTickTimerId);
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  }
}

LRESULT CALLBACK HwndEditorView::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* view = reinterpret_cast<HwndEditorView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (view != nullptr) {
    try {
      switch (message) {
        case WM_TIMER:
          if (wParam == kTickTimerId) {
            view->OnTimer();
            return 0;
          }
          break;
        case WM_SIZE:
          if (view->mEditor) view->mEditor->Resize(LOWORD(lParam), HIWORD(lParam));
          return 0;
        case WM_ERASEBKGND: {
          // Seen only until the web view covers the window: the page's background.
          RECT client{};
          GetClientRect(window, &client);
          HBRUSH brush = CreateSolidBrush(view->mBackground);
          FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
          DeleteObject(brush);
          return 1;
        }
        case WM_DESTROY:
          view->OnWindowDestroyed();
          break;
        default:
          break;
      }
    } catch (...) {
      // nothing may escape into the host's message loop
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void HwndEditorView::OnTimer() {
  if (tick()) tick()();
  if (mEditor) mEditor->Tick();
}

void HwndEditorView::OnWindowDestroyed() {
  // The host destroyed its window (and so this one) without removed(): let the web view go now.
  KillTimer(mWindow, kTickTimerId);
  SetWindowLongPtrW(mWindow, GWLP_USERDATA, 0);
  mWindow = nullptr;
  if (mEditor) {
    mEditor->Close();
    mEditor.reset();
  }
}

std::string HwndEditorView::ErrorMessage() const {
  if (!mError.empty()) return mError;
  return mEditor ? mEditor->Error() : std::string();
}

void HwndEditorView::ResizeWindow(int width, int height) {
  // WM_SIZE gives the web view the new bounds.
  if (mWindow != nullptr)
    SetWindowPos(mWindow, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
}

}  // namespace tc::vst3
