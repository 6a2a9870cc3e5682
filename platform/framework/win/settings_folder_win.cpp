// The per-user settings folder on Windows: the user's local application data folder
// (SHGetFolderPathW with CSIDL_LOCAL_APPDATA, its current path), converted from UTF-16 to UTF-8,
// then "\" and the plug-in name; normally C:\Users\<user>\AppData\Local\<name>. Every Windows
// deliverable of a plug-in (VST3, AAX) names the same folder.
#include "platform/framework/settings_folder.h"

#include <windows.h>
#include <shlobj.h>

#include <array>

#include "platform/framework/file_system.h"
#include "platform/framework/win/utf16.h"

namespace tc::fw {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string UserSettingsFolderPath(std::string_view pluginName) {
  std::array<wchar_t, MAX_PATH> base{};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, base.data()))) return {};
  const auto utf8 = win::Utf8FromWide(base.data());
  if (!utf8 || utf8->empty()) return {};
  std::string folder = *utf8;
  while (folder.size() > 3 && IsSeparator(folder.back())) folder.pop_back();
  if (!IsSeparator(folder.back())) folder += '\\';
  return folder + std::string(pluginName);
}

bool CreateFolderPath(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  // Each level in turn, as on Linux. A level that cannot be made (a drive, a server) is passed
  // over: what counts is whether the whole path is a folder at the end.
  for (std::size_t pos = path.find_first_of("\\/", 1);; pos = path.find_first_of("\\/", pos + 1)) {
    const std::string prefix = path.substr(0, pos);
    if (!IsSeparator(prefix.back()) && !IsFolder(prefix)) MakeFolder(prefix, mode);
    if (pos == std::string::npos) break;
  }
  return IsFolder(path);
}

std::string UserSettingsFolder(std::string_view pluginName) {
  // The local application data folder exists for every user profile: nothing to create.
  return UserSettingsFolderPath(pluginName);
}

}  // namespace tc::fw
