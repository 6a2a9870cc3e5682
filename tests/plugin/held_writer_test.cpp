// A main thread stopped in the middle of a parameter change does not stop the audio thread.
//
// The main thread sets "Low cross freq." as fast as it can, as a host does during a slider drag
// (each call stores the value, tells the host, moves the couplings and leaves the change for the
// audio thread). A signal stops it wherever it is inside such a call, as a scheduler preempts a
// thread, and holds it there while the audio thread must go on processing blocks; a wait on the
// held thread would hang the test (the test's timeout fails it). After the last release the
// change the main thread made last is heard within two blocks.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/plugin/plugin_test_support.h"

namespace tc::plugintest {
namespace {

// Shared with the signal handler: lock-free atomics only.
std::atomic<bool> gWriterInsideChange{false};  // the main thread is inside HostSetParameter
std::atomic<int> gHandlerState{0};             // 0 idle, 1 holding, 2 left without holding
std::atomic<bool> gRelease{false};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

void SleepBriefly() {
  const timespec pause{0, 50000};  // 50 us
  nanosleep(&pause, nullptr);
}

extern "C" void HoldWhereStopped(int) {
  if (!gWriterInsideChange.load()) {
    gHandlerState.store(2);
    return;
  }
  gHandlerState.store(1);
  while (!gRelease.load()) SleepBriefly();
  gRelease.store(false);
  gHandlerState.store(0);
}

TEST(HeldWriterTest, AudioThreadCarriesOnWhileTheMainThreadIsStoppedInsideAChange) {
  constexpr int kHolds = 25;
  constexpr int kBlocksWhileHeld = 20;
  constexpr int kFrames = 64;

  PluginFixture f(48000.0, kFrames);
  for (int b = 0; b < kBandCount; ++b) {
    f.set(BandParam(b, kBandThreshold), -30.0);
    f.set(BandParam(b, kBandRatio), 4.0);
  }

  struct sigaction action {};
  action.sa_handler = HoldWhereStopped;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  std::atomic<bool> stopAudio{false};
  std::atomic<long> blocksDone{0};
  std::thread audio([&] {
    std::vector<double> left = Noise(kFrames, 1), right = Noise(kFrames, 2);
    for (long block = 0; !stopAudio.load(); ++block) {
      // Fresh noise every block so that every compressor's gain moves: the shelves' designs
      // take a new gain on every slice, which is where a shared design would make this thread
      // wait for the held one.
      const std::vector<double> l = Noise(kFrames, static_cast<unsigned>(block)), r = Noise(kFrames, 7u + block);
      left = l;
      right = r;
      f.process(left, right);
      blocksDone.fetch_add(1);
    }
  });

  std::atomic<bool> stopWriter{false};
  std::thread writer([&] {
    f.plugin->HostSetMainThread();
    for (int step = 0; !stopWriter.load(); ++step) {
      const double normalized = (step % 97) / 96.0;
      gWriterInsideChange.store(true);
      f.plugin->HostSetParameter(kLowCrossFreq, normalized);
      gWriterInsideChange.store(false);
    }
  });

  int held = 0;
  for (int attempt = 0; held < kHolds && attempt < 100 * kHolds; ++attempt) {
    gHandlerState.store(0);
    pthread_kill(writer.native_handle(), SIGUSR1);
    while (gHandlerState.load() == 0) SleepBriefly();
    if (gHandlerState.load() == 2) continue;  // stopped between two changes: try again
    ++held;
    // The main thread is stopped inside a change; the audio thread goes on.
    const long before = blocksDone.load();
    while (blocksDone.load() < before + kBlocksWhileHeld) SleepBriefly();
    gRelease.store(true);
    while (gHandlerState.load() != 0) SleepBriefly();
  }
  EXPECT_EQ(held, kHolds);

  stopWriter.store(true);
  writer.join();
  // The last change is heard within two blocks of the main thread's release.
  const long released = blocksDone.load();
  while (blocksDone.load() < released + 2) SleepBriefly();
  stopAudio.store(true);
  audio.join();
  sigaction(SIGUSR1, &previous, nullptr);

  const int lastHz = static_cast<int>(f.param(kLowCrossFreq).Value());
  EXPECT_EQ(Probe::crossover(*f.plugin, 0).getFrequency(), lastHz);
  EXPECT_EQ(Probe::shelf(*f.plugin, 0).getFrequency(), lastHz);
}

}  // namespace
}  // namespace tc::plugintest
