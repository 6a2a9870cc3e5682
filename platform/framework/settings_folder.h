#pragma once
// The per-user settings folder of a plug-in on Linux: $XDG_DATA_HOME/<name> when XDG_DATA_HOME is
// an absolute path, else $HOME/.local/share/<name> (HOME from the environment, else from the
// user database). On Windows (win/settings_folder_win.cpp): the user's local application data
// folder, "\" and <name>. The path is UTF-8 and has no trailing separator.

#include <string>
#include <string_view>

namespace tc::fw {

// The folder's path (empty when no home folder can be found). Creates the missing parents of the
// folder with mode 0755; the folder itself is left to the caller.
std::string UserSettingsFolder(std::string_view pluginName);

// The same path, without touching the file system.
std::string UserSettingsFolderPath(std::string_view pluginName);

// Creates `path` and its missing parents with `mode`; true when it is a folder afterwards.
bool CreateFolderPath(const std::string& path, unsigned mode = 0755);

}  // namespace tc::fw
