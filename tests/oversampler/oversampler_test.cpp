#include "platform/framework/oversampler/oversampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>
#include <random>
#include <vector>

// The replacement operator delete below frees with std::free what operator new took with
// std::malloc; GCC cannot see the pairing through the replacement and warns at every delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Every allocation in this program passes through here, so a test can count those made inside a
// section of code.
namespace {
std::atomic<long> gAllocations{0};
}

void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using tc::fw::Oversampler;
using tc::fw::OversamplingFactor;
using Signal = std::vector<double>;

constexpr double kPi = std::numbers::pi;
constexpr double kHostRate = 48000.0;

double dB(double gain) { return 20.0 * std::log10(gain); }

Signal noise(int frames, unsigned seed) {
  std::mt19937 engine(seed);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  Signal s(frames);
  for (double& x : s) x = uniform(engine);
  return s;
}

Signal tone(int frames, double cyclesPerSample) {
  Signal s(frames);
  for (int i = 0; i < frames; ++i) s[i] = std::cos(2.0 * kPi * cyclesPerSample * i);
  return s;
}

// The per-slice function of a plain round trip: the oversampled signal passes unchanged.
auto identity(int channels) {
  return [channels](double** in, double** out, int n) {
    for (int c = 0; c < channels; ++c) std::copy_n(in[c], n, out[c]);
  };
}

// Runs `input` (one Signal per channel) through `os` in blocks of `block` frames, out of place.
template <typename PerSlice>
std::vector<Signal> process(Oversampler& os, const std::vector<Signal>& input, int block, PerSlice perSlice) {
  const int channels = static_cast<int>(input.size());
  std::vector<Signal> in = input;
  std::vector<Signal> out(channels, Signal(input[0].size(), 0.0));
  const int frames = static_cast<int>(input[0].size());
  for (int offset = 0; offset < frames; offset += block) {
    const int n = std::min(block, frames - offset);
    double* inPtrs[2] = {};
    double* outPtrs[2] = {};
    for (int c = 0; c < channels; ++c) {
      inPtrs[c] = in[c].data() + offset;
      outPtrs[c] = out[c].data() + offset;
    }
    os.run(inPtrs, outPtrs, n, channels, channels, perSlice);
  }
  return out;
}

Signal roundTrip(OversamplingFactor factor, const Signal& input, int block = 512) {
  Oversampler os;
  os.setFactor(factor);
  os.reset(block);
  return process(os, {input}, block, identity(1))[0];
}

// Least-squares fit of a cos(wn) + b sin(wn) over [begin, end): amplitude and phase lag (rad).
struct Fit {
  double amplitude;
  double lag;
};
Fit fitTone(const Signal& s, double cyclesPerSample, int begin, int end) {
  double cc = 0, ss = 0, cs = 0, xc = 0, xs = 0;
  for (int i = begin; i < end; ++i) {
    const double c = std::cos(2.0 * kPi * cyclesPerSample * i);
    const double sn = std::sin(2.0 * kPi * cyclesPerSample * i);
    cc += c * c;
    ss += sn * sn;
    cs += c * sn;
    xc += s[i] * c;
    xs += s[i] * sn;
  }
  const double det = cc * ss - cs * cs;
  const double a = (xc * ss - xs * cs) / det;
  const double b = (xs * cc - xc * cs) / det;
  return {std::hypot(a, b), std::atan2(b, a)};
}

const OversamplingFactor kOversampled[] = {OversamplingFactor::k2x, OversamplingFactor::k4x};

// ---------------------------------------------------------------------------------------------
// Slices: how often the per-slice function runs, on what length and where.

struct SliceCase {
  OversamplingFactor factor;
  int resetFrames;
  int blockFrames;
  std::vector<int> sliceLengths;  // one entry per call, in order
};

