/*
 * Wraps a new plug-in as a single-component effect, holding it through DestroyPlugin until the
 * effect exists.
 */
#include "platform/vst3/module_entry.h"

#include <memory>

#include "platform/vst3/single_component_effect.h"

namespace tc::vst3 {

FUnknown* MakeSingleComponentEffect(fw::PluginBase* plugin) {
  std::unique_ptr<fw::PluginBase, void (*)(fw::PluginBase*)> owned(plugin, &fw::DestroyPlugin);
  if (!owned) {
    return nullptr;
  }
  owned->StartTimer();
  auto* effect = new SingleComponentEffect(owned.get());
  // From here the effect holds the plug-in, and the guard no longer destroys it.
  owned.release();
  return static_cast<IAudioProcessor*>(effect);
}

}  // namespace tc::vst3
