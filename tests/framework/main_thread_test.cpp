// The main-thread timer and the queue that carries notifications from other threads to it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/framework/lock_free_queue.h"
#include "tests/framework/test_plugin.h"

namespace tc::fw {
namespace {

using testing::ChangeRecord;
using testing::EditorFixture;
using testing::TestPlugin;

// A queue of capacity 4 takes exactly four items, refuses a fifth and pops them in push order.
// Three rounds of four pushes and four pops put 12 items through 4 slots, so the read and write
// positions wrap past the end of the storage twice.
TEST(LockFreeQueueTest, FirstInFirstOutAndRefusesWhenFull) {
  LockFreeQueue<int, 4> queue;
  int out = 0;
  EXPECT_FALSE(queue.TryPop(out));
  for (int round = 0; round < 3; ++round) {  // wraps around the storage
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(queue.TryPush(10 * round + i));
    // A full queue refuses the push; it does not overwrite the oldest item, which the pops below
    // still return.
    EXPECT_FALSE(queue.TryPush(99));
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(queue.TryPop(out));
      EXPECT_EQ(out, 10 * round + i);
    }
    EXPECT_FALSE(queue.TryPop(out));
  }
}

TEST(LockFreeQueueTest, ConcurrentProducersLoseNothingAndKeepTheirOrder) {
  struct Item {
    int producer;
    int sequence;
  };
  constexpr int kProducers = 4;
  constexpr int kItems = 20000;
  // A capacity of 64 against 80000 items keeps the queue full often, so producers keep hitting
  // refused pushes and must retry after yielding.
  LockFreeQueue<Item, 64> queue;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&queue, p] {
      for (int i = 0; i < kItems; ++i) {
        while (!queue.TryPush({p, i})) std::this_thread::yield();
      }
    });
  }
  // next[p] is the sequence expected from producer p; any lost, duplicated or reordered item from
  // that producer fails the assertion below.
  std::vector<int> next(kProducers, 0);
  int received = 0;
  while (received < kProducers * kItems) {
    Item item{};
    if (!queue.TryPop(item)) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(item.sequence, next[item.producer]) << "producer " << item.producer;
    ++next[item.producer];
    ++received;
  }
  // Joining only after all 80000 items are received means every producer's loop has already ended.
  for (auto& t : producers) t.join();
  EXPECT_EQ(next, std::vector<int>(kProducers, kItems));
}

TEST(TimerTest, TicksOnlyWhileStarted) {
  TestPlugin plugin;
  plugin.TimerTick();
  // A fresh plugin ignores TimerTick until StartTimer, and counting stops again after StopTimer.
  EXPECT_EQ(plugin.ticks, 0);  // not started by construction
  plugin.StartTimer();
  plugin.TimerTick();
  plugin.TimerTick();
  EXPECT_EQ(plugin.ticks, 2);
  plugin.StopTimer();
  plugin.TimerTick();
  EXPECT_EQ(plugin.ticks, 2);
}

TEST(TimerTest, DestroyingStopsTheTimerBeforeThePluginGoes) {
  // Static so the destructor can write it without a capture; it starts true so the test fails if
  // the destructor never records anything.
  static bool runningInDestructor = true;
  struct Probe : TestPlugin {
    ~Probe() override { runningInDestructor = IsTimerRunning(); }
  };
  auto* probe = new Probe;
  probe->StartTimer();
  // DestroyPlugin must stop the timer before the derived destructor runs, or IsTimerRunning would
  // still be true there.
  DestroyPlugin(probe);
  EXPECT_FALSE(runningInDestructor);
}

// Host automation on an audio thread with Link on: the coupling sets "Out" there, but the host
// and the page only hear of it on the main thread.
TEST(MainThreadQueueTest, AudioThreadNotificationsAreDeliveredOnTheMainThread) {
  EditorFixture f;
  std::vector<std::string> hostEventsDuringAudio;
  // Starts at 1 so the check for 0 passes only if the audio thread really assigned it.
  std::size_t scriptsDuringAudio = 1;
  std::thread audio([&] {
    double samples[2][8] = {};
    double* channels[2] = {samples[0], samples[1]};
    // Only the last point for kLevel (0.75 at offset 5) is applied, as the records show; through
    // Link it sets Level to 9 and Out to -9.
    const ParamChangePoint changes[] = {{testing::kLevel, 0.6, 1}, {testing::kLevel, 0.75, 5}};
    f.plugin.HostProcessBlock(channels, channels, 8, changes);
    hostEventsDuringAudio = f.host.events;
    scriptsDuringAudio = f.view.scripts.size();
  });
  audio.join();
  EXPECT_TRUE(hostEventsDuringAudio.empty());
  EXPECT_EQ(scriptsDuringAudio, 0u);
  EXPECT_EQ(f.plugin.GetParam(testing::kLevel)->Value(), 9.0);
  EXPECT_EQ(f.plugin.GetParam(testing::kOut)->Value(), -9.0);

  // The pump delivers what the audio thread queued: begin, set and end for Out (index 6) at
  // normalised 0.25, and scripts for both parameters.
  f.plugin.PumpMainThreadQueue();
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"begin 6", "set 6", "end 6"}));
  EXPECT_EQ(f.host.informed.at(0).second, 0.25);
  EXPECT_EQ(f.view.scripts, (std::vector<std::string>{"SPVFD(2, 0.750000)", "SPVFD(6, 0.250000)"}));
  EXPECT_EQ(f.plugin.Records(), (std::vector<ChangeRecord>{{false, testing::kLevel, kHost, 5},
                                                           {false, testing::kOut, kUI, -1},
                                                           {true, testing::kLevel, kHost, -1}}));
}