TEST(OversamplerSlices, CallsPerBlockFollowTheFactorAndTheResetLength) {
  const SliceCase cases[] = {
      {OversamplingFactor::kNone, 256, 256, {256}},
      {OversamplingFactor::k2x, 256, 256, {256, 256}},
      {OversamplingFactor::k4x, 256, 256, {256, 256, 256, 256}},
      {OversamplingFactor::k4x, 512, 100, {100, 100, 100, 100}},  // shorter than the reset
      // Longer than the reset: segments of at most the reset length, each with all its slices.
      {OversamplingFactor::kNone, 64, 150, {64, 64, 22}},
      {OversamplingFactor::k2x, 64, 150, {64, 64, 64, 64, 22, 22}},
      {OversamplingFactor::k4x, 64, 0, {}},
  };
  for (const SliceCase& tc : cases) {
    SCOPED_TRACE(testing::Message() << "factor " << static_cast<int>(tc.factor) << ", reset " << tc.resetFrames
                                    << ", block " << tc.blockFrames);
    Oversampler os;
    os.setFactor(tc.factor);
    os.reset(tc.resetFrames);
    Signal left(std::max(tc.blockFrames, 1), 0.25), right(std::max(tc.blockFrames, 1), -0.5);
    double* io[2] = {left.data(), right.data()};
    std::vector<int> lengths;
    std::vector<double*> inLeft, outRight;
    os.run(io, io, tc.blockFrames, 2, 2, [&](double** in, double** out, int n) {
      lengths.push_back(n);
      inLeft.push_back(in[0]);
      outRight.push_back(out[1]);
      for (int c = 0; c < 2; ++c) std::copy_n(in[c], n, out[c]);
    });
    EXPECT_EQ(lengths, tc.sliceLengths);
    const int rate = static_cast<int>(tc.factor);
    int offset = 0;  // host frames before the call's segment
    for (std::size_t call = 0; call < lengths.size(); ++call) {
      const int k = static_cast<int>(call) % rate;  // slice index within its segment
      if (rate == 1) {
        // Without oversampling the slices are the caller's own buffers.
        EXPECT_EQ(inLeft[call], left.data() + offset);
        EXPECT_EQ(outRight[call], right.data() + offset);
        offset += lengths[call];
      } else if (k > 0) {
        // Slice k starts k * n samples into the oversampled buffers.
        EXPECT_EQ(inLeft[call], inLeft[call - k] + k * lengths[call]);
        EXPECT_EQ(outRight[call], outRight[call - k] + k * lengths[call]);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Levels: unity passband gain, flat to 0.42 of the host rate.

TEST(OversamplerLevels, PassbandIsUnityAndFlatTo042OfTheHostRate) {
  // 20160 Hz is 0.42 x 48 kHz, the top of the passband.
  const double frequenciesHz[] = {20.0, 1000.0, 5000.0, 10000.0, 15000.0, 18000.0, 19500.0, 20160.0};
  for (OversamplingFactor factor : kOversampled) {
    for (double hz : frequenciesHz) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(factor) << "X at " << hz << " Hz");
      const Signal out = roundTrip(factor, tone(24000, hz / kHostRate));
      const double gainDb = dB(fitTone(out, hz / kHostRate, 8000, 24000).amplitude);
      // The design is flat to 2e-9 dB; 1 kHz is held to a hundredth of the 0.1 dB goal.
      EXPECT_NEAR(gainDb, 0.0, hz == 1000.0 ? 0.001 : 0.1);
    }
  }
}

TEST(OversamplerLevels, QuietSignalsKeepTheirLevel) {
  // The filters flush vanishing state to zero between blocks; a quiet signal (-200 dB) is far
  // above that and must come through at its level.
  const double hz = 1000.0;
  for (OversamplingFactor factor : kOversampled) {
    Signal in = tone(24000, hz / kHostRate);
    for (double& x : in) x *= 1e-10;
    const Signal out = roundTrip(factor, in, 64);
    EXPECT_NEAR(dB(fitTone(out, hz / kHostRate, 8000, 24000).amplitude), -200.0, 0.001)
        << static_cast<int>(factor) << "X";
  }
}

TEST(OversamplerLevels, WithoutOversamplingTheSignalPassesUntouched) {
  const Signal in = noise(1000, 1);
  EXPECT_EQ(roundTrip(OversamplingFactor::kNone, in, 256), in);
}

// ---------------------------------------------------------------------------------------------
// Delay: the round trip takes about the 5 host samples of latency that the plug-in reports.

struct DelayCase {
  OversamplingFactor factor;
  double groupDelayAt1kHz;  // host samples; halfband_design.py prints it from the coefficients
};

TEST(OversamplerDelay, RoundTripDelayIsTheReportedLatency) {
  const DelayCase cases[] = {{OversamplingFactor::k2x, 5.1657}, {OversamplingFactor::k4x, 4.9843}};
  for (const DelayCase& tc : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(tc.factor) << "X");
    Oversampler os;
    os.setFactor(tc.factor);
    EXPECT_EQ(os.latencyFrames(), Oversampler::kLatencyFrames);

    Signal impulse(256, 0.0);
    impulse[0] = 1.0;
    const Signal h = roundTrip(tc.factor, impulse, 64);
    const auto peak =
        std::max_element(h.begin(), h.end(), [](double a, double b) { return std::abs(a) < std::abs(b); });
    // The filters' group delay rises towards the band edge, so the broadband peak of the
    // impulse response lands between samples 5 and 6 (at about 5.7) while low frequencies,
    // where the latency matters for alignment, arrive after 5.
    EXPECT_GE(peak - h.begin(), Oversampler::kLatencyFrames);
    EXPECT_LE(peak - h.begin(), Oversampler::kLatencyFrames + 1);

    // The step response crosses half its final value about 5 samples late.
    Signal step(256, 1.0);
    const Signal s = roundTrip(tc.factor, step, 64);
    const int after = static_cast<int>(std::find_if(s.begin(), s.end(), [](double v) { return v >= 0.5; }) - s.begin());
    ASSERT_GT(after, 0);
    const double crossing = after - (s[after] - 0.5) / (s[after] - s[after - 1]);
    EXPECT_NEAR(crossing, 5.0, 0.3);
    RecordProperty("step_half_crossing_" + std::to_string(static_cast<int>(tc.factor)) + "x", std::to_string(crossing));
    EXPECT_NEAR(s.back(), 1.0, 1e-9);

    // Group delay at low frequency from the phase slope between 900 Hz and 1100 Hz.
    const double f1 = 900.0 / kHostRate, f2 = 1100.0 / kHostRate;
    const double lag1 = fitTone(roundTrip(tc.factor, tone(16000, f1)), f1, 4000, 16000).lag;
    const double lag2 = fitTone(roundTrip(tc.factor, tone(16000, f2)), f2, 4000, 16000).lag;
    const double groupDelay = (lag2 - lag1) / (2.0 * kPi * (f2 - f1));
    EXPECT_NEAR(groupDelay, tc.groupDelayAt1kHz, 0.01);
    EXPECT_NEAR(groupDelay, 5.0, 0.25);
    RecordProperty("group_delay_1kHz_" + std::to_string(static_cast<int>(tc.factor)) + "x", std::to_string(groupDelay));
  }
}

TEST(OversamplerDelay, WithoutOversamplingThereIsNoLatency) {
  Oversampler os;
  EXPECT_EQ(os.latencyFrames(), 0);
}

// ---------------------------------------------------------------------------------------------
// Rejection: images (up-sampling) and aliases (down-sampling) from 0.58 of the host rate up.

constexpr double kRejectionDb = 90.0;
constexpr double kStopbandEdge = 0.58;  // of the host rate

TEST(OversamplerRejection, UpsamplingImagesAreAtLeast90dBDown) {
  // Up-sampling is zero-stuffing followed by one linear filter, so the oversampled response to
  // a unit impulse is that filter; its gain at DC is the factor.
  for (OversamplingFactor factor : kOversampled) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(factor) << "X");
    const int rate = static_cast<int>(factor);
    const int frames = 1024;
    Oversampler os;
    os.setFactor(factor);
    os.reset(frames);
    Signal in(frames, 0.0), out(frames, 0.0);
    in[0] = 1.0;
    Signal response;
    double* inPtr[1] = {in.data()};
    double* outPtr[1] = {out.data()};
    os.run(inPtr, outPtr, frames, 1, 1, [&](double** i, double** o, int n) {
      response.insert(response.end(), i[0], i[0] + n);
      std::copy_n(i[0], n, o[0]);
    });
    ASSERT_EQ(static_cast<int>(response.size()), rate * frames);
    EXPECT_LT(std::abs(response.back()), 1e-12);  // the response has died away

    auto gainAt = [&](double hostCycles) {  // frequency in units of the host rate
      const double w = 2.0 * kPi * hostCycles / rate;
      double re = 0, im = 0;
      for (std::size_t m = 0; m < response.size(); ++m) {
        re += response[m] * std::cos(w * m);
        im -= response[m] * std::sin(w * m);
      }
      return std::hypot(re, im) / rate;
    };
    EXPECT_NEAR(dB(gainAt(0.0)), 0.0, 1e-6);
    double worstDb = -1000.0;
    for (double f = kStopbandEdge; f <= rate / 2.0; f += 0.0005) worstDb = std::max(worstDb, dB(gainAt(f)));
    EXPECT_LE(worstDb, -kRejectionDb);
    RecordProperty("worst_image_dB_" + std::to_string(rate) + "x", std::to_string(worstDb));
  }
}

