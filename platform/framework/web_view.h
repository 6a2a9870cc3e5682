#pragma once
// IWebView: what the framework needs from the system web view that shows the editor page.
// All calls are made on the main thread. The web view reports back through the plug-in base:
// PluginBase::EditorPageLoaded() when a page has finished loading, and
// PluginBase::EditorMessageFromPage(json) for every message the page posts with IPlugSendMsg.

#include <string_view>

namespace tc::fw {

class IWebView {
 public:
  virtual ~IWebView() = default;
  // Runs `script` in the page's global scope; the outcome is not reported back.
  virtual void EvaluateJavaScript(std::string_view script) = 0;
  // Shows `html` with no base address; the web view keeps its own copy.
  virtual void LoadHTML(std::string_view html) = 0;
  // Gives the view the bounds (0, 0, width, height).
  virtual void Resize(int width, int height) = 0;
  // Whether the page may scroll; the default view ignores it.
  virtual void SetScrollEnabled(bool /*enabled*/) {}
};

}  // namespace tc::fw
