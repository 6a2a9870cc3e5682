#include "dsp/comp_band.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

// compBand::process on a stereo band at 48 kHz, 512-frame blocks of white noise at about
// -9 dB RMS, threshold -30 dB and ratio 4, so the band compresses throughout. The noise is
// copied into the work block before each call (process works in place); the copy is timed too
// and costs well under 1 ns per frame. The "per_frame" counter is the time per stereo frame.
namespace {

constexpr int kFrames = 512;
constexpr int kNoiseBlocks = 64;

void benchProcess(benchmark::State& state, bool autoModes) {
  compBand band{1, 1000, 50, 5000};
  band.setAttack(10);
  band.setRelease(100);
  band.setThreshold(-30);
  band.setRatio(4);
  band.setKnee(6);
  band.setAutoAttack(autoModes);
  band.setAutoRelease(autoModes);
  band.setAutoRatio(autoModes);
  band.setAutoThreshold(autoModes);
  band.setChannels(2);
  band.setSampleRate(48000);
  band.setBlockSize(kFrames);

  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> uniform(-0.6, 0.6);
  std::vector<double> noise(2 * kNoiseBlocks * kFrames);
  for (double& s : noise) s = uniform(rng);

  std::vector<double> left(kFrames), right(kFrames);
  double* channels[2] = {left.data(), right.data()};
  int block = 0;
  for (auto _ : state) {
    const double* source = noise.data() + 2 * block * kFrames;
    std::copy(source, source + kFrames, left.begin());
    std::copy(source + kFrames, source + 2 * kFrames, right.begin());
    band.process(channels, kFrames);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
    benchmark::ClobberMemory();
    block = (block + 1) % kNoiseBlocks;
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  // Seconds per frame; printed with an SI prefix ("36.1n" is 36.1 ns).
  state.counters["per_frame"] =
      benchmark::Counter(kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["block_gain_dB"] = 20.0 * std::log10(band.getBlockGain());
}

void BM_CompBandProcess(benchmark::State& state) { benchProcess(state, false); }
void BM_CompBandProcessAutoModes(benchmark::State& state) { benchProcess(state, true); }

BENCHMARK(BM_CompBandProcess);
BENCHMARK(BM_CompBandProcessAutoModes);

}  // namespace

BENCHMARK_MAIN();
