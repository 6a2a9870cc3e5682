// What the audio thread calls must not allocate. This binary counts every allocation made by the
// thread under test through the global operator new (tests/support/counting_allocator.h).
#include <gtest/gtest.h>

#include <thread>

#include "tests/framework/test_plugin.h"
#include "tests/support/counting_allocator.h"

namespace tc::fw {
namespace {

TEST(RealtimeTest, AudioThreadPathsDoNotAllocate) {
  testing::EditorFixture f;
  f.plugin.StartTimer();
  std::thread audio([&] {
    double samples[2][64] = {};
    double* channels[2] = {samples[0], samples[1]};
    const ParamChangePoint changes[] = {
        {testing::kLevel, 0.75, 3}, {testing::kMode, 1.0, 9}, {testing::kLevel, 0.25, 20}, {testing::kTime, 0.5, 0}};
    testsupport::AllocationCounting counting;
    for (int block = 0; block < 100; ++block) {
      f.plugin.HostProcessBlock(channels, channels, 64, changes);  // Link couples Level to Out
      f.plugin.SetParameterValue(testing::kFreq, 0.3);
      f.plugin.SendParameterValueFromDelegate(testing::kOut, 2.0, false);
      f.plugin.SendControlValueFromDelegate(1, 0.5);
      f.plugin.SendMidiMsgFromDelegate(144, 60, 1);
      f.plugin.SendArbitraryMsgFromDelegate(90, 2, "[]");  // dropped off the main thread
      f.plugin.SetLatency(block % 2 == 0 ? 5 : 0);
      f.plugin.GetParam(testing::kSwitch)->Set(block % 2);
      f.plugin.HostSetBypass(block % 3 == 0);
    }
  });
  audio.join();
  EXPECT_EQ(testsupport::CountedAllocations(), 0);
  EXPECT_EQ(f.plugin.blocks, 100);  // a third of the blocks ran bypassed, processed all the same

  // And everything it raised reaches host and page on the main thread.
  f.plugin.TimerTick();
  EXPECT_FALSE(f.host.events.empty());
  EXPECT_FALSE(f.view.scripts.empty());
}

}  // namespace
}  // namespace tc::fw
