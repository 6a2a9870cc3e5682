// User preset files: ".fxp" program files in the user preset folder, written and read through the
// framework's program-file support with the state document inside, and the list of their names
// that the page shows.
//
// A name from the page becomes part of a path only when it is a single file-name component, so
// that no path built from it leads out of the folder. The empty name is a valid preset (".fxp").
#include <mutex>
#include <string>

#include "plugin/editor_bridge.h"
#include "plugin/tavrik_corvel.h"

void TavrikCorvel::LoadUserPreset(std::string_view name) {
  if (!tc::editor::IsUsablePresetName(name)) return;
  const std::string folder = UserPresetFolder();
  // Without a folder there is no preset file (and never a path at the file system's root).
  if (folder.empty()) return;
  // The framework leaves everything as it was unless the whole file is a program of this plug-in;
  // on success it has recalled the current slot and sent the values to the page.
  if (LoadProgramFromFXP(folder + "/" + std::string(name) + std::string(kPresetExtension)))
    InformHostOfParameterValues();
}

void TavrikCorvel::SaveUserPreset(std::string_view name) {
  if (!tc::editor::IsUsablePresetName(name)) return;
  const std::string folder = UserPresetFolder();
  if (!folder.empty()) {
    const std::lock_guard<std::mutex> lock(pluginMutex);
    // An existing file of that name is replaced; a file that cannot be written is passed over.
    SaveProgramAsFXP(folder + "/" + std::string(name) + std::string(kPresetExtension));
  }
  // Whether or not the save worked, the page gets the folder as it now stands.
  ScanUserPresets();
  SendUserPresetList();
}
