// TavrikCorvel's ProcessBlock at 48 kHz, stereo, 16-, 32-, 64- and 512-frame blocks of pink noise, every
// band compressing (thresholds -30 dB, ratio 4), without oversampling and at 2X and 4X. The
// "per_frame" counter is the time per stereo frame, "level_change_db" the output level against
// the input over the first pass through the signal (negative: it compresses).
//
// The start of processing: BM_FirstBlocks (the first one or three process calls after
// activation) against BM_SteadyBlock, at neutral settings. BM_SteadyBlock also gives the cost of a
// block under either bypass ("bypass" 1: the plug-in's own, 2: the host's), where the processing
// runs on unheard.
//
// The signal: TC_BENCH_WAV names a 32-bit float stereo WAV file (what compare_with_peers.sh writes,
// so that the peer plug-in gets the same samples); without it, 10 s of pink noise made here
// (white noise through Paul Kellet's pinking filter, about -12 dB RMS).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "platform/framework/plugin_base.h"
#include "plugin/create_instance.h"
#include "plugin/tavrik_corvel.h"
#include "tools/offline_host/pink_filter.h"

namespace {

constexpr int kFrames = 512;
constexpr double kSampleRate = 48000.0;

struct Signal {
  std::vector<double> left, right;
};

// Reads the sample frames of a WAV file in IEEE float (format 3), 32 bits, 1 or 2 channels.
bool ReadFloatWav(const char* path, Signal& signal) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(file);
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
  };
  auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8); };
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return false;
  int channels = 0, format = 0, bits = 0;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint32_t size = u32(at + 4);
    const std::size_t body = at + 8;
    if (body + size > bytes.size()) return false;
    if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16) {
      format = u16(body);
      channels = u16(body + 2);
      bits = u16(body + 14);
      if (format == 0xFFFE && size >= 26) format = u16(body + 24);  // extensible: the sub-format
    } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
      if (format != 3 || bits != 32 || channels < 1 || channels > 2) return false;
      const std::size_t frames = size / (4u * static_cast<unsigned>(channels));
      for (std::size_t i = 0; i < frames; ++i) {
        float l, r;
        std::memcpy(&l, bytes.data() + body + 4 * channels * i, 4);
        std::memcpy(&r, bytes.data() + body + 4 * channels * i + 4 * (channels - 1), 4);
        signal.left.push_back(l);
        signal.right.push_back(r);
      }
      return !signal.left.empty();
    }
    at = body + size + (size & 1u);
  }
  return false;
}

// Pink noise from seeded white noise.
std::vector<double> PinkNoise(std::size_t frames, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> white(-1.0, 1.0);
  tc::offline::PinkFilter pink;
  std::vector<double> out(frames);
  for (double& y : out) y = pink.process(white(rng));
  return out;
}

const Signal& BenchSignal() {
  static const Signal signal = [] {
    Signal s;
    const char* path = std::getenv("TC_BENCH_WAV");
    if (path != nullptr && ReadFloatWav(path, s)) return s;
    s = {};
    const std::size_t frames = static_cast<std::size_t>(10 * kSampleRate);
    s.left = PinkNoise(frames, 1);
    s.right = PinkNoise(frames, 2);
    return s;
  }();
  return signal;
}

