#include "platform/webview/embed_window.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tc::webview {
namespace {

constexpr int kMaxDimension = 32767;  // X11 window sizes are 16-bit
constexpr std::uint32_t kXEmbedVersion = 0;
constexpr std::uint32_t kXEmbedMapped = 1;  // XEMBED_MAPPED

std::uint16_t Dimension(int value) { return static_cast<std::uint16_t>(std::clamp(value, 1, kMaxDimension)); }

}  // namespace

bool EmbedWindow::Create(std::uint64_t parent, int width, int height) {
  Destroy();
  mError.clear();
  if (parent == 0 || parent > 0xFFFFFFFFull) {
    mError = "the host's window id is not an X11 window";
    return false;
  }
  mConnection = xcb_connect(nullptr, nullptr);
  if (mConnection == nullptr || xcb_connection_has_error(mConnection) != 0) {
    const char* display = std::getenv("DISPLAY");
    mError = std::string("cannot open the X display ") + (display != nullptr ? display : "(DISPLAY is not set)");
    Destroy();
    return false;
  }

  const auto parentWindow = static_cast<xcb_window_t>(parent);
  // The parent's depth and visual are the child's (CopyFromParent), whatever the host chose.
  const xcb_window_t window = xcb_generate_id(mConnection);
  const xcb_void_cookie_t created =
      xcb_create_window_checked(mConnection, XCB_COPY_FROM_PARENT, window, parentWindow, 0, 0, Dimension(width),
                                Dimension(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  if (xcb_generic_error_t* error = xcb_request_check(mConnection, created)) {
    std::free(error);
    mError = "the host's window " + std::to_string(parent) + " does not exist";
    Destroy();
    return false;
  }
  mWindow = window;

  static constexpr char kXEmbedInfo[] = "_XEMBED_INFO";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      mConnection, xcb_intern_atom(mConnection, 0, std::strlen(kXEmbedInfo), kXEmbedInfo), nullptr);
  if (atom == nullptr) {
    mError = "the X server did not answer";
    Destroy();
    return false;
  }
  const std::uint32_t info[2] = {kXEmbedVersion, kXEmbedMapped};
  xcb_change_property(mConnection, XCB_PROP_MODE_REPLACE, window, atom->atom, atom->atom, 32, 2, info);
  std::free(atom);
  xcb_map_window(mConnection, window);

  // A round trip: once its answer is here, the server has done every request above, so other
  // clients (the host) see the window mapped with its property.
  xcb_get_input_focus_reply_t* focus =
      xcb_get_input_focus_reply(mConnection, xcb_get_input_focus(mConnection), nullptr);
  if (focus == nullptr) {
    mError = "the X server did not answer";
    Destroy();
    return false;
  }
  std::free(focus);
  DiscardEvents();
  return true;
}

void EmbedWindow::Resize(int width, int height) {
  if (mConnection == nullptr || mWindow == 0) return;
  const std::uint32_t size[2] = {Dimension(width), Dimension(height)};
  xcb_configure_window(mConnection, mWindow, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  xcb_flush(mConnection);
  DiscardEvents();
}

void EmbedWindow::Destroy() {
  if (mConnection == nullptr) return;
  if (mWindow != 0) {
    // An error here (the host destroyed its window, and ours with it) arrives as data and is dropped.
    xcb_destroy_window(mConnection, mWindow);
    xcb_flush(mConnection);
    mWindow = 0;
  }
  xcb_disconnect(mConnection);
  mConnection = nullptr;
}

void EmbedWindow::DiscardEvents() {
  // No events are selected: what arrives are errors for windows the host destroyed meanwhile.
  while (xcb_generic_event_t* event = xcb_poll_for_event(mConnection)) std::free(event);
}

}  // namespace tc::webview
