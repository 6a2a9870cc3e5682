#pragma once
// EditorBackground: the colour an editor's window shows from the moment it exists until its page
// has painted, so that the first opening shows the page's own background at once instead of an
// empty rectangle. The plug-in states its page's background in the light and the dark colour
// scheme and which scheme its page will take; the platform's editor resolves "the system's"
// scheme as its web view will (the page asks "(prefers-color-scheme: dark)").

#include <cstdint>

namespace tc::fw {

enum class EditorColourScheme {
  kSystem,  // the system's light or dark preference, as the web view reports it to the page
  kLight,
  kDark,
};

struct EditorBackground {
  std::uint32_t lightRgb = 0xFFFFFF;  // 0xRRGGBB
  std::uint32_t darkRgb = 0xFFFFFF;
  EditorColourScheme scheme = EditorColourScheme::kSystem;

  // The colour, given whether the system prefers dark colours.
  std::uint32_t Rgb(bool systemPrefersDark) const {
    const bool dark =
        scheme == EditorColourScheme::kDark || (scheme == EditorColourScheme::kSystem && systemPrefersDark);
    return dark ? darkRgb : lightRgb;
  }
};

}  // namespace tc::fw
