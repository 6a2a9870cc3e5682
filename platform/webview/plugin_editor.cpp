#include "platform/webview/plugin_editor.h"

#include <cstdio>
#include <utility>

namespace tc::webview {

PluginEditor::PluginEditor(fw::PluginBase& plugin, RunLoop& runLoop, WebViewDriverOptions options)
    : tick([&plugin] { plugin.TimerTick(); }), mPlugin(plugin), mDriver(runLoop, *this, [&] {
        options.tickPeriodMs = fw::kTimerPeriodMs;
        return std::move(options);
      }()) {}

PluginEditor::~PluginEditor() { Close(); }

bool PluginEditor::Open(std::uint64_t hostWindow, int width, int height) {
  Close();
  mWindowError.clear();
  if (!mWindow.Create(hostWindow, width, height, mPlugin.GetEditorBackground())) {
    mWindowError = mWindow.ErrorMessage();
    std::fprintf(stderr, "TavrikCorvel editor: %s\n", mWindowError.c_str());
    return false;
  }
  if (!mDriver.Open(mWindow.Id(), width, height, mWindow.BackgroundRgb())) {
    mWindow.Destroy();
    return false;
  }
  mAttached = true;
  mPlugin.EditorAttach(&mDriver);
  mDriver.Flush();
  return true;
}

void PluginEditor::SetSize(int width, int height) {
  // The window first: the helper keeps the page within it.
  mWindow.Resize(width, height);
  mDriver.Resize(width, height);
}

void PluginEditor::Close() {
  if (mAttached) mPlugin.EditorDetach();
  mAttached = false;
  mDriver.Close();
  mWindow.Destroy();
}

void PluginEditor::OnPageLoaded() {
  if (mAttached) mPlugin.EditorPageLoaded();
}

void PluginEditor::OnPageMessage(std::string_view json) {
  if (mAttached) mPlugin.EditorMessageFromPage(json);
}

void PluginEditor::OnVisibilityChanged(bool shown) {
  // What the plug-in sends for a page shown again leaves with the frames the driver is handling.
  if (mAttached) mPlugin.EditorVisibilityChanged(shown);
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