TEST(OversamplerRejection, DownsamplingAliasesAreAtLeast90dBDown) {
  // The per-slice function writes a full-scale tone at the oversampled rate; whatever of it
  // reaches the host-rate output has come through the stopband, folded or not.
  for (OversamplingFactor factor : kOversampled) {
    const int rate = static_cast<int>(factor);
    double worstDb = -1000.0;
    for (double f = kStopbandEdge; f <= rate / 2.0 + 1e-9; f += 0.005) {
      SCOPED_TRACE(testing::Message() << rate << "X, tone at " << f << " fs");
      const int frames = 4096;
      Oversampler os;
      os.setFactor(factor);
      os.reset(512);
      long m = 0;
      const double cycles = f / rate;  // per oversampled sample
      const Signal out = process(os, {Signal(frames, 0.0)}, 512, [&](double**, double** o, int n) {
        for (int i = 0; i < n; ++i, ++m) o[0][i] = std::cos(2.0 * kPi * cycles * m + 0.3);
      })[0];
      const double peak = std::abs(*std::max_element(out.begin() + 1024, out.end(),
                                                     [](double a, double b) { return std::abs(a) < std::abs(b); }));
      worstDb = std::max(worstDb, dB(std::max(peak, 1e-300)));
      ASSERT_LE(dB(std::max(peak, 1e-300)), -kRejectionDb);
    }
    RecordProperty("worst_alias_dB_" + std::to_string(rate) + "x", std::to_string(worstDb));
  }
}

