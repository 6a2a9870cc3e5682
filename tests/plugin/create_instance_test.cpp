// Instance creation and lifetime: the creation mutex, the timer, the destructor.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/plugin/plugin_test_support.h"

namespace tc::plugintest {
namespace {

// Counts ticks that reach the plug-in.
class TickCountingPlugin : public TavrikCorvel {
 public:
  TickCountingPlugin() : TavrikCorvel(fw::InstanceInfo{}) {}
  void OnPeriodicTick() override {
    ++ticks;
    TavrikCorvel::OnPeriodicTick();
  }
  int ticks = 0;
};

TEST(CreateInstanceTest, ReturnsAFullyBuiltObjectWhoseTimerRuns) {
  TempDataHome home;
  TavrikCorvel* plugin = CreatePluginInstance(fw::InstanceInfo{});
  ASSERT_NE(plugin, nullptr);
  EXPECT_TRUE(plugin->IsTimerRunning());
  EXPECT_EQ(plugin->NParams(), 51);
  EXPECT_TRUE(plugin->IsPresetInitialised(7));
  plugin->TimerTick();
  fw::DestroyPlugin(plugin);
}

// A plain construction does not start the timer; the destructor stops it before anything else.
TEST(CreateInstanceTest, TimerRunsOnlyBetweenCreationAndDestruction) {
  TempDataHome home;
  TickCountingPlugin plugin;
  EXPECT_FALSE(plugin.IsTimerRunning());
  plugin.TimerTick();
  EXPECT_EQ(plugin.ticks, 0);
  plugin.StartTimer();
  plugin.TimerTick();
  EXPECT_EQ(plugin.ticks, 1);
}

// Hosts may create instances from several threads at once; each is complete and independent.
TEST(CreateInstanceTest, ConcurrentCreationsAreEachComplete) {
  TempDataHome home;
  constexpr int kThreads = 4;
  std::vector<TavrikCorvel*> plugins(kThreads * 2, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < 2; ++k)
        plugins[static_cast<std::size_t>(t * 2 + k)] = CreatePluginInstance(fw::InstanceInfo{});
    });
  }
  for (auto& thread : threads) thread.join();
  for (TavrikCorvel* plugin : plugins) {
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->GetPresetName(0), "Empty");
    EXPECT_EQ(plugin->GetPresetName(7), "Keyboards Enhance");
    EXPECT_TRUE(plugin->IsTimerRunning());
  }
  plugins[0]->GetParam(kInputLevel)->Set(5.0);
  EXPECT_EQ(plugins[1]->GetParam(kInputLevel)->Value(), 0.0);
  for (TavrikCorvel* plugin : plugins) fw::DestroyPlugin(plugin);
}

// Creating and destroying many instances leaves nothing behind (LeakSanitizer in the sanitizer
// build), band buffers included.
TEST(CreateInstanceTest, RepeatedCreateAndDestroy) {
  TempDataHome home;
  for (int i = 0; i < 20; ++i) {
    TavrikCorvel* plugin = CreatePluginInstance(fw::InstanceInfo{});
    plugin->HostInitialise();
    plugin->HostSetupProcessing(48000.0, 256);
    std::vector<double> left(256, 0.1), right(256, -0.1);
    double* channels[2] = {left.data(), right.data()};
    plugin->HostProcessBlock(channels, channels, 256);
    fw::DestroyPlugin(plugin);
  }
}

}  // namespace
}  // namespace tc::plugintest
