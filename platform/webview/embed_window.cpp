#include "platform/webview/embed_window.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/webview/system_colour_scheme.h"

namespace tc::webview {
namespace {

constexpr int kMaxDimension = 32767;  // X11 window sizes are 16-bit
constexpr std::uint32_t kXEmbedVersion = 0;
constexpr std::uint32_t kXEmbedMapped = 1;  // XEMBED_MAPPED

std::uint16_t Dimension(int value) { return static_cast<std::uint16_t>(std::clamp(value, 1, kMaxDimension)); }

// An 8-bit channel placed in a visual's channel mask, scaled to the mask's width.
std::uint32_t Channel(std::uint32_t value8, std::uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  const std::uint32_t maximum = mask >> shift;
  return ((value8 * maximum + 127) / 255) << shift;
}

// The pixel value of colour 0xRRGGBB in the visual of `window` (a true-colour visual; any bits of
// its depth outside the colour masks, an alpha channel, set to opaque); nullopt for a visual of
// another class, whose window then keeps no background of its own.
std::optional<std::uint32_t> PixelOf(xcb_connection_t* connection, xcb_window_t window, std::uint32_t rgb) {
  std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
      xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr), &std::free);
  std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
  if (!attributes || !geometry) return std::nullopt;
  for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection)); screens.rem > 0; xcb_screen_next(&screens)) {
    for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem > 0; xcb_depth_next(&depths)) {
      for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0; xcb_visualtype_next(&visuals)) {
        const xcb_visualtype_t& visual = *visuals.data;
        if (visual.visual_id != attributes->visual) continue;
        if (visual._class != XCB_VISUAL_CLASS_TRUE_COLOR && visual._class != XCB_VISUAL_CLASS_DIRECT_COLOR) {
          return std::nullopt;
        }
        const std::uint32_t depthMask = geometry->depth >= 32 ? 0xFFFFFFFFu : (1u << geometry->depth) - 1u;
        const std::uint32_t colourMasks = visual.red_mask | visual.green_mask | visual.blue_mask;
        return Channel((rgb >> 16) & 0xFF, visual.red_mask) | Channel((rgb >> 8) & 0xFF, visual.green_mask) |
               Channel(rgb & 0xFF, visual.blue_mask) | (depthMask & ~colourMasks);
      }
    }
  }
  return std::nullopt;
}

}  // namespace

bool EmbedWindow::Create(std::uint64_t parent, int width, int height, const fw::EditorBackground& background) {
  Destroy();
  mError.clear();
  if (parent == 0 || parent > 0xFFFFFFFFull) {
    mError = "the host's window id is not an X11 window";
    return false;
  }
  int screen = 0;
  mConnection = xcb_connect(nullptr, &screen);
  if (mConnection == nullptr || xcb_connection_has_error(mConnection) != 0) {
    const char* display = std::getenv("DISPLAY");
    mError = std::string("cannot open the X display ") + (display != nullptr ? display : "(DISPLAY is not set)");
    Destroy();
    return false;
  }

  const auto parentWindow = static_cast<xcb_window_t>(parent);
  mBackgroundRgb = background.Rgb(background.scheme == fw::EditorColourScheme::kSystem &&
                                  SystemPrefersDarkColours(mConnection, screen));
  // The parent's depth and visual are the child's (CopyFromParent), whatever the host chose; the
  // server paints the background at once, before anyone draws in the window.
  const std::optional<std::uint32_t> pixel = PixelOf(mConnection, parentWindow, mBackgroundRgb);
  const xcb_window_t window = xcb_generate_id(mConnection);
  const xcb_void_cookie_t created =
      xcb_create_window_checked(mConnection, XCB_COPY_FROM_PARENT, window, parentWindow, 0, 0, Dimension(width),
                                Dimension(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                                pixel ? std::uint32_t{XCB_CW_BACK_PIXEL} : 0u, pixel ? &*pixel : nullptr);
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
