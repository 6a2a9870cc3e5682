// Page messages: what the editor page posts, with a page loaded in a web view that swallows every
// script. The first byte picks how the rest arrives:
//   0: as the page's JSON message text, through the framework's decoding (SPVFUI, BPCFUI, EPCFUI,
//      SMMFUI, SAMFUI with its base64 payload) into the plug-in;
//   1: as the payload of OnEditorMessage for the tag that the next byte picks (every tag the
//      plug-in handles, tags it does not, and any 32-bit tag);
//   2: like 1, wrapped by this harness into a SAMFUI message (base64), as the page sends it.
// Afterwards every parameter lies within its range. One instance serves every input (opening the
// page is slow); its parameters go back to their defaults and the user folder is emptied between
// inputs, so that an input's effect does not depend on the ones before.
// Seeds: tests/fuzz/corpus/page_messages; dictionary page.dict.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/framework/base64.h"
#include "plugin/create_instance.h"
#include "plugin/tavrik_corvel.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

class SilentWebView : public tc::fw::IWebView {
 public:
  void EvaluateJavaScript(std::string_view) override {}
  void LoadHTML(std::string_view) override {}
  void Resize(int, int) override {}
};

class SilentHost : public tc::fw::IHostCallbacks {
 public:
  void BeginInformHostOfParamChange(int) override {}
  void EndInformHostOfParamChange(int) override {}
  void InformHostOfParamChange(int, double) override {}
  void InformHostOfLatencyChange(int) override {}
  bool ResizeEditorView(int, int) override { return true; }
};

constexpr int kTags[] = {kMsgTagLoadFactoryPreset,
                         kMsgTagLoadUserPreset,
                         kMsgTagSaveUserPreset,
                         kMsgTagPreferences,
                         kMsgTagResizeEditor,
                         kMsgTagUserPresetList,
                         kMsgTagPlugInfo,
                         kMsgTagEqCurve,
                         -1,
                         0};

struct Editor {
  SilentHost host;
  SilentWebView view;
  TavrikCorvel* plugin = nullptr;
};

Editor& OpenEditor() {
  static Editor editor = [] {
    Editor e;
    e.plugin = CreatePluginInstance(tc::fw::InstanceInfo{});
    e.plugin->HostSetCallbacks(&e.host);
    e.plugin->HostInitialise();
    e.plugin->EditorAttach(&e.view);
    e.plugin->EditorPageLoaded();
    return e;
  }();
  return editor;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tc::fuzz::UseScratchUserFolder();
  OpenEditor();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  Editor& editor = OpenEditor();
  TavrikCorvel& plugin = *editor.plugin;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);

  switch (data[0] % 3) {
    case 0:
      plugin.EditorMessageFromPage(rest);
      break;
    case 1:
    case 2: {
      if (rest.empty()) return 0;
      int tag = kTags[static_cast<unsigned char>(rest[0]) % std::size(kTags)];
      std::string_view payload = rest.substr(1);
      // A tag byte beyond the table's: the next four bytes are the tag itself.
      if (static_cast<unsigned char>(rest[0]) >= 0xF0 && payload.size() >= 4) {
        std::uint32_t raw = 0;
        std::memcpy(&raw, payload.data(), 4);
        tag = static_cast<int>(raw);
        payload.remove_prefix(4);
      }
      if (data[0] % 3 == 1) {
        plugin.OnEditorMessage(tag, -1, static_cast<int>(payload.size()), payload.data());
      } else {
        const nlohmann::json message = {{"msg", "SAMFUI"},
                                        {"msgTag", tag},
                                        {"ctrlTag", -1},
                                        {"data", tc::fw::EncodeBase64(payload.data(), payload.size())}};
        plugin.EditorMessageFromPage(message.dump());
      }
      break;
    }
  }
  tc::fuzz::CheckParameters(plugin);

  plugin.DefaultParamValues();
  plugin.RunParameterChangePass(tc::fw::kReset);
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(tc::fuzz::UseScratchUserFolder(), ignored)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
  return 0;
}
