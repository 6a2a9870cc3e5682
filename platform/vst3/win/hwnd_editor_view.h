#pragma once
// HwndEditorView: the editor's plug view on Windows (platform type "HWND"). In attached() it makes
// a child window of the host's window and shows the plug-in's page there through WebView2
// (platform/webview/win/webview2_editor.h); the view window's timer, on the host's UI thread, runs
// the setup's tick every fw::kTimerPeriodMs and sends the batched script texts.
// createEditorView (editor_view.h) makes it.
//
// Host calls, all on its UI thread: setFrame, then attached(HWND, "HWND") makes the window and
// starts WebView2 (the page appears once WebView2 has created it, a moment later; until then the
// window shows the page's background in the plug-in's UI mode); onSize moves
// the window and the web view; removed() closes the web view and destroys the window. Sizes are
// physical pixels, as VST3 gives them on Windows; the size rules are every editor view's
// (editor_view.h). A host window destroyed before removed() takes the view's window with it; the web view is
// released then, and removed() finds nothing left to do.

#include <windows.h>

#include <memory>
#include <string>

#include "platform/vst3/editor_view.h"
#include "platform/webview/win/webview2_editor.h"

namespace tc::vst3 {

class HwndEditorView final : public EditorView {
 public:
  // The id of the view window's timer (WM_TIMER's wParam).
  static constexpr UINT_PTR kTickTimerId = 1;

  explicit HwndEditorView(EditorViewSetup setup);

  // Why the last attached() failed, or the web view's last failure ("" when none).
  std::string ErrorMessage() const;
  // The view's window while attached, else null.
  HWND Window() const { return mWindow; }

  // IPlugView: the platform type (the rest is EditorView's)
  tresult TC_VST3_API isPlatformTypeSupported(FIDString type) override;

 private:
  ~HwndEditorView() override;
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void OnTimer();
  void OnWindowDestroyed();

  // EditorView: the window
  tresult Attach(void* parent, FIDString type) override;
  void Close() override;
  void ResizeWindow(int width, int height) override;

  HWND mWindow = nullptr;
  // The page's background for the plug-in's UI mode: the window shows it until the page paints.
  COLORREF mBackground = RGB(255, 255, 255);
  std::unique_ptr<webview2::WebView2Editor> mEditor;
  std::string mError;
};

}  // namespace tc::vst3
