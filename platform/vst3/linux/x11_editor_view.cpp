/*
 * Builds the Linux editor view and gives it its window. Attach makes a ViewRunLoop over the run
 * loop offered by the host's IPlugFrame, then a webview::PluginEditor on that loop, and opens it
 * in the host's X11 window. Close tears them down in reverse: the editor first, then the run loop
 * it was built on.
 */
#include "platform/vst3/linux/x11_editor_view.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace tc::vst3 {
namespace {

bool IsX11Embed(FIDString type) { return type != nullptr && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0; }

}  // namespace

EditorView* createEditorView(EditorViewSetup setup) {
  if (setup.plugin == nullptr) {
    return nullptr;
  }
  return new X11EditorView(std::move(setup));
}

X11EditorView::X11EditorView(EditorViewSetup setup) : EditorView(std::move(setup)) {}

X11EditorView::~X11EditorView() {
  // Close may throw through the editor, and nothing may escape a destructor.
  try {
    Close();
  } catch (...) {
  }
}

tresult X11EditorView::isPlatformTypeSupported(FIDString type) { return IsX11Embed(type) ? kResultTrue : kResultFalse; }

tresult X11EditorView::Attach(void* parent, FIDString type) {
  if (!IsX11Embed(type) || parent == nullptr) {
    return kResultFalse;
  }
  // Closing first means a second attach replaces the old editor and run loop instead of leaving
  // them running.
  Close();
  const Ref<Linux::IRunLoop> hostLoop = Query<Linux::IRunLoop>(frame());
  if (!hostLoop) {
    std::fprintf(stderr, "TavrikCorvel editor: the host lends the editor no run loop (IRunLoop on its IPlugFrame)\n");
    return kResultFalse;
  }
  mRunLoop = std::make_unique<ViewRunLoop>(hostLoop.get());
  mEditor = std::make_unique<webview::PluginEditor>(plugin(), *mRunLoop);
  mEditor->tick = tick();
  // On X11 the parent pointer carries the window id itself.
  const auto window = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(parent));
  if (!mEditor->Open(window, width(), height())) {
    // A failed open drops the half-built editor and run loop, so the view is back to unattached.
    Close();
    return kResultFalse;
  }
  return kResultOk;
}

void X11EditorView::Close() {
  if (mEditor) {
    mEditor->Close();
    mEditor.reset();
  }
  mRunLoop.reset();
}

void X11EditorView::ResizeWindow(int width, int height) {
  if (mEditor) {
    mEditor->SetSize(width, height);
  }
}

}  // namespace tc::vst3
