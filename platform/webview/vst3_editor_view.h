#pragma once
// Vst3EditorView: the VST3 plug view of a plug-in's editor on Linux ("X11EmbedWindowID"). It shows
// the page through PluginEditor (the web-view helper embedded in the host's window) on the run
// loop the host lends through its IPlugFrame.
//
// The controller creates it in createView("editor") and forwards the plug-in's resize requests
// (IHostCallbacks::ResizeEditorView) to RequestResize while it lives. The view holds a reference
// to `owner` (the controller), so the plug-in outlives it.
//
// Host calls: setFrame, then attached(X11 window id) starts the editor and returns at once;
// onSize gives the page the window's new size; removed() closes the editor and ends the helper.
// The view is not resizable by the host (canResize answers false): the page resizes the editor
// itself, by the plug-in asking the host through IPlugFrame::resizeView. Keys reach the page
// through X11 directly, so the host's onKeyDown and onKeyUp are never claimed.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/framework/plugin_base.h"
#include "platform/vst3/interfaces/linux_run_loop.h"
#include "platform/vst3/interfaces/plug_view.h"
#include "platform/webview/plugin_editor.h"
#include "platform/webview/vst3_run_loop.h"

namespace tc::webview {

class Vst3EditorView final : public vst3::IPlugView {
 public:
  // `tickPlugin`: whether the view's run loop runs PluginBase::TimerTick while attached (false when
  // the controller ticks the plug-in on a run loop of its own). `onDestroyed` is called from the
  // destructor, for the controller to forget the view. `options` chooses the helper (tests).
  Vst3EditorView(fw::PluginBase& plugin, vst3::FUnknown* owner, bool tickPlugin, std::function<void()> onDestroyed,
                 WebViewDriverOptions options = {});
  Vst3EditorView(const Vst3EditorView&) = delete;
  Vst3EditorView& operator=(const Vst3EditorView&) = delete;

  // The plug-in asks for a new editor size: tells the host through the frame. True when the host
  // agreed.
  bool RequestResize(int width, int height);
  // Why the last attached() failed, or the editor's last failure ("" when none).
  std::string ErrorMessage() const;

  // FUnknown
  vst3::tresult TC_VST3_API queryInterface(const vst3::TUID queried, void** object) override;
  vst3::uint32 TC_VST3_API addRef() override;
  vst3::uint32 TC_VST3_API release() override;

  // IPlugView
  vst3::tresult TC_VST3_API isPlatformTypeSupported(vst3::FIDString type) override;
  vst3::tresult TC_VST3_API attached(void* parent, vst3::FIDString type) override;
  vst3::tresult TC_VST3_API removed() override;
  vst3::tresult TC_VST3_API onWheel(float distance) override;
  vst3::tresult TC_VST3_API onKeyDown(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) override;
  vst3::tresult TC_VST3_API onKeyUp(vst3::char16 key, vst3::int16 keyCode, vst3::int16 modifiers) override;
  vst3::tresult TC_VST3_API getSize(vst3::ViewRect* size) override;
  vst3::tresult TC_VST3_API onSize(vst3::ViewRect* newSize) override;
  vst3::tresult TC_VST3_API onFocus(vst3::TBool state) override;
  vst3::tresult TC_VST3_API setFrame(vst3::IPlugFrame* frame) override;
  vst3::tresult TC_VST3_API canResize() override;
  vst3::tresult TC_VST3_API checkSizeConstraint(vst3::ViewRect* rect) override;

 private:
  ~Vst3EditorView();
  vst3::tresult Attach(void* parent, vst3::FIDString type);
  void Close();

  std::atomic<vst3::uint32> mReferences{1};
  fw::PluginBase& mPlugin;
  vst3::FUnknown* mOwner;
  bool mTickPlugin;
  std::function<void()> mOnDestroyed;
  WebViewDriverOptions mOptions;

  vst3::IPlugFrame* mFrame = nullptr;  // not owned: the host keeps it while the view is attached
  vst3::Linux::IRunLoop* mHostLoop = nullptr;
  std::unique_ptr<Vst3RunLoop> mRunLoop;
  std::unique_ptr<PluginEditor> mEditor;
  int mWidth = 0;
  int mHeight = 0;
  std::string mError;
};

}  // namespace tc::webview