void BM_ProcessBlock(benchmark::State& state) {
  const int choice = static_cast<int>(state.range(0));
  const int frames = static_cast<int>(state.range(1));
  TavrikCorvel* plugin = CreatePluginInstance(tc::fw::InstanceInfo{});
  plugin->HostInitialise();
  plugin->HostSetChannelsConnected(2, 2);
  for (int b = 0; b < kBandCount; ++b) {
    plugin->GetParam(BandParam(b, kBandThreshold))->Set(-30.0);
    plugin->GetParam(BandParam(b, kBandRatio))->Set(4.0);
  }
  plugin->GetParam(kOversampling)->Set(choice);
  plugin->RunParameterChangePass(tc::fw::kReset);
  plugin->HostSetupProcessing(kSampleRate, frames);

  const Signal& signal = BenchSignal();
  const std::size_t blocks = signal.left.size() / static_cast<std::size_t>(frames);
  std::vector<double> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
  double* channels[2] = {left.data(), right.data()};
  std::size_t block = 0;
  double inEnergy = 0.0, outEnergy = 0.0;
  for (auto _ : state) {
    const std::size_t offset = block * static_cast<std::size_t>(frames);
    std::memcpy(left.data(), signal.left.data() + offset, sizeof(double) * static_cast<std::size_t>(frames));
    std::memcpy(right.data(), signal.right.data() + offset, sizeof(double) * static_cast<std::size_t>(frames));
    plugin->HostProcessBlock(channels, channels, frames);
    benchmark::DoNotOptimize(left.data());
    benchmark::ClobberMemory();
    if (block < blocks) {
      // The level change over the first pass through the signal (compare_with_peers.sh checks
      // that every side really compresses).
      state.PauseTiming();
      for (int i = 0; i < frames; ++i) {
        const auto at = offset + static_cast<std::size_t>(i);
        inEnergy += signal.left[at] * signal.left[at] + signal.right[at] * signal.right[at];
        outEnergy += left[static_cast<std::size_t>(i)] * left[static_cast<std::size_t>(i)] +
                     right[static_cast<std::size_t>(i)] * right[static_cast<std::size_t>(i)];
      }
      state.ResumeTiming();
    }
    if (++block == blocks) block = 0;
  }
  state.counters["per_frame"] = benchmark::Counter(
      static_cast<double>(frames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["level_change_db"] = inEnergy > 0.0 ? 10.0 * std::log10(outEnergy / inEnergy) : 0.0;
  tc::fw::DestroyPlugin(plugin);
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

TavrikCorvel* MakeActivatedInstance(int choice, int frames) {
  TavrikCorvel* plugin = CreatePluginInstance(tc::fw::InstanceInfo{});
  plugin->HostInitialise();
  plugin->HostSetChannelsConnected(2, 2);
  plugin->GetParam(kOversampling)->Set(choice);
  plugin->RunParameterChangePass(tc::fw::kReset);
  plugin->HostSetupProcessing(kSampleRate, frames);
  plugin->HostSetProcessing(true);
  return plugin;
}

// The start of processing: CPU time of the first `blocks` process calls after activation (a new
// instance each time, neutral settings), against BM_SteadyBlock below (the same instance after
// two seconds of processing). A first block that costs many steady ones can miss its deadline.
void BM_FirstBlocks(benchmark::State& state) {
  const int choice = static_cast<int>(state.range(0));
  const int frames = static_cast<int>(state.range(1));
  const int blocks = static_cast<int>(state.range(2));
  const Signal& signal = BenchSignal();
  std::vector<double> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
  double* channels[2] = {left.data(), right.data()};
  for (auto _ : state) {
    TavrikCorvel* plugin = MakeActivatedInstance(choice, frames);
    double seconds = 0.0;
    for (int block = 0; block < blocks; ++block) {
      const std::size_t offset = static_cast<std::size_t>(block * frames);
      std::memcpy(left.data(), signal.left.data() + offset, sizeof(double) * static_cast<std::size_t>(frames));
      std::memcpy(right.data(), signal.right.data() + offset, sizeof(double) * static_cast<std::size_t>(frames));
      const double start = ThreadCpuSeconds();
      plugin->HostProcessBlock(channels, channels, frames);
      seconds += ThreadCpuSeconds() - start;
      benchmark::DoNotOptimize(left.data());
    }
    state.SetIterationTime(seconds / blocks);
    tc::fw::DestroyPlugin(plugin);
  }
  state.SetLabel("per block");
}

void BM_SteadyBlock(benchmark::State& state) {
  const int choice = static_cast<int>(state.range(0));
  const int frames = static_cast<int>(state.range(1));
  const int bypass = static_cast<int>(state.range(2));
  const Signal& signal = BenchSignal();
  TavrikCorvel* plugin = MakeActivatedInstance(choice, frames);
  if (bypass == 1) plugin->GetParam(kBypass)->Set(1.0);
  if (bypass == 2) plugin->HostSetBypass(true);
  std::vector<double> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
  double* channels[2] = {left.data(), right.data()};
  const std::size_t blocksInSignal = signal.left.size() / static_cast<std::size_t>(frames);
  std::size_t block = 0;
  auto next = [&] {
    const std::size_t offset = block * static_cast<std::size_t>(frames);
    std::memcpy(left.data(), signal.left.data() + offset, sizeof(double) * static_cast<std::size_t>(frames));
    std::memcpy(right.data(), signal.right.data() + offset, sizeof(double) * static_cast<std::size_t>(frames));
    if (++block == blocksInSignal) block = 0;
  };
  for (int i = 0; i < static_cast<int>(2 * kSampleRate) / frames; ++i) {
    next();
    plugin->HostProcessBlock(channels, channels, frames);
  }
  for (auto _ : state) {
    next();
    const double start = ThreadCpuSeconds();
    plugin->HostProcessBlock(channels, channels, frames);
    state.SetIterationTime(ThreadCpuSeconds() - start);
    benchmark::DoNotOptimize(left.data());
  }
  tc::fw::DestroyPlugin(plugin);
}

}  // namespace

BENCHMARK(BM_FirstBlocks)
    ->ArgsProduct({{kOversamplingNone, kOversampling2X, kOversampling4X}, {64, 512}, {1, 3}})
    ->ArgNames({"oversampling", "frames", "blocks"})
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SteadyBlock)
    ->ArgsProduct({{kOversamplingNone, kOversampling2X, kOversampling4X}, {64, 512}, {0, 1, 2}})
    ->ArgNames({"oversampling", "frames", "bypass"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_ProcessBlock)
    ->ArgsProduct({{kOversamplingNone, kOversampling2X, kOversampling4X}, {16, 32, 64, 512}})
    ->ArgNames({"oversampling", "frames"})
    ->MinTime(2.0)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
