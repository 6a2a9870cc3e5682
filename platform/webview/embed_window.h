#pragma once
// EmbedWindow: the editor's own X11 window inside the host's window, made by the module itself so
// that it exists the moment the host hands over its window. When Create returns, the window is a
// mapped child of the host's window carrying _XEMBED_INFO (XEmbed version 0, flags "mapped"),
// painted in the editor's background colour (the page's, until the page paints itself), and the
// X server has processed all of it: a host that looks for it at once finds it. The web-view
// helper then embeds the page into this window and follows its size.
//
// It speaks to the X server over a connection of its own (XCB: errors come back as data, so a
// host window that vanished never ends the host's process, and the host's own Xlib connection and
// error handler are left alone). Main thread only.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/framework/editor_background.h"

struct xcb_connection_t;

namespace tc::webview {

class EmbedWindow {
 public:
  EmbedWindow() = default;
  ~EmbedWindow() { Destroy(); }
  EmbedWindow(const EmbedWindow&) = delete;
  EmbedWindow& operator=(const EmbedWindow&) = delete;

  // Connects to $DISPLAY and makes the child of `parent` at width x height, at its top left, with
  // `background` as its colour (the system's scheme resolved as WebKitGTK will resolve it for the
  // page, system_colour_scheme.h). False, with ErrorMessage() set and nothing left behind, when the
  // display cannot be opened or the parent does not exist.
  bool Create(std::uint64_t parent, int width, int height, const fw::EditorBackground& background = {});
  // The host confirmed a new size for its window; the helper follows this window's size.
  void Resize(int width, int height);
  // Destroys the window (also when the host destroyed its own already) and disconnects.
  void Destroy();

  std::uint64_t Id() const { return mWindow; }
  // The colour (0xRRGGBB) the window was made with, for the page's web view to start in.
  std::uint32_t BackgroundRgb() const { return mBackgroundRgb; }
  const std::string& ErrorMessage() const { return mError; }

 private:
  void DiscardEvents();

  xcb_connection_t* mConnection = nullptr;
  std::uint32_t mWindow = 0;
  std::uint32_t mBackgroundRgb = 0xFFFFFF;
  std::string mError;
};

}  // namespace tc::webview
