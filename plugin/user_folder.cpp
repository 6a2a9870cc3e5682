// The user preset folder ($XDG_DATA_HOME/TavrikCorvel, else ~/.local/share/TavrikCorvel; on
// Windows %LOCALAPPDATA%\TavrikCorvel): the ".fxp" user presets and "preferences.json" with the
// editor's colour mode, {"dark":N}. Paths and names are UTF-8; the framework's file calls
// (file_system.h) take them to the system on each platform.
#include <climits>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/framework/file_system.h"
#include "platform/framework/json_reader.h"
#include "plugin/editor_bridge.h"
#include "plugin/tavrik_corvel.h"

namespace {

constexpr const char* kPreferencesFile = "preferences.json";
constexpr std::size_t kPresetExtensionLength = kPresetExtension.size();
// "preferences.json" holds {"dark":N}; a file larger than this is not one of ours (and an endless
// one, a link to /dev/zero, is never read past it).
constexpr std::size_t kMaxPreferencesFileSize = 4096;

// The "dark" member as a 32-bit integer: an integer gives its low 32 bits, a fraction is cut
// toward zero, a boolean gives 1 or 0. Anything else, and a fraction outside the int range
// (which has no integer to cut to), gives 0.
int ModeFromJson(const nlohmann::json& dark) {
  if (dark.is_number_integer()) {
    // Unsigned and signed alike: the low 32 bits (modular conversion).
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(dark.get<std::uint64_t>()));
  }
  if (dark.is_number_float()) {
    const double value = std::trunc(dark.get<double>());
    if (!(value >= static_cast<double>(INT_MIN) && value <= static_cast<double>(INT_MAX))) return 0;
    return static_cast<int>(value);
  }
  if (dark.is_boolean()) return dark.get<bool>() ? 1 : 0;
  return 0;
}

}  // namespace

std::string TavrikCorvel::UserPresetFolder() const { return GetUserSettingsFolder(); }

void TavrikCorvel::EnsureFolder(const std::string& folder) {
  if (folder.empty()) return;
  // Whatever stands there already is left alone; only the last component is created.
  if (tc::fw::PathExists(folder)) return;
  tc::fw::MakeFolder(folder, 0755);
}

int TavrikCorvel::ReadPreferences() {
  const std::string folder = UserPresetFolder();
  // No home folder: no file to read (never a path at the file system's root).
  if (folder.empty()) return kUIModeAuto;
  EnsureFolder(folder);

  // Only a regular file of a few kilobytes is read: a pipe, a device or a folder of that name,
  // and a file that does not parse, give the default mode.
  std::vector<std::uint8_t> bytes;
  if (!tc::fw::ReadRegularFile(folder + "/" + kPreferencesFile, kMaxPreferencesFileSize, bytes)) return kUIModeAuto;
  const nlohmann::json document =
      tc::fw::ParseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!document.is_object()) return kUIModeAuto;
  const auto dark = document.find("dark");
  if (dark == document.end()) return kUIModeAuto;
  return ModeFromJson(*dark);
}

void TavrikCorvel::WritePreferences(int mode) {
  std::lock_guard<std::mutex> lock(pluginMutex);
  const std::string folder = UserPresetFolder();
  if (folder.empty()) return;
  const std::string text = nlohmann::json{{"dark", mode}}.dump();
  // Through a temporary file renamed over the old one: an instance reading at the same moment sees
  // the old file or the new one, never a cut one. A folder removed since construction is not made
  // again here, and something other than a regular file in the file's place is left alone:
  // nothing is written.
  tc::fw::WriteFileAtomically(folder + "/" + kPreferencesFile,
                              std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void TavrikCorvel::ScanUserPresets() {
  const std::string folder = UserPresetFolder();
  EnsureFolder(folder);
  userPresetNames.clear();
  if (folder.empty()) return;

  // The system's listing order (Linux: opendir/readdir; Windows: FindFirstFileExW/FindNextFileW).
  std::vector<std::string> entries;
  if (!tc::fw::ListFolder(folder, entries)) return;
  for (const std::string& entry : entries) {
    // Exactly ".fxp", case and all; the entry's kind and content are not examined.
    if (entry.size() < kPresetExtensionLength ||
        entry.compare(entry.size() - kPresetExtensionLength, kPresetExtensionLength, kPresetExtension) != 0) {
      continue;
    }
    // Only names that a load and a save can reach again: a file named outside UTF-8, or "..fxp",
    // is left out of the list and alone.
    std::string name = entry.substr(0, entry.size() - kPresetExtensionLength);
    if (tc::editor::IsUsablePresetName(name)) userPresetNames.push_back(std::move(name));
  }
}