// ---------------------------------------------------------------------------------------------
// Reset and factor changes.

TEST(OversamplerReset, OutputAfterResetDependsOnlyOnWhatFollows) {
  const Signal before = noise(3000, 2), after = noise(3000, 3);
  for (OversamplingFactor factor : {OversamplingFactor::kNone, OversamplingFactor::k2x, OversamplingFactor::k4x}) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(factor) << "X");
    Oversampler used;
    used.setFactor(factor);
    used.reset(300);
    process(used, {before}, 300, identity(1));
    used.reset(256);
    const Signal fresh = roundTrip(factor, after, 256);
    EXPECT_EQ(process(used, {after}, 256, identity(1))[0], fresh);
  }
}

TEST(OversamplerReset, OnlyAChangeOfFactorResets) {
  const Signal in = noise(4096, 4);
  const Signal uninterrupted = roundTrip(OversamplingFactor::k2x, in, 1024);

  Oversampler os;
  os.setFactor(OversamplingFactor::k2x);
  os.reset(1024);
  Signal first(in.begin(), in.begin() + 2048), second(in.begin() + 2048, in.end());
  Signal out = process(os, {first}, 1024, identity(1))[0];
  os.setFactor(OversamplingFactor::k2x);  // the same factor: state and block length stay
  EXPECT_EQ(os.maxSliceFrames(), 1024);
  const Signal rest = process(os, {second}, 1024, identity(1))[0];
  out.insert(out.end(), rest.begin(), rest.end());
  EXPECT_EQ(out, uninterrupted);

  os.setFactor(OversamplingFactor::k4x);  // a new factor: reset for 512 frames
  EXPECT_EQ(os.factor(), OversamplingFactor::k4x);
  EXPECT_EQ(os.maxSliceFrames(), Oversampler::kFactorChangeFrames);
  EXPECT_EQ(process(os, {in}, 512, identity(1))[0], roundTrip(OversamplingFactor::k4x, in, 512));
}