TEST(MainThreadQueueTest, TheTimerDeliversQueuedNotificationsBeforeItsTick) {
  EditorFixture f;
  f.plugin.StartTimer();
  // A send from another thread is only queued; the next TimerTick pumps it to the page before
  // counting its own tick.
  std::thread([&] { f.plugin.SendParameterValueFromDelegate(testing::kTime, 0.5, true); }).join();
  EXPECT_TRUE(f.view.scripts.empty());
  f.plugin.TimerTick();
  EXPECT_EQ(f.view.scripts, (std::vector<std::string>{"SPVFD(3, 0.500000)"}));
  EXPECT_EQ(f.plugin.ticks, 1);
}

TEST(MainThreadQueueTest, LatencyChangesFromOtherThreadsAreCoalesced) {
  EditorFixture f;
  f.plugin.SetLatency(5);
  f.plugin.SetLatency(5);
  // On the main thread every call reaches the host, even one repeating the same value.
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"latency 5", "latency 5"}));  // main thread: each call
  f.host.events.clear();
  // From another thread the three calls collapse into one report of the final latency; -3 leaves
  // it at 0.
  std::thread([&] {
    f.plugin.SetLatency(5);
    f.plugin.SetLatency(0);
    f.plugin.SetLatency(-3);
  }).join();
  EXPECT_TRUE(f.host.events.empty());
  f.plugin.PumpMainThreadQueue();
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"latency 0"}));
  EXPECT_EQ(f.plugin.GetLatency(), 0);
  // Coalescing does not swallow a later change; a new value after the pump is reported again.
  std::thread([&] { f.plugin.SetLatency(5); }).join();
  f.plugin.PumpMainThreadQueue();
  EXPECT_EQ(f.host.events.back(), "latency 5");
}

TEST(MainThreadQueueTest, AFullQueueEndsInACompleteResynchronisation) {
  EditorFixture f;
  f.plugin.GetParam(testing::kLink)->Set(0);
  std::thread([&] {
    // 10000 sends overflow the queue. The pump delivers the 8192 queued scripts, then
    // resynchronises everything: one script per parameter in index order, the host informed of
    // each parameter, and the latency reported again.
    for (int i = 0; i < 10000; ++i) f.plugin.SendParameterValueFromDelegate(testing::kTime, 0.5, true);
  }).join();
  f.plugin.PumpMainThreadQueue();
  ASSERT_EQ(f.view.scripts.size(), 8192u + testing::kTestParamCount);
  for (int i = 0; i < testing::kTestParamCount; ++i) {
    EXPECT_EQ(f.view.scripts[8192 + i].rfind("SPVFD(" + std::to_string(i) + ", ", 0), 0u);
  }
  EXPECT_EQ(f.host.informed.size(), static_cast<std::size_t>(testing::kTestParamCount));
  EXPECT_EQ(f.host.events.back(), "latency 0");
  // Once through, the queue is back to normal.
  f.view.scripts.clear();
  // After that resynchronisation, a second pump finds nothing left to send.
  f.plugin.PumpMainThreadQueue();
  EXPECT_TRUE(f.view.scripts.empty());
}

TEST(MainThreadQueueTest, PluginSetsOnTheMainThreadInformTheHostAtOnce) {
  EditorFixture f;
  // On the main thread a plugin-side set informs the host at once with begin, set and end, records
  // a kUI change and sends the page nothing. A NaN value or an unknown index is ignored.
  f.plugin.SetParameterValue(testing::kTime, 0.5);
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"begin 3", "set 3", "end 3"}));
  EXPECT_EQ(f.plugin.Records(), (std::vector<ChangeRecord>{{false, testing::kTime, kUI, -1}}));
  EXPECT_TRUE(f.view.scripts.empty());
  f.plugin.SetParameterValue(testing::kTime, std::nan(""));
  f.plugin.SetParameterValue(99, 0.5);
  EXPECT_EQ(f.host.events.size(), 3u);
}

}  // namespace
}  // namespace tc::fw
