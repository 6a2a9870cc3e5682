// CreateAAXEffectParameters: a complete TavrikCorvel behind the AAX effect object, and creations
// from two threads at once run one after the other.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "aax/describe.h"
#include "platform/aax/plugin_effect.h"
#include "tests/plugin/plugin_test_support.h"

namespace tc::plugintest {
namespace {

using namespace std::chrono_literals;

TavrikCorvel& PluginOf(AAX_CEffectParameters* effect) {
  return static_cast<TavrikCorvel&>(static_cast<aax::AAXPluginEffect*>(effect)->Plugin());
}

TEST(CreateAAXEffectParametersTest, GivesTheHostACompletePluginThatItDestroysThroughTheBase) {
  TempDataHome home;
  std::unique_ptr<AAX_CEffectParameters> effect(CreateAAXEffectParameters());
  ASSERT_NE(effect, nullptr);
  TavrikCorvel& plugin = PluginOf(effect.get());
  EXPECT_EQ(plugin.NParams(), 51);
  EXPECT_EQ(plugin.GetPresetName(7), "Keyboards Enhance");
  EXPECT_TRUE(plugin.IsTimerRunning());
}

// Creations take one process-wide lock: while it is held (here by the test), a creation started on
// another thread waits, and it completes once the lock is free.
TEST(CreateAAXEffectParametersTest, ConcurrentCreationsRunOneAtATime) {
  TempDataHome home;
  AAX_CEffectParameters* created = nullptr;
  std::atomic<bool> done{false};
  std::thread creator;
  RunUnderCreationMutex([&] {
    creator = std::thread([&] {
      created = CreateAAXEffectParameters();
      done = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(done.load()) << "a creation ran while another held the lock";
  });
  creator.join();
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(PluginOf(created).NParams(), 51);
  delete created;
}

}  // namespace
}  // namespace tc::plugintest
