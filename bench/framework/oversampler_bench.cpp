// Round trip through the oversampler (up, identity slice, down), stereo, 512-frame host blocks.
// ns_per_frame is the time per stereo host frame.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/framework/oversampler/oversampler.h"

namespace {

constexpr int kBlockFrames = 512;

void RoundTripStereo(benchmark::State& state) {
  // The argument, 1, 2 or 4, is cast straight to the factor.
  const auto factor = static_cast<tc::fw::OversamplingFactor>(state.range(0));
  tc::fw::Oversampler oversampler;
  oversampler.setFactor(factor);
  // Sized for the 512-frame host block before the first run.
  oversampler.reset(kBlockFrames);

  std::vector<double> left(kBlockFrames), right(kBlockFrames);
  for (int i = 0; i < kBlockFrames; ++i) {
    left[i] = 0.5 * std::sin(0.01 * i);
    right[i] = 0.5 * std::cos(0.013 * i);
  }
  double* io[2] = {left.data(), right.data()};
  auto identity = [](double** in, double** out, int n) {
    std::copy_n(in[0], n, out[0]);
    std::copy_n(in[1], n, out[1]);
  };

  for (auto _ : state) {
    // The same buffers serve as input and output, so each iteration processes the previous one's
    // result in place. The lambda copies the oversampled signal unchanged, leaving only the up-
    // and down-sampling to time.
    oversampler.run(io, io, kBlockFrames, 2, 2, identity);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
    benchmark::ClobberMemory();
  }
  const double frames = static_cast<double>(state.iterations()) * kBlockFrames;
  // Elapsed time divided by the total frames: 512 frames in 10 µs reads as about 19.5 ns.
  state.counters["ns_per_frame"] =
      benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(RoundTripStereo)->Arg(1)->Arg(2)->Arg(4)->ArgName("factor");

}  // namespace

BENCHMARK_MAIN();
