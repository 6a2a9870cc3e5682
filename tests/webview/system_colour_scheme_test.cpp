// The pieces of the answer to "does the system prefer dark colours" as WebKitGTK gives it to the
// page: GTK's settings files and their order, the XSETTINGS layout, and the rule itself. The whole,
// against WebKitGTK's own answer, is ModuleEditorX11.TheWindowShowsThePagesBackgroundFromTheStart.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/webview/system_colour_scheme.h"

namespace tc::webview {
namespace {

TEST(SystemColourScheme, WebKitGtksRule) {
  // [prefer dark, theme name, GTK_THEME (null: unset), dark?]
  const struct {
    bool preferDark;
    const char* themeName;
    const char* gtkTheme;
    bool dark;
  } cases[] = {
      {false, "Adwaita", nullptr, false},
      {true, "Adwaita", nullptr, true},
      {false, "Adwaita-dark", nullptr, true},
      {false, "Adwaita-Dark", nullptr, false},  // the suffix is exact
      {false, "Adwaita", "Adwaita:dark", true},
      {false, "Adwaita", "Adwaita-dark", false},
      {false, "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.themeName) + " / " + (c.gtkTheme != nullptr ? c.gtkTheme : "(unset)"));
    EXPECT_EQ(PrefersDarkColours(GtkThemeSettings{c.preferDark, c.themeName}, c.gtkTheme), c.dark);
  }
}

TEST(SystemColourScheme, SettingsFilesInGtksOrderLowestFirst) {
  EXPECT_EQ(GtkSettingsFiles("/home/u/cfg", "/home/u", "/a:/b"),
            (std::vector<std::string>{"/usr/share/gtk-3.0/settings.ini", "/etc/gtk-3.0/settings.ini",
                                      "/b/gtk-3.0/settings.ini", "/a/gtk-3.0/settings.ini",
                                      "/home/u/cfg/gtk-3.0/settings.ini"}));
  // Unset or relative XDG_CONFIG_HOME: the home folder's .config; unset XDG_CONFIG_DIRS: /etc/xdg.
  for (const char* configHome : {static_cast<const char*>(nullptr), "relative"}) {
    EXPECT_EQ(GtkSettingsFiles(configHome, "/home/u", nullptr).back(), "/home/u/.config/gtk-3.0/settings.ini");
  }
  EXPECT_EQ(GtkSettingsFiles(nullptr, "/home/u", "").at(2), "/etc/xdg/gtk-3.0/settings.ini");
}

TEST(SystemColourScheme, SettingsFileKeysOfTheSettingsGroupOnly) {
  GtkThemeSettings settings;
  ReadGtkSettingsIni(
      "# a comment\n[Other]\ngtk-theme-name=Other-dark\n[Settings]\n"
      "gtk-theme-name = Adwaita-dark \r\ngtk-application-prefer-dark-theme=true\n",
      settings);
  EXPECT_EQ(settings.themeName, "Adwaita-dark");
  EXPECT_TRUE(settings.preferDarkTheme);
  // A later file overrides key by key; a value that is no key-file boolean changes nothing.
  ReadGtkSettingsIni("[Settings]\ngtk-application-prefer-dark-theme=0\n", settings);
  EXPECT_FALSE(settings.preferDarkTheme);
  EXPECT_EQ(settings.themeName, "Adwaita-dark");
  ReadGtkSettingsIni("[Settings]\ngtk-application-prefer-dark-theme=yes\n", settings);
  EXPECT_FALSE(settings.preferDarkTheme);
}

// XSETTINGS properties written out by hand, byte by byte, in freedesktop.org's layout.
std::string Card(std::uint32_t value, int size, bool bigEndian) {
  std::string bytes;
  for (int i = 0; i < size; ++i) {
    const int shift = 8 * (bigEndian ? size - 1 - i : i);
    bytes += static_cast<char>((value >> shift) & 0xFF);
  }
  return bytes;
}

std::string Padded(const std::string& text) { return text + std::string((4 - text.size() % 4) % 4, '\0'); }

// One setting: its type (0 integer, 1 string, 2 colour), name, last change and value.
std::string Setting(int type, const std::string& name, const std::string& value, bool bigEndian) {
  return Card(static_cast<std::uint32_t>(type), 1, bigEndian) + '\0' +
         Card(static_cast<std::uint32_t>(name.size()), 2, bigEndian) + Padded(name) + Card(0, 4, bigEndian) + value;
}

// An integer, a colour and a string setting, in that order.
std::string ThreeSettings(bool bigEndian, const std::string& themeName) {
  return std::string(1, bigEndian ? '\1' : '\0') + std::string(3, '\0') + Card(7, 4, bigEndian) +
         Card(3, 4, bigEndian) + Setting(0, "Net/DoubleClickTime", Card(250, 4, bigEndian), bigEndian) +
         Setting(2, "Gtk/ColorSet", std::string(8, '\x7f'), bigEndian) +
         Setting(1, "Net/ThemeName",
                 Card(static_cast<std::uint32_t>(themeName.size()), 4, bigEndian) + Padded(themeName), bigEndian);
}

TEST(SystemColourScheme, XSettingsStringsInEitherByteOrder) {
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "MSBFirst" : "LSBFirst");
    const std::string property = ThreeSettings(bigEndian, "Adwaita-dark");
    EXPECT_EQ(XSettingsString(property, "Net/ThemeName"), "Adwaita-dark");
    EXPECT_EQ(XSettingsString(property, "Net/IconThemeName"), std::nullopt);
    // Cut anywhere, or of an unknown byte order or setting type: no answer, and no read past the end.
    for (std::size_t size = 0; size < property.size(); ++size) {
      EXPECT_EQ(XSettingsString(property.substr(0, size), "Net/ThemeName"), std::nullopt) << size << " bytes";
    }
    std::string badOrder = property;
    badOrder[0] = '\2';
    EXPECT_EQ(XSettingsString(badOrder, "Net/ThemeName"), std::nullopt);
  }
  std::string badType = ThreeSettings(false, "Adwaita-dark");
  badType[12] = '\3';  // the first setting's type
  EXPECT_EQ(XSettingsString(badType, "Net/ThemeName"), std::nullopt);
}

}  // namespace
}  // namespace tc::webview
