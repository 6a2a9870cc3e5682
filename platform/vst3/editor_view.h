#pragma once
// The editor's plug view, as the single-component effect asks for it in createView("editor").
// The build chooses the implementation of createEditorView for its platform (platform/vst3's
// CMakeLists.txt): on Linux the page in the system web view (linux/x11_editor_view.cpp), and
// no_editor_view.cpp, which offers none, where no web view exists.

#include <functional>

#include "platform/framework/plugin_base.h"
#include "platform/vst3/interfaces/plug_view.h"

namespace tc::vst3 {

// A plug view that the effect also drives: the plug-in's own resize requests reach it.
class EditorView : public IPlugView {
public:
    // Main thread. The plug-in asks for a new editor size (the page's resize handle): the view
    // asks the host with IPlugFrame::resizeView and reports the new size from getSize only once
    // the host has confirmed it with onSize. True when the host agreed.
    virtual bool RequestResize(int width, int height) = 0;

protected:
    ~EditorView() = default;
};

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

// Main thread. A new editor view holding one reference for the caller, or nullptr when this build
// has no editor view.
EditorView* createEditorView(EditorViewSetup setup);

}  // namespace tc::vst3
