// The audio thread never waits for another thread: no lock, no wait (condition, semaphore, sleep,
// yield) and no retry of a compare-exchange that another thread made fail. This binary records
// every lock and wait a marked thread makes (tests/support/lock_recording.h); the framework's
// multi-producer queue counts its retries per thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/framework/lock_free_queue.h"
#include "tests/plugin/plugin_test_support.h"
#include "tests/support/lock_recording.h"

namespace tc::plugintest {
namespace {

// Two instances on one audio thread through host automation (the couplings among it, both
// bypasses), resets on that thread (oversampling changes), channel changes and blocks of two
// lengths, while the main thread edits both instances' crossovers, levels and Solos and runs their
// timers.
TEST(AudioThreadLocks, NoneAndNoRetries) {
  PluginFixture f(48000.0, 512);
  PluginFixture other(48000.0, 512);
  for (PluginFixture* instance : {&f, &other}) {
    for (int b = 0; b < kBandCount; ++b) {
      instance->set(BandParam(b, kBandThreshold), -30.0);
      instance->set(BandParam(b, kBandRatio), 4.0);
    }
  }
  const int resetsBefore = Probe::resetCount(*f.plugin);
  testsupport::ResetRecordedLocks();
  std::atomic<bool> done{false};
  std::uint64_t audioRetries = ~std::uint64_t{0};
  std::thread audio([&] {
    std::vector<double> left = Noise(512, 1), right = Noise(512, 2);
    double* channels[2] = {left.data(), right.data()};
    const std::uint64_t retriesBefore = fw::tLockFreeQueueRetries;
    testsupport::LockRecording recording;
    for (int block = 0; block < 300; ++block) {
      // A reset on this thread now and then, and the channel count changing.
      const AutomatedBlock automation = AutomationForBlock(block, (block / 50 % 3) / 3.0);
      const int channelCount = block % 60 < 30 ? 2 : 1;
      f.plugin->HostSetChannelsConnected(channelCount, channelCount);
      f.plugin->HostSetBypass(block % 9 >= 6);
      f.plugin->HostProcessBlock(channels, channels, automation.frames, automation.changes);
      other.plugin->HostProcessBlock(channels, channels, automation.frames);
    }
    audioRetries = fw::tLockFreeQueueRetries - retriesBefore;
    done = true;
  });
  for (int step = 0; !done.load(); ++step) {
    for (PluginFixture* instance : {&f, &other}) {
      instance->plugin->HostSetParameter(kLowCrossFreq, 0.2 + 0.1 * (step % 5));
      instance->plugin->HostSetParameter(kMidCrossFreq, 0.7 - 0.1 * (step % 4));
      instance->plugin->HostSetParameter(kInputLevel, 0.1 * (step % 10));
      instance->plugin->HostSetParameter(BandParam(step % kBandCount, kBandSolo), step % 3 == 0 ? 1.0 : 0.0);
      instance->plugin->TimerTick();
    }
  }
  audio.join();
  const std::size_t count = testsupport::RecordedLockCount();
  EXPECT_EQ(count, 0u) << "locks or waits on the audio thread";
  EXPECT_EQ(audioRetries, 0u) << "queue retries on the audio thread";
  // The paths were taken: resets on the audio thread.
  EXPECT_GT(Probe::resetCount(*f.plugin), resetsBefore + 2);
}

// The recording itself sees what it should: a lock, a condition wait and a yield.
TEST(AudioThreadLocks, RecordingSeesLocksAndWaits) {
  testsupport::ResetRecordedLocks();
  {
    testsupport::LockRecording recording;
    std::mutex mutex;
    { std::lock_guard<std::mutex> lock(mutex); }
    std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::microseconds(1));
  }
  EXPECT_GE(testsupport::RecordedLockCount(), 3u);
}

}  // namespace
}  // namespace tc::plugintest