// ---------------------------------------------------------------------------------------------
// Real-time safety and block lengths.

TEST(OversamplerRealtime, RunNeverAllocates) {
  {  // The counter sees allocations (also where a sanitizer brings its own allocator).
    const long before = gAllocations.load();
    std::vector<double> probe(16);
    ASSERT_GT(gAllocations.load() - before, 0);
  }
  Signal left = noise(3000, 5), right = noise(3000, 6);
  double* io[2] = {left.data(), right.data()};
  for (OversamplingFactor factor : {OversamplingFactor::kNone, OversamplingFactor::k2x, OversamplingFactor::k4x}) {
    Oversampler os;
    os.setFactor(factor);
    os.reset(512);
    const long before = gAllocations.load();
    for (int channels : {1, 2}) {
      os.run(io, io, 512, channels, channels, identity(channels));
      os.run(io, io, 3000, channels, channels, identity(channels));  // longer than the reset
    }
    // Shorter resets and changes of factor reuse the buffers sized by the longest reset.
    os.reset(128);
    os.setFactor(factor == OversamplingFactor::k4x ? OversamplingFactor::k2x : OversamplingFactor::k4x);
    os.reset(512);
    EXPECT_EQ(gAllocations.load() - before, 0) << "factor " << static_cast<int>(factor);
  }
}

TEST(OversamplerBlocks, BlockLongerThanTheResetIsProcessedInSegments) {
  // Run under AddressSanitizer too: a segment that overran the buffers sized by reset(64) would
  // be reported there; here the output must be that of buffers sized for the whole block.
  const Signal in = noise(1000, 7);
  for (OversamplingFactor factor : {OversamplingFactor::kNone, OversamplingFactor::k2x, OversamplingFactor::k4x}) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(factor) << "X");
    Oversampler os;
    os.setFactor(factor);
    os.reset(64);
    int longest = 0;
    const Signal out = process(os, {in}, 1000, [&](double** i, double** o, int n) {
      longest = std::max(longest, n);
      std::copy_n(i[0], n, o[0]);
    })[0];
    EXPECT_EQ(longest, 64);
    EXPECT_EQ(out, roundTrip(factor, in, 1000));
  }
}

