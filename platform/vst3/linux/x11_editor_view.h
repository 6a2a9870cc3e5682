#pragma once
// X11EditorView: the editor's plug view on Linux ("X11EmbedWindowID"). It shows the plug-in's page
// through webview::PluginEditor (the web-view helper embedded in the host's window) on the run
// loop the host lends through its IPlugFrame. createEditorView (editor_view.h) makes it.
//
// Host calls, all on the main thread: setFrame, then attached(X11 window id) makes the editor's
// own window in the host's (mapped, with _XEMBED_INFO, before attached returns), starts the
// helper in it and returns; the page loads in the background. onSize gives the window and the
// page the new size; removed() closes the editor and ends the helper. The size rules are every
// editor view's (editor_view.h). Keys reach the page through X11 directly, so the host's onKeyDown
// and onKeyUp are never claimed.

#include <memory>

#include "platform/vst3/editor_view.h"
#include "platform/vst3/interfaces/linux_run_loop.h"
#include "platform/vst3/linux/view_run_loop.h"
#include "platform/webview/plugin_editor.h"

namespace tc::vst3 {

class X11EditorView final : public EditorView {
 public:
  explicit X11EditorView(EditorViewSetup setup);

  // IPlugView: the platform type (the rest is EditorView's)
  tresult TC_VST3_API isPlatformTypeSupported(FIDString type) override;

 private:
  ~X11EditorView() override;

  // EditorView: the window
  tresult Attach(void* parent, FIDString type) override;
  void Close() override;
  void ResizeWindow(int width, int height) override;

  std::unique_ptr<ViewRunLoop> mRunLoop;
  std::unique_ptr<webview::PluginEditor> mEditor;
};

}  // namespace tc::vst3
