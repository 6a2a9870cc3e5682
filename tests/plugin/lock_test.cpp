// Which locks the audio thread takes: none shared between instances or with the main thread. The
// design parameters are published by the filter kit without a lock; the only lock left on the
// audio thread is each band's filterBankMutex, taken by a rebuild (a processing reset), which
// orders one rebuild against another and is never held by another thread while processing runs.
// This binary records every lock a marked thread takes (tests/support/lock_recording.h).
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "tests/plugin/plugin_test_support.h"
#include "tests/support/lock_recording.h"

namespace tc::plugintest {
namespace {

TEST(AudioThreadLocks, OnlyEachBandsRebuildLock) {
  PluginFixture f(48000.0, 512);
  PluginFixture other(48000.0, 512);  // a second instance, processing on the same thread
  std::set<const void*> allowed;
  for (PluginFixture* instance : {&f, &other}) {
    for (int b = 0; b < kBandCount; ++b) {
      allowed.insert(eqBandProbe::bankMutex(Probe::crossover(*instance->plugin, b)));
      allowed.insert(eqBandProbe::bankMutex(Probe::shelf(*instance->plugin, b)));
    }
    for (int b = 0; b < kBandCount; ++b) {
      instance->set(BandParam(b, kBandThreshold), -30.0);
      instance->set(BandParam(b, kBandRatio), 4.0);
    }
  }
  testsupport::ResetRecordedLocks();
  std::atomic<bool> done{false};
  std::thread audio([&] {
    std::vector<double> left = Noise(512, 1), right = Noise(512, 2);
    double* channels[2] = {left.data(), right.data()};
    testsupport::LockRecording recording;
    for (int block = 0; block < 300; ++block) {
      // A reset on this thread now and then.
      const AutomatedBlock automation = AutomationForBlock(block, (block / 50 % 3) / 3.0);
      const int frames = automation.frames;
      f.plugin->HostProcessBlock(channels, channels, frames, automation.changes);
      other.plugin->HostProcessBlock(channels, channels, frames);
    }
    done = true;
  });
  // Meanwhile the main thread edits both instances' crossovers and runs their timers.
  for (int step = 0; !done.load(); ++step) {
    for (PluginFixture* instance : {&f, &other}) {
      instance->plugin->HostSetParameter(kLowCrossFreq, 0.2 + 0.1 * (step % 5));
      instance->plugin->HostSetParameter(kMidCrossFreq, 0.7 - 0.1 * (step % 4));
      instance->plugin->TimerTick();
    }
  }
  audio.join();
  const std::size_t count = testsupport::RecordedLockCount();
  ASSERT_LE(count, testsupport::kMaxRecordedLocks);
  std::size_t others = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (allowed.count(testsupport::RecordedLock(i)) == 0) ++others;
  }
  EXPECT_EQ(others, 0u) << "of " << count << " locks taken on the audio thread";
  EXPECT_GT(count, 0u);  // the resets did rebuild (and the recording works)
}

}  // namespace
}  // namespace tc::plugintest
