// eqBand as the plug-in drives it, in nanoseconds per stereo sample (counter "per_stereo_sample",
// shown in seconds with an SI prefix).
//
// Shelf band: Butterworth low-shelf or band-shelf of order 2 on the full-band signal, a new gain
// before every 512-sample pass (so it is always gliding), with the glide redesigned at every
// sample (interval 1) or by the kit's default ramped redesign (interval 128, error-controlled).
// Crossover band: Butterworth band-pass of order 4 (100 Hz to 1 kHz), steady.
// Each pass copies the 512 input frames in first (included in the figures, about 0.2 ns).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <random>
#include <vector>

#include "dsp/eq_band.h"

namespace {

constexpr int kPass = 512;

std::vector<double> noise(int frames, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<double> u(-0.5, 0.5);
  std::vector<double> v(frames);
  for (double& x : v) x = u(g);
  return v;
}

// A compressor-like gain track in dB: small random steps between -12 and +3 dB.
std::vector<double> gainTrack(int count) {
  std::mt19937 g(9);
  std::uniform_real_distribution<double> step(-1.0, 1.0);
  std::vector<double> track(count);
  double gain = -3.0;
  for (double& v : track) v = gain = std::clamp(gain + step(g), -12.0, 3.0);
  return track;
}

void runBand(benchmark::State& state, eqBand& band, bool newGainEveryPass) {
  const std::vector<double> left = noise(kPass, 1), right = noise(kPass, 2);
  const std::vector<double> gains = gainTrack(4096);
  std::vector<double> l(kPass), r(kPass);
  double* channels[2] = {l.data(), r.data()};
  size_t pass = 0;
  for (auto _ : state) {
    if (newGainEveryPass) band.setGain(gains[pass++ % gains.size()]);
    std::copy(left.begin(), left.end(), l.begin());
    std::copy(right.begin(), right.end(), r.begin());
    band.process(channels, kPass);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
  }
  state.counters["per_stereo_sample"] =
      benchmark::Counter(double(kPass), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Args: filter type, sample rate, redesign interval.
void BM_ShelfBand(benchmark::State& state) {
  const int type = int(state.range(0)), rate = int(state.range(1));
  auto band = std::make_unique<eqBand>();
  band->setType(type);
  band->setEnabled(true);
  band->setOrder(2);
  band->setSampleRate(rate);
  band->setGlideRedesignInterval(int(state.range(2)));
  if (type == kButterworthBandShelf) {
    band->setFrequency(550);
    band->setQ(900.0 / 550.0);
  } else {
    band->setFrequency(100);
  }
  state.SetLabel(std::string(type == kButterworthBandShelf ? "band-shelf" : "low-shelf") +
                 (state.range(2) == 1 ? ", per-sample redesign" : ", ramped redesign"));
  runBand(state, *band, true);
}
BENCHMARK(BM_ShelfBand)
    ->ArgNames({"type", "rate", "interval"})
    ->ArgsProduct({{kButterworthLowShelf, kButterworthBandShelf}, {48000, 192000}, {1, Dsp::kDefaultRedesignInterval}});

// Args: sample rate.
void BM_CrossoverBand(benchmark::State& state) {
  auto band = std::make_unique<eqBand>();
  band->setType(kButterworthBandPass);
  band->setEnabled(true);
  band->setOrder(4);
  band->setSampleRate(int(state.range(0)));
  band->setFrequency(550);
  band->setQ(900.0 / 550.0);
  state.SetLabel("band-pass order 4");
  runBand(state, *band, false);
}
BENCHMARK(BM_CrossoverBand)->ArgNames({"rate"})->Arg(48000)->Arg(192000);

}  // namespace

BENCHMARK_MAIN();
