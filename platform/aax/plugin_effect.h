#pragma once
// AAXPluginEffect: presents a tc::fw::PluginBase to an AAX host. It is the object the creation
// callback returns (an AAX_CEffectParameters), owns the plug-in, answers the plug-in's requests
// to the host, and passes the host's editor-window notifications on to the plug-in.
//
// Editor size. The plug-in asks for a size through IHostCallbacks::ResizeEditorView, which sets
// the view container's size. A host may report the new window size back from inside that call;
// such a report is the size just asked for and is not passed on, so a window resize can never
// recurse through the plug-in and the container. Without a container only the size the host's
// window reports (HostWindowResized) is agreed to: it is the host's own.

#include <memory>

#include "platform/aax/aax_interfaces.h"
#include "platform/aax/effect_parameters.h"
#include "platform/framework/host_callbacks.h"
#include "platform/framework/plugin_base.h"

namespace tc::aax {

class AAXPluginEffect final : public AAX_CEffectParameters, public fw::IHostCallbacks {
 public:
  // Takes ownership of `plugin` (released with fw::DestroyPlugin) and becomes its host.
  explicit AAXPluginEffect(fw::PluginBase* plugin);
  ~AAXPluginEffect() override;

  fw::PluginBase& Plugin() { return *mPlugin; }

  // The host's view container of the editor (null while there is none).
  void SetViewContainer(AAX_IViewContainer* container) { mViewContainer = container; }
  // The host's window holding the editor has a new size: the plug-in's OnHostWindowResize.
  void HostWindowResized(int width, int height);

  // IHostCallbacks
  void BeginInformHostOfParamChange(int paramIdx) override;
  void EndInformHostOfParamChange(int paramIdx) override;
  void InformHostOfParamChange(int paramIdx, double normalizedValue) override;
  void InformHostOfLatencyChange(int latencySamples) override;
  bool ResizeEditorView(int width, int height) override;

 private:
  struct PluginDeleter {
    void operator()(fw::PluginBase* plugin) const { fw::DestroyPlugin(plugin); }
  };
  std::unique_ptr<fw::PluginBase, PluginDeleter> mPlugin;
  AAX_IViewContainer* mViewContainer = nullptr;
  bool mSettingViewSize = false;      // inside the container's SetViewSize
  bool mReportingWindowSize = false;  // inside HostWindowResized
};

// The framework's GUI creation callback: the editor object, which attaches to its instance
// through the framework.
void* CreateEffectGUI();

}  // namespace tc::aax
