#include "platform/vst3/linux/x11_editor_view.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace tc::vst3 {
namespace {

bool SameIid(const TUID queried, const TuidBytes& iid) {
    return std::memcmp(queried, iid.data(), iid.size()) == 0;
}

bool IsX11Embed(FIDString type) {
    return type != nullptr && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0;
}

}  // namespace

EditorView* createEditorView(EditorViewSetup setup) {
    if (setup.plugin == nullptr) {
        return nullptr;
    }
    return new X11EditorView(std::move(setup));
}

X11EditorView::X11EditorView(EditorViewSetup setup)
    : setup_(std::move(setup)),
      plugin_(*setup_.plugin),
      width_(plugin_.GetEditorWidth()),
      height_(plugin_.GetEditorHeight()) {
    if (setup_.owner != nullptr) {
        setup_.owner->addRef();
    }
}

X11EditorView::~X11EditorView() {
    try {
        close();
    } catch (...) {
    }
    if (setup_.onDestroyed) {
        setup_.onDestroyed();
    }
    if (setup_.owner != nullptr) {
        setup_.owner->release();
    }
}

tresult X11EditorView::queryInterface(const TUID queried, void** object) {
    if (object == nullptr || queried == nullptr) {
        return kInvalidArgument;
    }
    if (SameIid(queried, FUnknown::iid) || SameIid(queried, IPlugView::iid)) {
        addRef();
        *object = static_cast<IPlugView*>(this);
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}

uint32 X11EditorView::addRef() { return ++refs_; }

uint32 X11EditorView::release() {
    const uint32 left = --refs_;
    if (left == 0) {
        delete this;
    }
    return left;
}

tresult X11EditorView::isPlatformTypeSupported(FIDString type) {
    return IsX11Embed(type) ? kResultTrue : kResultFalse;
}

tresult X11EditorView::attached(void* parent, FIDString type) {
    try {
        return attach(parent, type);
    } catch (...) {
        close();
        return kInternalError;  // nothing may escape into the host
    }
}

tresult X11EditorView::attach(void* parent, FIDString type) {
    if (!IsX11Embed(type) || parent == nullptr) {
        return kResultFalse;
    }
    close();
    Linux::IRunLoop* hostLoop = nullptr;
    if (frame_ != nullptr) {
        void* loop = nullptr;
        if (frame_->queryInterface(Linux::IRunLoop::iid.data(), &loop) == kResultOk) {
            hostLoop = static_cast<Linux::IRunLoop*>(loop);
        }
    }
    if (hostLoop == nullptr) {
        std::fprintf(stderr, "TavrikCorvel editor: the host lends the editor no run loop (IRunLoop on its IPlugFrame)\n");
        return kResultFalse;
    }
    runLoop_ = std::make_unique<ViewRunLoop>(hostLoop);
    hostLoop->release();  // the run-loop adapter holds its own reference
    editor_ = std::make_unique<webview::PluginEditor>(plugin_, *runLoop_);
    editor_->tick = setup_.tick;
    // On X11 the parent pointer carries the window id itself.
    const auto window = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(parent));
    if (!editor_->Open(window, width_, height_)) {
        close();
        return kResultFalse;
    }
    return kResultOk;
}

tresult X11EditorView::removed() {
    try {
        close();
    } catch (...) {
    }
    return kResultOk;
}

void X11EditorView::close() {
    if (editor_) {
        editor_->Close();
        editor_.reset();
    }
    runLoop_.reset();
}

bool X11EditorView::RequestResize(int width, int height) {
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
        if (editor_) {
            editor_->SetSize(width_, height_);
        }
        return false;
    }
    return true;
}

tresult X11EditorView::onWheel(float) { return kResultFalse; }
tresult X11EditorView::onKeyDown(char16, int16, int16) { return kResultFalse; }
tresult X11EditorView::onKeyUp(char16, int16, int16) { return kResultFalse; }

tresult X11EditorView::getSize(ViewRect* size) {
    if (size == nullptr) {
        return kInvalidArgument;
    }
    *size = ViewRect{0, 0, width_, height_};
    return kResultOk;
}

tresult X11EditorView::onSize(ViewRect* newSize) {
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
        if (editor_) {
            editor_->SetSize(width, height);
        }
    } catch (...) {
        return kInternalError;
    }
    return kResultOk;
}

tresult X11EditorView::onFocus(TBool) { return kResultOk; }

tresult X11EditorView::setFrame(IPlugFrame* frame) {
    frame_ = frame;
    return kResultOk;
}

tresult X11EditorView::canResize() { return kResultFalse; }

tresult X11EditorView::checkSizeConstraint(ViewRect* rect) {
    if (rect == nullptr) {
        return kInvalidArgument;
    }
    // Only the page changes the editor's size.
    rect->right = rect->left + width_;
    rect->bottom = rect->top + height_;
    return kResultTrue;
}

}  // namespace tc::vst3
