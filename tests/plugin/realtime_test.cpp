// An ordinary block allocates nothing: this binary counts every allocation that the audio thread
// makes through the global operator new while it processes (tests/support/counting_allocator.h).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/plugin/plugin_test_support.h"
#include "tests/support/counting_allocator.h"

namespace tc::plugintest {
namespace {

TEST(RealtimeTest, OrdinaryBlocksDoNotAllocate) {
  for (int choice : {kOversamplingNone, kOversampling2X, kOversampling4X}) {
    SCOPED_TRACE(choice);
    PluginFixture f(48000.0, 512);
    for (int b = 0; b < 4; ++b) {
      f.set(BandParam(b, kBandThreshold), -30.0);
      f.set(BandParam(b, kBandRatio), 4.0);
    }
    f.set(kOversampling, choice);
    testsupport::ResetCountedAllocations();
    std::thread audio([&] {
      std::vector<double> left = Noise(512, 1), right = Noise(512, 2);
      double* channels[2] = {left.data(), right.data()};
      f.plugin->HostProcessBlock(channels, channels, 512);  // the first block resets: not counted
      testsupport::AllocationCounting counting;
      for (int block = 0; block < 200; ++block) {
        const double x = (block % 10) / 10.0;
        const fw::ParamChangePoint changes[] = {
            {kInputLevel, x, 0},                   // Link I/O sets Output level
            {BandParam(block % 4, kBandSolo), block % 3 == 0 ? 1.0 : 0.0, 5},  // exclusive Solo
            {kLowCrossFreq, x, 9},
            {kMidCrossFreq, 1.0 - x, 9},
            {BandParam(1, kBandGain), x, 100},
            {BandParam(2, kBandExpand), block % 2 == 0 ? 1.0 : 0.0, 200},
            {BandParam(3, kBandBypass), block % 5 == 0 ? 1.0 : 0.0, 300},
            {BandParam(0, kBandSource), x, 0},
            {kAutoAttackRelease, x, 0},
        };
        // Shorter blocks than the host's maximum come and go as well.
        const int frames = block % 7 == 0 ? 256 : 512;
        f.plugin->HostProcessBlock(channels, channels, frames, changes);
      }
    });
    audio.join();
    EXPECT_EQ(testsupport::CountedAllocations(), 0);
    f.plugin->TimerTick();  // what the audio thread queued reaches the main thread
    EXPECT_FALSE(f.host.informed.empty());
  }
}

}  // namespace
}  // namespace tc::plugintest
