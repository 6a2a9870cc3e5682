#include "platform/webview/plugin_editor.h"

#include <utility>

namespace tc::webview {

PluginEditor::PluginEditor(fw::PluginBase& plugin, RunLoop& runLoop, WebViewDriverOptions options)
    : tick([&plugin] { plugin.TimerTick(); }), mPlugin(plugin), mDriver(runLoop, *this, [&] {
        options.tickPeriodMs = fw::kTimerPeriodMs;
        return std::move(options);
      }()) {}

PluginEditor::~PluginEditor() { Close(); }

bool PluginEditor::Open(std::uint64_t parentWindow, int width, int height) {
  Close();
  if (!mDriver.Open(parentWindow, width, height)) return false;
  mAttached = true;
  mPlugin.EditorAttach(&mDriver);
  mDriver.Flush();
  return true;
}

void PluginEditor::SetSize(int width, int height) { mDriver.Resize(width, height); }

void PluginEditor::Close() {
  if (mAttached) mPlugin.EditorDetach();
  mAttached = false;
  mDriver.Close();
}

void PluginEditor::OnPageLoaded() {
  if (mAttached) mPlugin.EditorPageLoaded();
}

void PluginEditor::OnPageMessage(std::string_view json) {
  if (mAttached) mPlugin.EditorMessageFromPage(json);
}

void PluginEditor::OnTick() {
  if (tick) tick();
}

void PluginEditor::OnWebViewFailed(std::string_view reason) {
  if (mAttached) mPlugin.EditorDetach();
  mAttached = false;
  if (onFailure) onFailure(reason);
}

}  // namespace tc::webview
