#include "platform/vst3/editor_view.h"

#include <utility>

namespace tc::vst3 {

EditorView::EditorView(EditorViewSetup setup)
    : mSetup(std::move(setup)),
      mOwner(Ref<FUnknown>::share(mSetup.owner)),
      mPlugin(*mSetup.plugin),
      mWidth(mPlugin.GetEditorWidth()),
      mHeight(mPlugin.GetEditorHeight()) {}

EditorView::~EditorView() {
  if (mSetup.onDestroyed) {
    mSetup.onDestroyed();
  }
  // mOwner goes after: the owner outlives the call above.
}

tresult EditorView::attached(void* parent, FIDString type) {
  try {
    return Attach(parent, type);
  } catch (...) {
    Close();
    return kInternalError;  // nothing may escape into the host
  }
}

tresult EditorView::removed() {
  try {
    Close();
  } catch (...) {
  }
  return kResultOk;
}

bool EditorView::RequestResize(int width, int height) {
  if (width < 1 || height < 1) {
    return false;
  }
  if (width == mWidth && height == mHeight) {
    return true;
  }
  if (mFrame == nullptr) {
    return false;
  }
  // getSize keeps reporting the size the view has: a host compares the request with it, and
  // the view takes the new size when the host confirms it with onSize (within resizeView or
  // later).
  ViewRect rect{0, 0, width, height};
  // Refused, the page keeps the size the host confirmed: the plug-in gives it a new size only
  // once the host has agreed.
  const tresult result = mFrame->resizeView(this, &rect);
  return result == kResultOk || result == kResultTrue;
}

tresult EditorView::onWheel(float) { return kResultFalse; }
tresult EditorView::onKeyDown(char16, int16, int16) { return kResultFalse; }
tresult EditorView::onKeyUp(char16, int16, int16) { return kResultFalse; }

tresult EditorView::getSize(ViewRect* size) {
  if (size == nullptr) {
    return kInvalidArgument;
  }
  *size = ViewRect{0, 0, mWidth, mHeight};
  return kResultOk;
}

tresult EditorView::onSize(ViewRect* newSize) {
  if (newSize == nullptr) {
    return kInvalidArgument;
  }
  const int width = newSize->right - newSize->left;
  const int height = newSize->bottom - newSize->top;
  if (width < 1 || height < 1 || width > fw::kMaxEditorDimension || height > fw::kMaxEditorDimension) {
    return kResultFalse;
  }
  mWidth = width;
  mHeight = height;
  mPlugin.HostSetEditorSize(width, height);
  try {
    ResizeWindow(width, height);
  } catch (...) {
    return kInternalError;
  }
  return kResultOk;
}

tresult EditorView::onFocus(TBool) { return kResultOk; }

tresult EditorView::setFrame(IPlugFrame* frame) {
  mFrame = frame;
  return kResultOk;
}

tresult EditorView::canResize() { return kResultFalse; }

tresult EditorView::checkSizeConstraint(ViewRect* rect) {
  if (rect == nullptr) {
    return kInvalidArgument;
  }
  // Only the page changes the editor's size.
  rect->right = rect->left + mWidth;
  rect->bottom = rect->top + mHeight;
  return kResultTrue;
}

}  // namespace tc::vst3
