#include "platform/vst3/editor_view.h"

#include <utility>

namespace tc::vst3 {

EditorView::EditorView(EditorViewSetup setup)
    : setup_(std::move(setup)),
      owner_(Ref<FUnknown>::share(setup_.owner)),
      plugin_(*setup_.plugin),
      width_(plugin_.GetEditorWidth()),
      height_(plugin_.GetEditorHeight()) {}

EditorView::~EditorView() {
    if (setup_.onDestroyed) {
        setup_.onDestroyed();
    }
    // owner_ goes after: the owner outlives the call above.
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
    if (width == width_ && height == height_) {
        return true;
    }
    if (frame_ == nullptr) {
        return false;
    }
    // getSize keeps reporting the size the view has: a host compares the request with it, and
    // the view takes the new size when the host confirms it with onSize (within resizeView or
    // later).
    ViewRect rect{0, 0, width, height};
    const tresult result = frame_->resizeView(this, &rect);
    if (result != kResultOk && result != kResultTrue) {
        // Refused: the page goes back to the size of the window it is in.
        RestorePageSize(width_, height_);
        return false;
    }
    return true;
}

tresult EditorView::onWheel(float) { return kResultFalse; }
tresult EditorView::onKeyDown(char16, int16, int16) { return kResultFalse; }
tresult EditorView::onKeyUp(char16, int16, int16) { return kResultFalse; }

tresult EditorView::getSize(ViewRect* size) {
    if (size == nullptr) {
        return kInvalidArgument;
    }
    *size = ViewRect{0, 0, width_, height_};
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
    width_ = width;
    height_ = height;
    try {
        ResizeWindow(width, height);
    } catch (...) {
        return kInternalError;
    }
    return kResultOk;
}

tresult EditorView::onFocus(TBool) { return kResultOk; }

tresult EditorView::setFrame(IPlugFrame* frame) {
    frame_ = frame;
    return kResultOk;
}

tresult EditorView::canResize() { return kResultFalse; }

tresult EditorView::checkSizeConstraint(ViewRect* rect) {
    if (rect == nullptr) {
        return kInvalidArgument;
    }
    // Only the page changes the editor's size.
    rect->right = rect->left + width_;
    rect->bottom = rect->top + height_;
    return kResultTrue;
}

}  // namespace tc::vst3
