#include "platform/vst3/module_entry.h"

#include <atomic>
#include <memory>

#include "platform/vst3/single_component_effect.h"

namespace tc::vst3 {
namespace {

std::atomic<int> gModuleEntries{0};

}  // namespace

FUnknown* MakeSingleComponentEffect(fw::PluginBase* plugin) {
    std::unique_ptr<fw::PluginBase, void (*)(fw::PluginBase*)> owned(plugin, &fw::DestroyPlugin);
    if (!owned) {
        return nullptr;
    }
    owned->StartTimer();
    auto* effect = new SingleComponentEffect(owned.get());
    owned.release();
    return static_cast<IAudioProcessor*>(effect);
}

bool EnterModule(void* /*sharedLibraryHandle*/) {
    ++gModuleEntries;
    return true;
}

bool ExitModule() {
    int entries = gModuleEntries.load();
    while (entries > 0) {
        if (gModuleEntries.compare_exchange_weak(entries, entries - 1)) {
            return true;
        }
    }
    return false;
}

}  // namespace tc::vst3
