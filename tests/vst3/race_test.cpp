// The host's two threads meeting in one instance, through the built modules: an audio thread runs
// blocks with automation (couplings included) while the main thread edits, reads, saves and
// restores. The ThreadSanitizer build runs this (label "tsan"); every build checks that the host
// heard of the couplings on its main thread only and that the output stayed finite.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/vst3/com.h"
#include "platform/vst3/interfaces/all.h"
#include "tests/vst3/module_subjects.h"
#include "tools/offline_host/module.h"
#include "tools/offline_host/plugin_instance.h"

namespace tc::vst3::testing {
namespace {

using namespace tc::vst3::host;

// Counts the host calls made on the thread that set it up and on any other.
class ThreadCheckingHandler final : public IComponentHandler {
 public:
  tresult TC_VST3_API queryInterface(const TUID queriedIid, void** obj) override {
    *obj = nullptr;
    if (SameIid(queriedIid, FUnknown::iid) || SameIid(queriedIid, IComponentHandler::iid)) {
      *obj = static_cast<IComponentHandler*>(this);
      addRef();
      return kResultOk;
    }
    return kNoInterface;
  }
  uint32 TC_VST3_API addRef() override { return ++mRefs; }
  uint32 TC_VST3_API release() override { return --mRefs; }  // lives on the test's stack
  tresult TC_VST3_API beginEdit(ParamID) override { return count(); }
  tresult TC_VST3_API performEdit(ParamID id, ParamValue) override {
    if (id == coupled) ++coupledEdits;
    return count();
  }
  tresult TC_VST3_API endEdit(ParamID) override { return count(); }
  tresult TC_VST3_API restartComponent(int32) override { return count(); }

  ParamID coupled = 0;
  std::atomic<int> coupledEdits{0};
  std::atomic<int> offMainThread{0};

 private:
  tresult count() {
    if (std::this_thread::get_id() != mMainThread) ++offMainThread;
    return kResultOk;
  }
  std::atomic<uint32> mRefs{1};
  const std::thread::id mMainThread = std::this_thread::get_id();
};

class RaceTest : public ::testing::TestWithParam<ModuleSubject> {};

TEST_P(RaceTest, AudioAndMainThreadMeetInOneInstance) {
  const ModuleSubject& subject = GetParam();
  const auto module = Module::load(subject.bundle);
  PluginInstance effect(module, module->firstAudioEffectClass().cid);
  ProcessSettings settings;
  settings.maxBlockSize = 256;
  settings.sampleSize = kSample32;
  settings.processMode = kRealtime;
  effect.startProcessing(settings);
  ThreadCheckingHandler handler;
  handler.coupled = subject.coupledParam;
  ASSERT_EQ(effect.controller().setComponentHandler(&handler), kResultOk);

  std::atomic<bool> stop{false};
  std::atomic<bool> finite{true};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    std::vector<float> left(256), right(256);
    float* channels[2] = {left.data(), right.data()};
    auto changes = Ref<ParameterChanges>::adopt(new ParameterChanges());
    AudioBusBuffers bus{};
    bus.numChannels = 2;
    bus.channelBuffers32 = channels;
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numInputs = data.numOutputs = 1;
    data.inputs = data.outputs = &bus;
    data.inputParameterChanges = changes.get();
    for (int block = 0; !stop.load() || block < 50; ++block) {
      for (int i = 0; i < 256; ++i) {
        left[i] = 0.5f * std::sin(0.01f * static_cast<float>(block * 256 + i));
        right[i] = -left[i];
      }
      changes->clear();
      changes->add(subject.couplingParam, block % 7, (block % 10) / 10.0);
      changes->add(subject.levelParam, 0, (block % 5) / 5.0);
      data.numSamples = block % 3 == 0 ? 0 : 64 + block % 192;
      if (effect.processor().process(data) != kResultOk) finite = false;
      for (int i = 0; i < data.numSamples; ++i) {
        if (!std::isfinite(left[i]) || !std::isfinite(right[i])) finite = false;
      }
      blocks.fetch_add(1);
    }
  });

  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  int round = 0;
  while (std::chrono::steady_clock::now() < end || blocks.load() < 50) {
    ++round;
    for (const auto& [id, normalized] : subject.stateEdits) {
      effect.controller().setParamNormalized(id, round % 2 == 0 ? normalized : 0.0);
    }
    effect.controller().getParamNormalized(subject.couplingParam);  // delivers what is queued
    if (round % 8 == 0) {
      effect.restoreState(effect.saveState());
    }
  }
  stop = true;
  audio.join();
  effect.controller().getParamNormalized(subject.couplingParam);

  EXPECT_TRUE(finite.load());
  // The coupled parameter moved on the audio thread; the host heard of it on its main thread.
  EXPECT_GT(handler.coupledEdits.load(), 0);
  EXPECT_EQ(handler.offMainThread.load(), 0);
  effect.stopProcessing();
  effect.controller().setComponentHandler(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Bundles, RaceTest, ::testing::ValuesIn(ModuleSubjects()),
                         [](const ::testing::TestParamInfo<ModuleSubject>& info) { return info.param.name; });

}  // namespace
}  // namespace tc::vst3::testing
