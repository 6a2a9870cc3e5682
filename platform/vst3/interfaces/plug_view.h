#pragma once
// IPlugView: the editor view a controller creates for the host, the host's IPlugFrame it resizes
// through, and the optional content-scale extension.

#include "platform/vst3/interfaces/funknown.h"

namespace tc::vst3 {

struct ViewRect {
  int32 left;
  int32 top;
  int32 right;
  int32 bottom;
};

static_assert(sizeof(ViewRect) == 16 && alignof(ViewRect) == 4);

// Values of the `type` argument of IPlugView::attached: what the `parent` pointer is.
inline constexpr FIDString kPlatformTypeHWND = "HWND";      // Windows: HWND
inline constexpr FIDString kPlatformTypeHIView = "HIView";  // old macOS: WindowRef
inline constexpr FIDString kPlatformTypeNSView = "NSView";  // macOS: NSView*
inline constexpr FIDString kPlatformTypeUIView = "UIView";  // iOS: UIView*
// X11/XEmbed: the parent is an X11 Window id (passed in the pointer's bits) to embed into.
inline constexpr FIDString kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

class IPlugFrame;

class IPlugView : public FUnknown {
 public:
  static constexpr TuidBytes iid = makeTuid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);

  virtual tresult TC_VST3_API isPlatformTypeSupported(FIDString type) = 0;
  virtual tresult TC_VST3_API attached(void* parent, FIDString type) = 0;
  virtual tresult TC_VST3_API removed() = 0;
  virtual tresult TC_VST3_API onWheel(float distance) = 0;
  // kResultTrue only for keys actually handled, or the host's key commands stop working.
  virtual tresult TC_VST3_API onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult TC_VST3_API onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult TC_VST3_API getSize(ViewRect* size) = 0;
  // Sizes are in physical pixels on Windows and X11, logical units on macOS.
  virtual tresult TC_VST3_API onSize(ViewRect* newSize) = 0;
  virtual tresult TC_VST3_API onFocus(TBool state) = 0;
  virtual tresult TC_VST3_API setFrame(IPlugFrame* frame) = 0;
  virtual tresult TC_VST3_API canResize() = 0;
  virtual tresult TC_VST3_API checkSizeConstraint(ViewRect* rect) = 0;
};

// Implemented by the host. After resizeView the host calls IPlugView::onSize (when the size
// changed) within the same call stack; the view resizes itself only in onSize.
class IPlugFrame : public FUnknown {
 public:
  static constexpr TuidBytes iid = makeTuid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);

  virtual tresult TC_VST3_API resizeView(IPlugView* view, ViewRect* newSize) = 0;
};

// Optional on the view: the host announces the display scale (1.0, 1.5, 2.0, ...) of the window
// the view lives in, where the platform does not tell the view itself (Windows, X11).
class IPlugViewContentScaleSupport : public FUnknown {
 public:
  static constexpr TuidBytes iid = makeTuid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);

  using ScaleFactor = float;
  virtual tresult TC_VST3_API setContentScaleFactor(ScaleFactor factor) = 0;
};

}  // namespace tc::vst3
