// What the audio thread calls must not allocate. This binary counts every allocation made by the
// thread under test through the global operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "tests/framework/test_plugin.h"

// The replacements below pair malloc with free; the compiler cannot see that through the
// standard library's inlined allocator calls.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
thread_local bool gCounting = false;
std::atomic<int> gAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (gCounting) gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace tc::fw {
namespace {

TEST(RealtimeTest, AudioThreadPathsDoNotAllocate) {
  testing::EditorFixture f;
  f.plugin.StartTimer();
  std::thread audio([&] {
    double samples[2][64] = {};
    double* channels[2] = {samples[0], samples[1]};
    const ParamChangePoint changes[] = {{testing::kLevel, 0.75, 3}, {testing::kMode, 1.0, 9},
                                        {testing::kLevel, 0.25, 20}, {testing::kTime, 0.5, 0}};
    gCounting = true;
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
    gCounting = false;
  });
  audio.join();
  EXPECT_EQ(gAllocations.load(), 0);
  EXPECT_EQ(f.plugin.blocks, 67);  // a third of the blocks ran bypassed

  // And everything it raised reaches host and page on the main thread.
  f.plugin.TimerTick();
  EXPECT_FALSE(f.host.events.empty());
  EXPECT_FALSE(f.view.scripts.empty());
}

}  // namespace
}  // namespace tc::fw
