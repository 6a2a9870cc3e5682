// An ordinary block allocates nothing: this binary counts every allocation that the processing
// thread makes through the global operator new while it processes (tests/support/
// counting_allocator.h). Hosts process on an audio thread of their own, and offline hosts on the
// main thread (the thread that made the instance), where the framework delivers page updates at
// once instead of queueing them: both are counted.
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "tests/plugin/plugin_test_support.h"
#include "tests/support/counting_allocator.h"

namespace tc::plugintest {
namespace {

// Blocks with automation of every kind the processing reacts to, block lengths that change, the
// host bypass switched on and off, and resets of the processing when the oversampling choice
// changes back and forth (the block length and rate stay, so a reset has nothing to resize).
void ProcessCountedBlocks(PluginFixture& f, int choice) {
  std::vector<double> left = Noise(512, 1), right = Noise(512, 2);
  double* channels[2] = {left.data(), right.data()};
  f.plugin->HostProcessBlock(channels, channels, 512);  // the first block resets: not counted
  const double choiceNormalized = f.plugin->GetParam(kOversampling)->ToNormalized(choice);
  const double otherNormalized = f.plugin->GetParam(kOversampling)->ToNormalized(choice == 0 ? 1 : 0);
  testsupport::AllocationCounting counting;
  for (int block = 0; block < 200; ++block) {
    const AutomatedBlock automation = AutomationForBlock(block, block % 50 == 49 ? otherNormalized : choiceNormalized);
    f.plugin->HostSetBypass(block % 9 >= 6);
    f.plugin->HostProcessBlock(channels, channels, automation.frames, automation.changes);
  }
}

TEST(RealtimeTest, OrdinaryBlocksDoNotAllocateOnAnyThread) {
  for (const bool onMainThread : {false, true}) {
    for (int choice : {kOversamplingNone, kOversampling2X, kOversampling4X}) {
      SCOPED_TRACE(::testing::Message() << (onMainThread ? "main thread" : "audio thread") << ", choice " << choice);
      PluginFixture f(48000.0, 512);
      for (int b = 0; b < 4; ++b) {
        f.set(BandParam(b, kBandThreshold), -30.0);
        f.set(BandParam(b, kBandRatio), 4.0);
      }
      f.set(kOversampling, choice);
      testsupport::ResetCountedAllocations();
      if (onMainThread) {
        ProcessCountedBlocks(f, choice);
      } else {
        std::thread audio([&] { ProcessCountedBlocks(f, choice); });
        audio.join();
      }
      EXPECT_EQ(testsupport::CountedAllocations(), 0);
      f.plugin->TimerTick();  // what the audio thread queued reaches the main thread
      EXPECT_FALSE(f.host.informed.empty());
    }
  }
}

}  // namespace
}  // namespace tc::plugintest
