// Instances on threads of their own, as hosts run tracks: 1, 4 or 8 TavrikCorvel instances, each
// processing 512-frame stereo blocks of pink noise at 48 kHz on its own thread (every band
// compressing, so the shelves' gains move every slice), while the main thread edits the
// crossovers of all of them without a pause (or not at all). Reports the wall-clock time of a
// block: the median over every block of every instance, and the worst block of any instance
// (what decides a drop-out). Any lock that instances or the main thread share shows up as worst
// blocks that grow with the number of instances and under edits.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "platform/framework/plugin_base.h"
#include "plugin/create_instance.h"
#include "plugin/tavrik_corvel.h"

namespace {

constexpr int kFrames = 512;
constexpr double kSampleRate = 48000.0;
constexpr int kBlocksPerInstance = 3000;  // 32 s of audio

TavrikCorvel* MakeCompressingInstance() {
  TavrikCorvel* plugin = CreatePluginInstance(tc::fw::InstanceInfo{});
  plugin->HostSetMainThread();
  plugin->HostInitialise();
  plugin->HostSetChannelsConnected(2, 2);
  for (int b = 0; b < kBandCount; ++b) {
    plugin->GetParam(BandParam(b, kBandThreshold))->Set(-30.0);
    plugin->GetParam(BandParam(b, kBandRatio))->Set(4.0);
  }
  plugin->RunParameterChangePass(tc::fw::kReset);
  plugin->HostSetupProcessing(kSampleRate, kFrames);
  return plugin;
}

// Times every block of one instance, wall clock, in microseconds.
void RunInstance(TavrikCorvel* plugin, unsigned seed, std::atomic<int>& ready, int total,
                 std::vector<double>& blockMicros) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> white(-0.5, 0.5);
  std::vector<double> noise(static_cast<std::size_t>(kFrames) * 64);
  for (double& x : noise) x = white(rng);
  std::vector<double> left(kFrames), right(kFrames);
  double* channels[2] = {left.data(), right.data()};
  blockMicros.resize(kBlocksPerInstance);
  ready.fetch_add(1);
  while (ready.load() < total) {
  }
  for (int block = 0; block < kBlocksPerInstance; ++block) {
    const std::size_t offset = static_cast<std::size_t>(block % 63) * kFrames;
    std::memcpy(left.data(), noise.data() + offset, sizeof(double) * kFrames);
    std::memcpy(right.data(), noise.data() + offset + kFrames / 2, sizeof(double) * kFrames);
    const auto start = std::chrono::steady_clock::now();
    plugin->HostProcessBlock(channels, channels, kFrames);
    const auto end = std::chrono::steady_clock::now();
    blockMicros[static_cast<std::size_t>(block)] = std::chrono::duration<double, std::micro>(end - start).count();
  }
}

void BM_InstancesOnThreads(benchmark::State& state) {
  const int instances = static_cast<int>(state.range(0));
  const bool edits = state.range(1) != 0;
  std::vector<TavrikCorvel*> plugins;
  for (int i = 0; i < instances; ++i) plugins.push_back(MakeCompressingInstance());

  double median = 0.0, worst = 0.0, p999 = 0.0;
  long editCount = 0;
  for (auto _ : state) {
    std::vector<std::vector<double>> times(static_cast<std::size_t>(instances));
    std::atomic<int> ready{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < instances; ++i) {
      threads.emplace_back([&, i] {
        RunInstance(plugins[static_cast<std::size_t>(i)], 17u + static_cast<unsigned>(i), ready, instances,
                    times[static_cast<std::size_t>(i)]);
        finished.fetch_add(1);
      });
    }
    // The main thread: crossovers of every instance, one after the other, until all are done.
    int step = 0;
    while (finished.load() < instances) {
      if (!edits) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const double low = 0.30 + 0.05 * (step % 4);
      const double high = 0.55 + 0.05 * (step % 3);
      for (TavrikCorvel* plugin : plugins) {
        plugin->HostSetParameter(kLowCrossFreq, low);
        plugin->HostSetParameter(kMidCrossFreq, high);
        editCount += 2;
      }
      ++step;
    }
    for (auto& thread : threads) thread.join();

    std::vector<double> all;
    for (const auto& t : times) {
      all.insert(all.end(), t.begin(), t.end());
      worst = std::max(worst, *std::max_element(t.begin(), t.end()));
    }
    std::sort(all.begin(), all.end());
    median = all[all.size() / 2];
    p999 = all[std::min(all.size() - 1, all.size() * 999 / 1000)];
  }
  state.counters["median_us"] = median;
  state.counters["p99.9_us"] = p999;
  state.counters["worst_us"] = worst;
  state.counters["edits"] = static_cast<double>(editCount);
  for (TavrikCorvel* plugin : plugins) tc::fw::DestroyPlugin(plugin);
}

}  // namespace

BENCHMARK(BM_InstancesOnThreads)
    ->ArgsProduct({{1, 4, 8}, {0, 1}})
    ->ArgNames({"instances", "edits"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
