// CreateAAXEffectParameters: a complete TavrikCorvel behind the AAX effect object, and creations
// from two threads at once run one after the other.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Opens the FIFO for writing once a reader has it open; false after 10 s without a reader.
bool WriteWhenRead(const std::string& fifo, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  int fd = -1;
  while ((fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// The constructor reads "preferences.json"; made a FIFO, it holds the first construction inside
// the creation lock until the test writes to it. A second creation started meanwhile must wait:
// it neither finishes nor reads the FIFO until the first one is done.
TEST(CreateAAXEffectParametersTest, ConcurrentCreationsRunOneAtATime) {
  TempDataHome home;
  std::filesystem::create_directories(home.folder());
  const std::string fifo = home.folder() + "/preferences.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  AAX_CEffectParameters* first = nullptr;
  AAX_CEffectParameters* second = nullptr;
  std::atomic<bool> secondDone{false};
  std::thread a([&] { first = CreateAAXEffectParameters(); });
  // Wait until the first construction is reading, then start the second.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  int probe = -1;
  while ((probe = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_GE(probe, 0) << "the first construction never read its preferences";
  std::thread b([&] {
    second = CreateAAXEffectParameters();
    secondDone = true;
  });
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(secondDone.load()) << "the second construction ran while the first held the lock";
  const std::string dark = R"({"dark":2})";
  ASSERT_EQ(::write(probe, dark.data(), dark.size()), static_cast<ssize_t>(dark.size()));
  ::close(probe);
  a.join();
  // Only now does the second construction read: it gets its own text.
  ASSERT_TRUE(WriteWhenRead(fifo, R"({"dark":1})"));
  b.join();

  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Probe::uiMode(PluginOf(first)), 2);
  EXPECT_EQ(Probe::uiMode(PluginOf(second)), 1);
  delete first;
  delete second;
}

}  // namespace
}  // namespace tc::plugintest
