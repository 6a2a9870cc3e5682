// Blocks of a device callback while the main thread edits: one TavrikCorvel instance processes
// 64-frame stereo blocks of pink noise at 48 kHz on an audio thread paced like a sound card's
// callback (one block every 64 / 48000 s, against an absolute clock), every band compressing,
// while the main thread sets "Low cross freq.", "Mid cross freq." and "High cross freq." through
// the host's parameter call as fast as it can, as a slider drag does at its fastest. Both threads
// share one core (the audio thread's), which is where waiting on another thread shows worst: a
// thread preempted while it holds something the other needs runs again only when the scheduler
// lets it.
//
// Reported per run: the worst block (wall-clock time of one process call), the number of blocks
// over 1 ms (the block's own period is 1.33 ms), the median block, and the main thread's edits.
// The "edits:0" run is the control.
//
// Opt-in: TC_BENCH_FIFO=1 runs the audio thread at SCHED_FIFO priority (when the process may; the
// label says whether it did), as real-time hosts do. TC_BENCH_SECONDS sets the length of each run
// (default 10). TC_BENCH_CPU names the shared core (default 0).
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/framework/plugin_base.h"
#include "plugin/create_instance.h"
#include "plugin/tavrik_corvel.h"
#include "tools/offline_host/pink_filter.h"

namespace {

constexpr int kFrames = 64;
constexpr double kSampleRate = 48000.0;

int EnvInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

void PinToCpu(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

std::int64_t Nanoseconds(const timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

timespec FromNanoseconds(std::int64_t ns) {
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

std::int64_t NowNanoseconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return Nanoseconds(t);
}

void BM_BlocksUnderEdits(benchmark::State& state) {
  const bool edits = state.range(0) != 0;
  const int seconds = std::max(EnvInt("TC_BENCH_SECONDS", 10), 1);
  const int cpu = EnvInt("TC_BENCH_CPU", 0);
  const bool wantFifo = EnvInt("TC_BENCH_FIFO", 0) != 0;
  PinToCpu(cpu);

  for (auto _ : state) {
    TavrikCorvel* plugin = CreatePluginInstance(tc::fw::InstanceInfo{});
    plugin->HostSetMainThread();
    plugin->HostInitialise();
    plugin->HostSetChannelsConnected(2, 2);
    for (int b = 0; b < kBandCount; ++b) {
      plugin->HostSetParameter(BandParam(b, kBandThreshold), 0.5);  // -30 dB
      plugin->HostSetParameter(BandParam(b, kBandRatio), 3.0 / 19.0);  // 4
    }
    plugin->HostSetupProcessing(kSampleRate, kFrames);
    plugin->HostSetProcessing(true);

    const int blocks = static_cast<int>(seconds * kSampleRate) / kFrames;
    std::vector<std::int64_t> blockNs(static_cast<std::size_t>(blocks));
    std::atomic<bool> done{false};
    std::atomic<bool> fifo{false};
    std::thread audio([&] {
      PinToCpu(cpu);
      if (wantFifo) {
        sched_param priority{};
        priority.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
        fifo = pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
      }
      std::mt19937 rng(7);
      std::uniform_real_distribution<double> white(-1.0, 1.0);
      tc::offline::PinkFilter pinkLeft, pinkRight;
      std::vector<double> left(kFrames), right(kFrames);
      double* channels[2] = {left.data(), right.data()};
      const std::int64_t period = static_cast<std::int64_t>(1e9 * kFrames / kSampleRate);
      std::int64_t deadline = NowNanoseconds();
      for (int block = 0; block < blocks; ++block) {
        deadline += period;
        const timespec wake = FromNanoseconds(deadline);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr);
        for (int i = 0; i < kFrames; ++i) {
          left[static_cast<std::size_t>(i)] = pinkLeft.process(white(rng));
          right[static_cast<std::size_t>(i)] = pinkRight.process(white(rng));
        }
        const std::int64_t start = NowNanoseconds();
        plugin->HostProcessBlock(channels, channels, kFrames);
        blockNs[static_cast<std::size_t>(block)] = NowNanoseconds() - start;
        // A late block does not make the next ones early: the callback's clock moves on.
        deadline = std::max(deadline, NowNanoseconds() - period);
      }
      done = true;
    });

    std::int64_t editCount = 0;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> position(0.0, 1.0);
    while (!done.load(std::memory_order_relaxed)) {
      if (!edits) {
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
        plugin->TimerTick();
        continue;
      }
      for (const int param : {kLowCrossFreq, kMidCrossFreq, kHighCrossFreq}) {
        plugin->HostSetParameter(param, position(rng));
        ++editCount;
      }
      if (editCount % 300 == 0) plugin->TimerTick();
    }
    audio.join();
    plugin->HostSetProcessing(false);
    tc::fw::DestroyPlugin(plugin);

    std::sort(blockNs.begin(), blockNs.end());
    const auto overOneMs = std::count_if(blockNs.begin(), blockNs.end(), [](std::int64_t ns) { return ns > 1000000; });
    state.counters["worst_block_ms"] = static_cast<double>(blockNs.back()) * 1e-6;
    state.counters["median_block_ms"] = static_cast<double>(blockNs[blockNs.size() / 2]) * 1e-6;
    state.counters["blocks_over_1ms"] = static_cast<double>(overOneMs);
    state.counters["blocks"] = static_cast<double>(blockNs.size());
    state.counters["edits"] = static_cast<double>(editCount);
    state.SetLabel(std::string(fifo ? "audio SCHED_FIFO" : "audio normal priority") + ", one core");
  }
}

}  // namespace

BENCHMARK(BM_BlocksUnderEdits)->Arg(0)->Arg(1)->ArgName("edits")->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
