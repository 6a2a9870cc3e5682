#pragma once
// The editor's plug view, as the single-component effect asks for it in createView("editor").
// The build chooses the implementation of createEditorView for its platform (platform/vst3's
// CMakeLists.txt): on Linux the page in the system web view (linux/x11_editor_view.cpp), on
// Windows in WebView2 (win/hwnd_editor_view.cpp), and no_editor_view.cpp, which offers none,
// where no web view exists.

#include <functional>

#include "platform/framework/plugin_base.h"
#include "platform/vst3/com.h"
#include "platform/vst3/interfaces/plug_view.h"

namespace tc::vst3 {

struct EditorViewSetup {
  // The plug-in whose editor is shown; it must outlive the view, which `owner` ensures.
  fw::PluginBase* plugin = nullptr;
  // The controller: the view holds a reference to it for its whole life.
  FUnknown* owner = nullptr;
  // Main-thread work the view runs every fw::kTimerPeriodMs on the host's run loop while it is
  // attached (ticking the plug-in, delivering held notifications); empty when the controller has
  // a timer of its own.
  std::function<void()> tick;
  // Called from the view's destructor, for the controller to forget the view.
  std::function<void()> onDestroyed;
};

// The editor's plug view, one platform's window aside: FUnknown, the owner's reference, the
// host's frame, and the size. The platform class (linux/x11_editor_view.h, win/hwnd_editor_view.h)
// makes and removes its window in attached and removed, and gives the window and the page a size
// when told to.
//
// Size: getSize reports the size the host last confirmed with onSize (at first the plug-in's
// editor size); checkSizeConstraint answers that size, canResize false: only the page resizes
// the editor, through the plug-in's RequestResize. Keys and the wheel are never claimed.
// Threads: every call on the main thread (the host's UI thread).
class EditorView : public ComObject<EditorView, IPlugView> {
 public:
  // The plug-in asks for a new editor size (the page's resize handle): the view asks the host
  // with IPlugFrame::resizeView while getSize still reports the old size (a host compares the
  // two) and takes the new size only once the host confirms it with onSize (within resizeView
  // or later), which also tells the plug-in (PluginBase::HostSetEditorSize). True when the host
  // agreed; after a refusal nothing has changed.
  bool RequestResize(int width, int height);

  // IPlugView, every platform alike (isPlatformTypeSupported is the platform's). attached and
  // removed run the platform's Attach and Close; nothing they throw reaches the host.
  tresult TC_VST3_API attached(void* parent, FIDString type) override;
  tresult TC_VST3_API removed() override;
  tresult TC_VST3_API onWheel(float distance) override;
  tresult TC_VST3_API onKeyDown(char16 key, int16 keyCode, int16 modifiers) override;
  tresult TC_VST3_API onKeyUp(char16 key, int16 keyCode, int16 modifiers) override;
  tresult TC_VST3_API getSize(ViewRect* size) override;
  tresult TC_VST3_API onSize(ViewRect* newSize) override;
  tresult TC_VST3_API onFocus(TBool state) override;
  tresult TC_VST3_API setFrame(IPlugFrame* frame) override;
  tresult TC_VST3_API canResize() override;
  tresult TC_VST3_API checkSizeConstraint(ViewRect* rect) override;

 protected:
  // Holds a reference to setup.owner for the view's life; setup.plugin must not be null.
  explicit EditorView(EditorViewSetup setup);
  // The platform class closes its window in its own destructor; this one then tells the owner
  // (setup.onDestroyed) and releases it.
  virtual ~EditorView();

  // Makes the editor's window in the host's `parent` window (of platform type `type`) and opens
  // the page in it, at the confirmed size: kResultOk, or kResultFalse (nothing left open) when
  // the type or the window will not do or the window or the page cannot be made. May throw.
  virtual tresult Attach(void* parent, FIDString type) = 0;
  // Closes the page and removes the editor's window; nothing to do when none is open. The
  // platform class also calls it from its destructor.
  virtual void Close() = 0;
  // The host confirmed a new size: the window (if any) and the page take it. May throw.
  virtual void ResizeWindow(int width, int height) = 0;

  fw::PluginBase& plugin() const { return mPlugin; }
  // Main-thread work to run every fw::kTimerPeriodMs while attached (may be empty).
  const std::function<void()>& tick() const { return mSetup.tick; }
  // The host's frame; not owned: the host keeps it while the view is attached.
  IPlugFrame* frame() const { return mFrame; }
  int width() const { return mWidth; }
  int height() const { return mHeight; }

 private:
  friend ComObject;

  EditorViewSetup mSetup;
  const Ref<FUnknown> mOwner;  // keeps mSetup.plugin alive
  fw::PluginBase& mPlugin;
  IPlugFrame* mFrame = nullptr;
  int mWidth = 0;  // the size the host last confirmed
  int mHeight = 0;
};

// Main thread. A new editor view holding one reference for the caller, or nullptr when this build
// has no editor view.
EditorView* createEditorView(EditorViewSetup setup);

}  // namespace tc::vst3
