/*
 * Finds the per-user settings path from the environment or the user database, and creates its
 * parent folders. DataHome picks an absolute XDG_DATA_HOME, or else .local/share under the home
 * folder. UserSettingsFolderPath appends the plug-in name to that base. UserSettingsFolder also
 * makes every missing level above the name through CreateFolderPath.
 */
#include "platform/framework/settings_folder.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "platform/framework/file_system.h"

namespace tc::fw {
namespace {

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  // Only an absolute HOME is used; otherwise the home folder comes from the password entry of the
  // real user id.
  if (home != nullptr && home[0] == '/') return home;
  const passwd* entry = ::getpwuid(::getuid());
  if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') return entry->pw_dir;
  return {};
}

std::string DataHome() {
  // The XDG base directory rules ignore a relative XDG_DATA_HOME.
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (dataHome != nullptr && dataHome[0] == '/') {
    base = dataHome;
  } else {
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    base = home + "/.local/share";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace

std::string UserSettingsFolderPath(std::string_view pluginName) {
  const std::string base = DataHome();
  if (base.empty()) return {};
  // A root base gives "/name" rather than "//name".
  return (base == "/" ? std::string() : base) + "/" + std::string(pluginName);
}

bool CreateFolderPath(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  // Each level in turn; one that cannot be made leaves the whole path short of a folder.
  for (std::size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
    const std::string prefix = path.substr(0, pos);
    // The second IsFolder check accepts a folder that exists after MakeFolder failed.
    if (!IsFolder(prefix) && !MakeFolder(prefix, mode) && !IsFolder(prefix)) return false;
    if (pos == std::string::npos) break;
  }
  return IsFolder(path);
}

std::string UserSettingsFolder(std::string_view pluginName) {
  const std::string path = UserSettingsFolderPath(pluginName);
  if (path.empty()) return path;
  const std::size_t slash = path.rfind('/');
  // Only the parent chain is made; a slash at 0 means the parent is the root, which is left alone.
  if (slash != std::string::npos && slash > 0) CreateFolderPath(path.substr(0, slash), 0755);
  return path;
}

}  // namespace tc::fw
