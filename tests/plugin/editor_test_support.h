#pragma once
// Shared set-up of the editor bridge tests: a real TavrikCorvel in a temporary user folder, with
// recording fakes for the host and the web view plugged into the framework, and helpers that speak
// the page protocol in both directions.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/framework/base64.h"
#include "platform/framework/host_callbacks.h"
#include "platform/framework/plugin_base.h"
#include "platform/framework/web_view.h"
#include "plugin/create_instance.h"
#include "tests/plugin/probes.h"
#include "tests/support/temp_data_home.h"
#include "plugin/tavrik_corvel.h"

namespace tc::editor_test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, with XDG_DATA_HOME pointing at its "data"
// subfolder for the object's life: the plug-in's user folder is then data/TavrikCorvel.
class TempDataHome {
 public:
  TempDataHome() { fs::create_directories(DataHome()); }

  fs::path Root() const { return mFolder.path(); }
  fs::path DataHome() const { return Root() / "data"; }
  fs::path UserFolder() const { return DataHome() / "TavrikCorvel"; }

 private:
  testsupport::TempFolder mFolder{"tc-editor-"};
  testsupport::EnvGuard mGuard{"XDG_DATA_HOME", DataHome().string()};
};

struct RecordingWebView : fw::IWebView {
  std::vector<std::string> scripts;
  std::vector<std::string> pages;
  std::vector<std::pair<int, int>> resizes;
  bool scrollEnabled = true;
  void EvaluateJavaScript(std::string_view script) override { scripts.emplace_back(script); }
  void LoadHTML(std::string_view html) override { pages.emplace_back(html); }
  void Resize(int width, int height) override { resizes.emplace_back(width, height); }
  void SetScrollEnabled(bool enabled) override { scrollEnabled = enabled; }
};

struct RecordingHost : fw::IHostCallbacks {
  std::vector<std::pair<int, double>> informs;  // (index, normalised value)
  std::vector<std::pair<int, int>> resizes;
  void BeginInformHostOfParamChange(int) override {}
  void EndInformHostOfParamChange(int) override {}
  void InformHostOfParamChange(int paramIdx, double normalizedValue) override {
    informs.emplace_back(paramIdx, normalizedValue);
  }
  void InformHostOfLatencyChange(int) override {}
  bool ResizeEditorView(int width, int height) override {
    resizes.emplace_back(width, height);
    return true;
  }
  // The last value the host was told for each parameter it heard of.
  std::optional<double> LastValue(int paramIdx) const {
    for (auto it = informs.rbegin(); it != informs.rend(); ++it) {
      if (it->first == paramIdx) return it->second;
    }
    return std::nullopt;
  }
};

struct PluginDeleter {
  void operator()(TavrikCorvel* plugin) const { fw::DestroyPlugin(plugin); }
};
using PluginPtr = std::unique_ptr<TavrikCorvel, PluginDeleter>;

// One decoded "SAMFD(tag, size, \"base64\")" call.
struct ArbitraryMessage {
  int tag = 0;
  unsigned long size = 0;
  std::string text;
};

// Parses an SAMFD call text; nullopt for any other text.
inline std::optional<ArbitraryMessage> ParseArbitraryCall(const std::string& script) {
  int tag = 0;
  unsigned long size = 0;
  int consumed = 0;
  if (std::sscanf(script.c_str(), "SAMFD(%d, %lu, \"%n", &tag, &size, &consumed) != 2 || consumed == 0) {
    return std::nullopt;
  }
  if (script.size() < static_cast<std::size_t>(consumed) + 2 || script.substr(script.size() - 2) != "\")") {
    return std::nullopt;
  }
  const std::string base64 = script.substr(static_cast<std::size_t>(consumed), script.size() - consumed - 2);
  const std::vector<std::uint8_t> bytes = fw::DecodeBase64Payload(base64);
  std::string text(bytes.begin(), bytes.end());
  // The payload's padding leaves zero bytes behind the text.
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return ArbitraryMessage{tag, size, text};
}

inline std::vector<ArbitraryMessage> ArbitraryMessages(const std::vector<std::string>& scripts) {
  std::vector<ArbitraryMessage> messages;
  for (const auto& script : scripts) {
    if (auto message = ParseArbitraryCall(script)) messages.push_back(std::move(*message));
  }
  return messages;
}

// The "SAMFUI" message the page posts for `tag` and `payload` (any bytes), as JSON text.
inline std::string PageMessage(int tag, std::string_view payload) {
  return nlohmann::json{
      {"msg", "SAMFUI"}, {"msgTag", tag}, {"ctrlTag", -1}, {"data", fw::EncodeBase64(payload.data(), payload.size())}}
      .dump();
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline fs::path FixturePath(std::string_view name) {
  const char* source = std::getenv("TC_SOURCE_DIR");
  return fs::path(source != nullptr ? source : TC_SOURCE_DIR_FALLBACK) / "tests/plugin/fixtures" / name;
}

// Every entry below `folder` (recursively) with its content, or "<dir>" for folders.
inline std::set<std::pair<std::string, std::string>> Snapshot(const fs::path& folder) {
  std::set<std::pair<std::string, std::string>> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    entries.emplace(entry.path().string(), entry.is_directory() ? "<dir>" : ReadFile(entry.path()));
  }
  return entries;
}

// A TavrikCorvel as a host makes it (created, initialised, processing set up) in a temporary
// user folder, with a recording host; the editor is opened by Open().
struct EditorFixture {
  TempDataHome home;
  RecordingHost host;
  RecordingWebView view;
  PluginPtr plugin;

  // `preferences`, when given, is written to "preferences.json" before the plug-in is made.
  explicit EditorFixture(std::string_view preferences = {}) {
    if (!preferences.empty()) {
      fs::create_directories(home.UserFolder());
      WriteFile(home.UserFolder() / "preferences.json", preferences);
    }
    plugin = MakePlugin();
    plugin->HostSetCallbacks(&host);
  }

  // An instance as a host sets it up (created, initialised, processing at 48 kHz), in the current
  // user folder; used for a second instance beside the fixture's.
  static PluginPtr MakePlugin() {
    PluginPtr made(CreatePluginInstance(fw::InstanceInfo{}));
    made->HostInitialise();
    made->HostSetupProcessing(48000.0, 512);
    return made;
  }

  // Opens the editor and reports the page loaded; the calls made so far are forgotten first.
  void Open() {
    plugin->EditorAttach(&view);
    plugin->EditorPageLoaded();
  }
  void Send(int tag, std::string_view payload) { plugin->EditorMessageFromPage(PageMessage(tag, payload)); }
  void ClearRecords() {
    view.scripts.clear();
    host.informs.clear();
    host.resizes.clear();
    view.resizes.clear();
  }
  double Value(int paramIdx) const { return plugin->GetParam(paramIdx)->Value(); }
  std::vector<double> Values() const {
    std::vector<double> values;
    for (int i = 0; i < plugin->NParams(); ++i) values.push_back(Value(i));
    return values;
  }
  std::vector<std::string> PresetNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < plugin->NPresets(); ++i) names.push_back(plugin->GetPresetName(i));
    return names;
  }
  // The SPVFD calls among the recorded scripts.
  std::vector<std::string> ValueCalls() const {
    std::vector<std::string> calls;
    for (const auto& script : view.scripts) {
      if (script.rfind("SPVFD(", 0) == 0) calls.push_back(script);
    }
    return calls;
  }
};

}  // namespace tc::editor_test
