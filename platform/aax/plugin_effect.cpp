#include "platform/aax/plugin_effect.h"

namespace tc::aax {

AAXPluginEffect::AAXPluginEffect(fw::PluginBase* plugin) : mPlugin(plugin) { mPlugin->HostSetCallbacks(this); }

AAXPluginEffect::~AAXPluginEffect() {
  if (mPlugin) mPlugin->HostSetCallbacks(nullptr);
}

void AAXPluginEffect::HostWindowResized(int width, int height) {
  if (mSettingViewSize) return;  // the host echoing the size being set
  mReportingWindowSize = true;
  mPlugin->OnHostWindowResize(width, height);
  mReportingWindowSize = false;
}

// Parameter edits and latency reach an AAX host through its parameter and processing
// interfaces, which this stand-in does not model.
void AAXPluginEffect::BeginInformHostOfParamChange(int) {}
void AAXPluginEffect::EndInformHostOfParamChange(int) {}
void AAXPluginEffect::InformHostOfParamChange(int, double) {}
void AAXPluginEffect::InformHostOfLatencyChange(int) {}

bool AAXPluginEffect::ResizeEditorView(int width, int height) {
  if (mSettingViewSize) return false;
  // Without a container nothing can be asked; a size the host's window reports is its own.
  if (mViewContainer == nullptr) return mReportingWindowSize;
  mSettingViewSize = true;
  const AAX_Result result = mViewContainer->SetViewSize(width, height);
  mSettingViewSize = false;
  return result == AAX_SUCCESS;
}

void* CreateEffectGUI() { return new AAX_CEffectGUI(); }

}  // namespace tc::aax
