// The user preset folder ($XDG_DATA_HOME/TavrikCorvel, else ~/.local/share/TavrikCorvel): the
// ".fxp" user presets and "preferences.json" with the editor's colour mode, {"dark":N}.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <cstdio>
#include <string>

#include "plugin/tavrik_corvel.h"

namespace {

constexpr const char* kPreferencesFile = "preferences.json";
constexpr const char* kPresetExtension = ".fxp";
constexpr std::size_t kPresetExtensionLength = 4;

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

// The file's bytes; whatever cannot be read (missing, a folder, an error part-way) reads as no
// bytes or as the bytes read so far. Never throws.
std::string ReadWholeFile(const std::string& path) {
  std::string text;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return text;
  char buffer[4096];
  std::size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
  std::fclose(file);
  return text;
}

}  // namespace

std::string TavrikCorvel::UserPresetFolder() const { return GetUserSettingsFolder(); }

void TavrikCorvel::EnsureFolder(const std::string& folder) {
  if (folder.empty()) return;
  struct stat status {};
  // Whatever stands there already is left alone; only the last component is created.
  if (::stat(folder.c_str(), &status) == 0) return;
  ::mkdir(folder.c_str(), 0755);
}

int TavrikCorvel::ReadPreferences() {
  const std::string folder = UserPresetFolder();
  // No home folder: no file to read (never a path at the file system's root).
  if (folder.empty()) return kUIModeAuto;
  EnsureFolder(folder);

  const std::string text = ReadWholeFile(folder + "/" + kPreferencesFile);
  try {
    const nlohmann::json document = nlohmann::json::parse(text);
    if (!document.is_object()) return kUIModeAuto;
    const auto dark = document.find("dark");
    if (dark == document.end()) return kUIModeAuto;
    return ModeFromJson(*dark);
  } catch (const nlohmann::json::exception&) {
    return kUIModeAuto;
  }
}

void TavrikCorvel::WritePreferences(int mode) {
  std::lock_guard<std::mutex> lock(pluginMutex);
  const std::string folder = UserPresetFolder();
  if (folder.empty()) return;
  const std::string text = nlohmann::json{{"dark", mode}}.dump();
  // A folder removed since construction is not made again here: nothing is written.
  std::ofstream file(folder + "/" + kPreferencesFile, std::ios::binary | std::ios::trunc);
  if (!file) return;
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void TavrikCorvel::ScanUserPresets() {
  const std::string folder = UserPresetFolder();
  EnsureFolder(folder);
  userPresetNames.clear();
  if (folder.empty()) return;

  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    // Exactly ".fxp", case and all; the entry's kind and content are not examined.
    if (name.size() >= kPresetExtensionLength &&
        name.compare(name.size() - kPresetExtensionLength, kPresetExtensionLength, kPresetExtension) == 0) {
      userPresetNames.push_back(name.substr(0, name.size() - kPresetExtensionLength));
    }
  }
  ::closedir(listing);
}
