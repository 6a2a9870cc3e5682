#include "platform/webview/vst3_editor_view.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace tc::webview {
namespace {

using namespace tc::vst3;

bool SameIid(const TUID queried, const TuidBytes& iid) { return std::memcmp(queried, iid.data(), iid.size()) == 0; }

bool IsX11Embed(FIDString type) { return type != nullptr && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0; }

}  // namespace

Vst3EditorView::Vst3EditorView(fw::PluginBase& plugin, FUnknown* owner, bool tickPlugin,
                               std::function<void()> onDestroyed, WebViewDriverOptions options)
    : mPlugin(plugin),
      mOwner(owner),
      mTickPlugin(tickPlugin),
      mOnDestroyed(std::move(onDestroyed)),
      mOptions(std::move(options)),
      mWidth(plugin.GetEditorWidth()),
      mHeight(plugin.GetEditorHeight()) {
  if (mOwner != nullptr) mOwner->addRef();
}

Vst3EditorView::~Vst3EditorView() {
  try {
    Close();
  } catch (...) {
  }
  if (mOnDestroyed) mOnDestroyed();
  if (mOwner != nullptr) mOwner->release();
}

tresult Vst3EditorView::queryInterface(const TUID queried, void** object) {
  if (object == nullptr || queried == nullptr) return kInvalidArgument;
  if (SameIid(queried, FUnknown::iid) || SameIid(queried, IPlugView::iid)) {
    addRef();
    *object = static_cast<IPlugView*>(this);
    return kResultOk;
  }
  *object = nullptr;
  return kNoInterface;
}

uint32 Vst3EditorView::addRef() { return ++mReferences; }

uint32 Vst3EditorView::release() {
  const uint32 left = --mReferences;
  if (left == 0) delete this;
  return left;
}

tresult Vst3EditorView::isPlatformTypeSupported(FIDString type) { return IsX11Embed(type) ? kResultTrue : kResultFalse; }

tresult Vst3EditorView::attached(void* parent, FIDString type) {
  try {
    return Attach(parent, type);
  } catch (...) {
    Close();
    return kInternalError;  // nothing may escape into the host
  }
}

tresult Vst3EditorView::Attach(void* parent, FIDString type) {
  if (!IsX11Embed(type) || parent == nullptr) return kResultFalse;
  Close();
  mError.clear();
  if (mFrame != nullptr) {
    void* loop = nullptr;
    if (mFrame->queryInterface(Linux::IRunLoop::iid.data(), &loop) == kResultOk) {
      mHostLoop = static_cast<Linux::IRunLoop*>(loop);
    }
  }
  if (mHostLoop == nullptr) {
    mError = "the host lends the editor no run loop (IRunLoop on its IPlugFrame)";
    std::fprintf(stderr, "TavrikCorvel editor: %s\n", mError.c_str());
    return kResultFalse;
  }
  mRunLoop = std::make_unique<Vst3RunLoop>(mHostLoop);
  mEditor = std::make_unique<PluginEditor>(mPlugin, *mRunLoop, mOptions);
  mEditor->tickPlugin = mTickPlugin;
  // On X11 the parent pointer carries the window id itself.
  const auto window = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(parent));
  if (!mEditor->Open(window, mWidth, mHeight)) {
    mError = mEditor->ErrorMessage();
    Close();
    return kResultFalse;
  }
  return kResultOk;
}

tresult Vst3EditorView::removed() {
  try {
    Close();
  } catch (...) {
  }
  return kResultOk;
}

void Vst3EditorView::Close() {
  if (mEditor) {
    mEditor->Close();
    mEditor.reset();
  }
  mRunLoop.reset();
  if (mHostLoop != nullptr) {
    mHostLoop->release();
    mHostLoop = nullptr;
  }
}

std::string Vst3EditorView::ErrorMessage() const {
  if (!mError.empty()) return mError;
  return mEditor ? mEditor->ErrorMessage() : std::string();
}

bool Vst3EditorView::RequestResize(int width, int height) {
  if (width < 1 || height < 1) return false;
  if (width == mWidth && height == mHeight) return true;
  if (mFrame == nullptr) return false;
  ViewRect rect{0, 0, width, height};
  const int oldWidth = mWidth;
  const int oldHeight = mHeight;
  // The host may ask getSize inside resizeView; it then learns the size it is asked for.
  mWidth = width;
  mHeight = height;
  const tresult result = mFrame->resizeView(this, &rect);
  if (result != kResultOk && result != kResultTrue) {
    mWidth = oldWidth;
    mHeight = oldHeight;
    return false;
  }
  return true;
}

tresult Vst3EditorView::onWheel(float) { return kResultFalse; }
tresult Vst3EditorView::onKeyDown(char16, int16, int16) { return kResultFalse; }
tresult Vst3EditorView::onKeyUp(char16, int16, int16) { return kResultFalse; }

tresult Vst3EditorView::getSize(ViewRect* size) {
  if (size == nullptr) return kInvalidArgument;
  *size = ViewRect{0, 0, mWidth, mHeight};
  return kResultOk;
}

tresult Vst3EditorView::onSize(ViewRect* newSize) {
  if (newSize == nullptr) return kInvalidArgument;
  const int width = newSize->right - newSize->left;
  const int height = newSize->bottom - newSize->top;
  if (width < 1 || height < 1 || width > fw::kMaxEditorDimension || height > fw::kMaxEditorDimension) {
    return kResultFalse;
  }
  mWidth = width;
  mHeight = height;
  try {
    if (mEditor) mEditor->SetSize(width, height);
  } catch (...) {
    return kInternalError;
  }
  return kResultOk;
}

tresult Vst3EditorView::onFocus(TBool) { return kResultOk; }

tresult Vst3EditorView::setFrame(IPlugFrame* frame) {
  mFrame = frame;
  return kResultOk;
}

tresult Vst3EditorView::canResize() { return kResultFalse; }

tresult Vst3EditorView::checkSizeConstraint(ViewRect* rect) {
  if (rect == nullptr) return kInvalidArgument;
  // Only the page changes the editor's size.
  rect->right = rect->left + mWidth;
  rect->bottom = rect->top + mHeight;
  return kResultTrue;
}

}  // namespace tc::webview
