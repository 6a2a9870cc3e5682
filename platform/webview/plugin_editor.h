#pragma once
// PluginEditor: the editor of a plug-in (fw::PluginBase) in a host's X11 window, through the web
// view of web_view_driver.h. A format's plug view owns one while it is attached:
//
//   attached(X11 window id)  -> editor.Open(window, width, height)
//   onSize(new rectangle)    -> editor.SetSize(width, height)
//   removed()                -> editor.Close()
//
// Open first makes the editor's own window inside the host's (EmbedWindow: mapped, with
// _XEMBED_INFO, in the page's background colour of the plug-in's UI mode, before Open returns, so
// a host may look for it at once), then starts the helper in that window, in the same colour,
// attaches the web view to the plug-in (which loads the page through its page loader: every
// opening loads the page afresh) and starts the framework's tick (PluginBase::TimerTick every
// kTimerPeriodMs) on the host's run loop; Close detaches it, stops the
// tick and ends the helper. Page loaded, page messages and the view hidden or shown go to
// EditorPageLoaded, EditorMessageFromPage and EditorVisibilityChanged. The page's requests to resize the editor arrive
// at the plug-in, whose EditorResize sizes this web view and asks the host through IHostCallbacks::ResizeEditorView
// (for VST3: IPlugFrame::resizeView).
//
// When the helper fails, the plug-in is detached from the web view (its calls are dropped), the
// tick goes on, and `onFailure` is told; closing and opening the editor again starts a new helper.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/framework/plugin_base.h"
#include "platform/webview/embed_window.h"
#include "platform/webview/run_loop.h"
#include "platform/webview/web_view_driver.h"

namespace tc::webview {

class PluginEditor final : private WebViewClient {
 public:
  PluginEditor(fw::PluginBase& plugin, RunLoop& runLoop, WebViewDriverOptions options = {});
  ~PluginEditor() override;
  PluginEditor(const PluginEditor&) = delete;
  PluginEditor& operator=(const PluginEditor&) = delete;

  // False, with ErrorMessage() set, when the editor's window could not be made in `hostWindow`
  // or the helper could not be started; nothing is then left open and the plug-in is not attached.
  bool Open(std::uint64_t hostWindow, int width, int height);
  // The host gave its window a new size: the editor's window and the page take it.
  void SetSize(int width, int height);
  void Close();
  bool IsOpen() const { return mDriver.IsOpen(); }
  std::string ErrorMessage() const { return mWindowError.empty() ? mDriver.LastError() : mWindowError; }
  // The editor's own window inside the host's (0 while closed).
  std::uint64_t Window() const { return mWindow.Id(); }

  WebViewDriver& Driver() { return mDriver; }

  // Told when the web view fails while open (the reason is also written to stderr).
  std::function<void(std::string_view reason)> onFailure;
  // What the editor's tick runs on the host's run loop before it sends the batched script texts:
  // PluginBase::TimerTick unless changed. A format's adapter puts its own main-thread work here
  // (ticking the plug-in and delivering its held notifications), or nothing when a timer of its
  // own already does that work (a host that lends a run loop to the plug-in, not only to its view).
  std::function<void()> tick;

 private:
  void OnPageLoaded() override;
  void OnPageMessage(std::string_view json) override;
  void OnTick() override;
  void OnVisibilityChanged(bool shown) override;
  void OnWebViewFailed(std::string_view reason) override;

  fw::PluginBase& mPlugin;
  EmbedWindow mWindow;
  std::string mWindowError;
  WebViewDriver mDriver;
  bool mAttached = false;
};

}  // namespace tc::webview
