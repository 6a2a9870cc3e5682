// Threads meeting in one instance, for ThreadSanitizer: the audio thread processes and switches
// the oversampling (which rebuilds every filter on that thread) while the main thread runs the
// 60 ms timer (whose curves read the detector peaks and the shelves' gains the audio thread
// publishes), edits crossover frequencies and reads the compressors' published results.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "tests/plugin/plugin_test_support.h"

namespace tc::plugintest {
namespace {

TEST(RaceTest, AudioThreadResetsWhileTheMainThreadTicksAndEdits) {
  PluginFixture f(48000.0, 256);
  RecordingWebView view;
  f.plugin->EditorAttach(&view);
  f.plugin->EditorPageLoaded();
  for (int b = 0; b < 4; ++b) {
    f.set(BandParam(b, kBandThreshold), -30.0);
    f.set(BandParam(b, kBandRatio), 4.0);
  }

  constexpr int kBlocks = 160;
  std::atomic<bool> done{false};
  std::atomic<bool> finite{true};
  std::thread audio([&] {
    std::vector<double> left(256), right(256);
    for (int block = 0; block < kBlocks; ++block) {
      const std::vector<double> noise = Noise(256, static_cast<unsigned>(block), 0.8);
      left = noise;
      right = noise;
      double* channels[2] = {left.data(), right.data()};
      // Every 20 blocks a new oversampling choice arrives as host automation.
      const double choice = static_cast<double>((block / 20) % 4) / 3.0;
      const fw::ParamChangePoint changes[] = {{kOversampling, choice, 0},
                                              {BandParam(block % 4, kBandSolo), block % 2 == 0 ? 1.0 : 0.0, 3},
                                              {kInputLevel, (block % 9) / 9.0, 7}};
      f.plugin->HostProcessBlock(channels, channels, 256, changes);
      for (int i = 0; i < 256; ++i) {
        if (!std::isfinite(left[i]) || !std::isfinite(right[i])) finite.store(false);
      }
    }
    done.store(true);
  });

  double sink = 0.0;
  for (int round = 0; !done.load(); ++round) {
    f.plugin->TimerTick();
    f.set(kLowCrossFreq, 40.0 + (round * 37) % 460);
    f.set(kMidCrossFreq, 500.0 + (round * 211) % 5500);
    f.set(kHighCrossFreq, 6000.0 + (round * 997) % 10000);
    // What the audio thread publishes for other threads, read without locks.
    for (int b = 0; b < 4; ++b) {
      sink += Probe::shelfGainDb(*f.plugin, b);
      sink += Probe::compressor(*f.plugin, b).getBlockPeak() + Probe::compressor(*f.plugin, b).getBlockGain();
    }
    std::this_thread::yield();
  }
  audio.join();
  f.plugin->TimerTick();
  f.plugin->EditorDetach();
  EXPECT_TRUE(finite.load());
  EXPECT_TRUE(std::isfinite(sink));
}

}  // namespace
}  // namespace tc::plugintest
