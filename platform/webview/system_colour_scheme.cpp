#include "platform/webview/system_colour_scheme.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace tc::webview {
namespace {

constexpr std::size_t kMaxSettingsFileBytes = 1 << 20;
constexpr std::uint32_t kMaxXSettingsWords = 1 << 18;  // 1 MiB of property

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string ReadSmallFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  std::string text(kMaxSettingsFileBytes, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));
  return text;
}

// The XSETTINGS layout's numbers, in the byte order the property states.
class XSettingsReader {
 public:
  XSettingsReader(std::string_view bytes, bool bigEndian) : mBytes(bytes), mBigEndian(bigEndian) {}
  bool Skip(std::size_t count) {
    if (count > mBytes.size() - mAt) return false;
    mAt += count;
    return true;
  }
  bool Read(std::size_t size, std::uint32_t& value) {
    if (size > mBytes.size() - mAt) return false;
    value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const auto byte = static_cast<std::uint8_t>(mBytes[mAt + (mBigEndian ? i : size - 1 - i)]);
      value = (value << 8) | byte;
    }
    mAt += size;
    return true;
  }
  bool Text(std::size_t length, std::string_view& text) {
    if (length > mBytes.size() - mAt) return false;
    text = mBytes.substr(mAt, length);
    return Skip(length + (4 - length % 4) % 4);  // padded to 4 bytes
  }

 private:
  std::string_view mBytes;
  bool mBigEndian;
  std::size_t mAt = 0;
};

xcb_atom_t InternAtom(xcb_connection_t* connection, const std::string& name) {
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(
          connection, xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr),
      &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The theme name the display's XSETTINGS manager gives, if one runs.
std::optional<std::string> XSettingsThemeName(xcb_connection_t* connection, int screen) {
  const xcb_atom_t selection = InternAtom(connection, "_XSETTINGS_S" + std::to_string(screen));
  const xcb_atom_t property = InternAtom(connection, "_XSETTINGS_SETTINGS");
  if (selection == XCB_ATOM_NONE || property == XCB_ATOM_NONE) return std::nullopt;
  std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr), &std::free);
  if (!owner || owner->owner == XCB_WINDOW_NONE) return std::nullopt;
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> value(
      xcb_get_property_reply(
          connection,
          xcb_get_property(connection, 0, owner->owner, property, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxXSettingsWords),
          nullptr),
      &std::free);
  if (!value || value->format != 8) return std::nullopt;
  const std::string_view bytes(static_cast<const char*>(xcb_get_property_value(value.get())),
                               static_cast<std::size_t>(xcb_get_property_value_length(value.get())));
  return XSettingsString(bytes, "Net/ThemeName");
}

}  // namespace

bool PrefersDarkColours(const GtkThemeSettings& settings, const char* gtkThemeVariable) {
  if (settings.preferDarkTheme) return true;
  if (settings.themeName.ends_with("-dark")) return true;
  return gtkThemeVariable != nullptr && std::string_view(gtkThemeVariable).ends_with(":dark");
}

void ReadGtkSettingsIni(std::string_view text, GtkThemeSettings& settings) {
  bool inSettings = false;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    const std::string_view entry = Trim(line);
    if (entry.empty() || entry.front() == '#') continue;
    if (entry.front() == '[') {
      inSettings = entry == "[Settings]";
      continue;
    }
    const std::size_t equals = entry.find('=');
    if (!inSettings || equals == std::string_view::npos) continue;
    const std::string_view key = Trim(entry.substr(0, equals));
    const std::string_view value = Trim(entry.substr(equals + 1));
    if (key == "gtk-application-prefer-dark-theme") {
      // GLib's key-file booleans: "true" or "1", "false" or "0"; anything else sets nothing.
      if (value == "true" || value == "1") settings.preferDarkTheme = true;
      if (value == "false" || value == "0") settings.preferDarkTheme = false;
    } else if (key == "gtk-theme-name") {
      settings.themeName = std::string(value);
    }
  }
}

std::vector<std::string> GtkSettingsFiles(const char* configHome, const char* home, const char* configDirs) {
  constexpr const char* kFile = "/gtk-3.0/settings.ini";
  std::vector<std::string> files = {std::string("/usr/share") + kFile, std::string("/etc") + kFile};
  std::vector<std::string> dirs;
  std::stringstream list(configDirs != nullptr && *configDirs != '\0' ? configDirs : "/etc/xdg");
  for (std::string dir; std::getline(list, dir, ':');) {
    if (!dir.empty()) dirs.push_back(dir);
  }
  for (auto dir = dirs.rbegin(); dir != dirs.rend(); ++dir) files.push_back(*dir + kFile);
  if (configHome != nullptr && *configHome == '/') {
    files.push_back(configHome + std::string(kFile));
  } else if (home != nullptr && *home != '\0') {
    files.push_back(home + std::string("/.config") + kFile);
  }
  return files;
}

std::optional<std::string> XSettingsString(std::string_view property, std::string_view name) {
  if (property.empty() || static_cast<std::uint8_t>(property[0]) > 1) return std::nullopt;
  XSettingsReader reader(property, property[0] == 1);
  std::uint32_t count = 0;
  std::uint32_t serial = 0;
  if (!reader.Skip(4) || !reader.Read(4, serial) || !reader.Read(4, count)) return std::nullopt;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t type = 0;
    std::uint32_t nameLength = 0;
    std::string_view settingName;
    if (!reader.Read(1, type) || !reader.Skip(1) || !reader.Read(2, nameLength) ||
        !reader.Text(nameLength, settingName) || !reader.Read(4, serial)) {
      return std::nullopt;
    }
    if (type == 0) {  // an integer
      if (!reader.Skip(4)) return std::nullopt;
    } else if (type == 1) {  // a string
      std::uint32_t valueLength = 0;
      std::string_view value;
      if (!reader.Read(4, valueLength) || !reader.Text(valueLength, value)) return std::nullopt;
      if (settingName == name) return std::string(value);
    } else if (type == 2) {  // a colour: four 16-bit channels
      if (!reader.Skip(8)) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool SystemPrefersDarkColours(xcb_connection_t* connection, int screen) {
  GtkThemeSettings settings;
  for (const std::string& file :
       GtkSettingsFiles(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"), std::getenv("XDG_CONFIG_DIRS"))) {
    ReadGtkSettingsIni(ReadSmallFile(file), settings);
  }
  if (connection != nullptr) {
    if (std::optional<std::string> themeName = XSettingsThemeName(connection, screen)) settings.themeName = *themeName;
  }
  return PrefersDarkColours(settings, std::getenv("GTK_THEME"));
}

}  // namespace tc::webview
