#pragma once
// Whether the system prefers dark colours, as WebKitGTK answers a page's "(prefers-color-scheme:
// dark)": the module needs the answer before the helper (and with it GTK) has started, to paint
// the editor's window in the colour the page will take (platform/framework/editor_background.h).
//
// WebKitGTK (GTK 3) says dark when GTK's setting gtk-application-prefer-dark-theme is on, or the
// theme's name (gtk-theme-name) ends in "-dark", or the GTK_THEME variable ends in ":dark". GTK
// reads both settings from its settings.ini files, and the theme's name from the desktop's
// XSETTINGS manager (Net/ThemeName) when one runs, which overrides the files. These functions
// read the same, in the module's process, whose environment the helper inherits.
//
// Main thread (any thread: nothing is shared).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct xcb_connection_t;

namespace tc::webview {

struct GtkThemeSettings {
  bool preferDarkTheme = false;  // gtk-application-prefer-dark-theme
  std::string themeName;         // gtk-theme-name
};

// WebKitGTK's rule. `gtkThemeVariable` is GTK_THEME (null when unset).
bool PrefersDarkColours(const GtkThemeSettings& settings, const char* gtkThemeVariable);

// Takes the two settings from the [Settings] group of a GTK settings.ini text into `settings`,
// where the text sets them (a later file overrides an earlier one key by key).
void ReadGtkSettingsIni(std::string_view text, GtkThemeSettings& settings);

// GTK 3's settings.ini files, lowest priority first: the data and system folders' (/usr/share/
// gtk-3.0, /etc/gtk-3.0), each of XDG_CONFIG_DIRS (default /etc/xdg) from the last to the first,
// then the user's (XDG_CONFIG_HOME, default $HOME/.config). Null arguments stand for unset
// variables.
std::vector<std::string> GtkSettingsFiles(const char* configHome, const char* home, const char* configDirs);

// A string setting of an XSETTINGS manager's _XSETTINGS_SETTINGS property (freedesktop.org's
// XSETTINGS layout, either byte order); nullopt when the property holds no such string or is
// malformed.
std::optional<std::string> XSettingsString(std::string_view property, std::string_view name);

// The whole answer for the display of `connection` (its screen `screen`), from the settings files,
// the XSETTINGS manager (if one runs) and GTK_THEME, as this process's environment gives them.
bool SystemPrefersDarkColours(xcb_connection_t* connection, int screen);

}  // namespace tc::webview
