// The host state through the built module's IComponent::setState: the bytes as a host would hand
// them over (its stream), to an instance loaded through the module's VST3 entry. Whatever the
// bytes, the restore either succeeds or is refused, every parameter stays within 0..1, and a block
// processed afterwards is finite. Seeds: real states (tests/fuzz/corpus/state), mutated with the
// document's keys and the parameter names (state.dict).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tools/offline_host/host_error.h"
#include "tools/offline_host/module.h"
#include "tools/offline_host/plugin_instance.h"

namespace {

using namespace tc::vst3;
using namespace tc::vst3::host;

constexpr int32 kFrames = 64;

// One instance, loaded through the module's entry and processing, serves every input (creating
// one per input would leave the fuzzer a few inputs a second). Each input starts from the
// instance's own default state, restored as a host restores it.
struct Loaded {
  std::shared_ptr<Module> module;
  std::unique_ptr<PluginInstance> instance;
  std::vector<uint8> defaultState;
};

Loaded& Instance() {
  static Loaded loaded = [] {
    Loaded l;
    l.module = Module::load(TC_TAVRIK_CORVEL_BUNDLE);
    l.instance = std::make_unique<PluginInstance>(l.module, l.module->firstAudioEffectClass().cid);
    l.defaultState = l.instance->saveState();
    l.instance->startProcessing({.sampleRate = 48000.0, .maxBlockSize = kFrames, .sampleSize = kSample64});
    return l;
  }();
  return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tc::fuzz::UseScratchUserFolder();
  Instance();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Loaded& loaded = Instance();
  PluginInstance& instance = *loaded.instance;
  instance.restoreState(loaded.defaultState);
  try {
    instance.restoreState(std::span<const uint8>(data, size));
  } catch (const HostError&) {
    // Refused: the instance keeps the values it had.
  }
  for (const auto& parameter : instance.parameters()) {
    const double v = instance.controller().getParamNormalized(parameter.id);
    if (!(v >= 0.0 && v <= 1.0)) tc::fuzz::Fail("parameter " + parameter.title + " at " + std::to_string(v));
  }

  // A short block with the restored settings: finite output.
  std::vector<double> left(kFrames), right(kFrames);
  for (std::size_t i = 0; i < left.size(); ++i) left[i] = right[i] = std::sin(0.05 * static_cast<double>(i));
  double* channels[2] = {left.data(), right.data()};
  instance.process(channels, channels, kFrames);
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (!std::isfinite(left[i]) || !std::isfinite(right[i])) tc::fuzz::Fail("output not finite");
  }
  return 0;
}