TEST(OversamplerBlocks, SlicesNeverExceedTheLongestSliceWhateverTheReset) {
  // A host block of 100,000 frames at 2X, reset for it: the slices stay within 65,536 frames,
  // the length of the plug-in's band buffers.
  const int frames = 100000;
  Oversampler os;
  os.setFactor(OversamplingFactor::k2x);
  os.reset(frames);
  EXPECT_EQ(os.maxSliceFrames(), Oversampler::kMaxSliceFrames);
  Signal buffer(frames, 0.1);
  double* io[1] = {buffer.data()};
  std::vector<int> lengths;
  os.run(io, io, frames, 1, 1, [&](double** in, double** out, int n) {
    lengths.push_back(n);
    std::copy_n(in[0], n, out[0]);
  });
  EXPECT_EQ(lengths, (std::vector<int>{65536, 65536, 34464, 34464}));
  EXPECT_NEAR(buffer.back(), 0.1, 1e-12);
}

// ---------------------------------------------------------------------------------------------
// Channels: mono and stereo, in place and out of place.

TEST(OversamplerChannels, StereoChannelsAreIndependentMonoChannels) {
  const Signal left = noise(2000, 8), right = noise(2000, 9);
  for (OversamplingFactor factor : kOversampled) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(factor) << "X");
    Oversampler os;
    os.setFactor(factor);
    os.reset(500);
    const std::vector<Signal> stereo = process(os, {left, right}, 500, identity(2));
    EXPECT_EQ(stereo[0], roundTrip(factor, left, 500));
    EXPECT_EQ(stereo[1], roundTrip(factor, right, 500));
  }
}

TEST(OversamplerChannels, InPlaceMonoMatchesOutOfPlaceAndLeavesTheSecondChannelAlone) {
  const Signal in = noise(2000, 10);
  for (OversamplingFactor factor : {OversamplingFactor::kNone, OversamplingFactor::k2x, OversamplingFactor::k4x}) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(factor) << "X");
    Oversampler os;
    os.setFactor(factor);
    os.reset(500);
    Signal buffer = in;
    Signal second(500, 7.0);
    for (int offset = 0; offset < 2000; offset += 500) {
      // The second entry is a channel the host did not connect.
      double* io[2] = {buffer.data() + offset, second.data()};
      os.run(io, io, 500, 1, 1, identity(1));
    }
    EXPECT_EQ(buffer, roundTrip(factor, in, 500));
    EXPECT_EQ(second, Signal(500, 7.0));
  }
}

TEST(OversamplerChannels, AChannelThatReturnsStartsFromSilence) {
  // Stereo, then mono for a while, then stereo again: the second channel must not carry on with
  // the tail it had before it left.
  const Signal left = noise(1536, 11), right = noise(1536, 12);
  Oversampler os;
  os.setFactor(OversamplingFactor::k4x);
  os.reset(512);
  auto block = [&](int channels, int offset, std::vector<Signal>& out) {
    Signal l(left.begin() + offset, left.begin() + offset + 512);
    Signal r(right.begin() + offset, right.begin() + offset + 512);
    double* io[2] = {l.data(), r.data()};
    os.run(io, io, 512, channels, channels, identity(channels));
    out = {l, r};
  };
  std::vector<Signal> out;
  block(2, 0, out);
  block(1, 512, out);
  block(2, 1024, out);

  Oversampler fresh;
  fresh.setFactor(OversamplingFactor::k4x);
  const Signal r(right.begin() + 1024, right.end());
  EXPECT_EQ(out[1], process(fresh, {r}, 512, identity(1))[0]);
}

TEST(OversamplerChannels, SilenceDecaysToExactZeros) {
  // After a burst, silence must reach exact zeros within a few blocks rather than decay for
  // thousands of samples through the subnormal numbers (slow on most CPUs).
  for (OversamplingFactor factor : kOversampled) {
    Signal in = noise(512, 13);
    in.resize(512 * 8, 0.0);
    const Signal out = roundTrip(factor, in, 512);
    EXPECT_TRUE(std::all_of(out.end() - 512, out.end(), [](double v) { return v == 0.0; }))
        << static_cast<int>(factor) << "X";
  }
}

}  // namespace
