#include "dsp/comp_band.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "dsp/decibels.h"
#include "dsp/vector_math.h"

// GCC notes that AVX vectors are passed differently with and without AVX; none is passed between
// functions here (every function taking one is inlined). The note comes at the end of the
// file's compilation, so it is switched off for the whole file.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// Floor of every squared sample before the block statistics (-60 dB in power), which keeps
// the ratio meanPower / peakPower defined once any sample has been seen.
constexpr double kPowerFloor = 0.000001;

// Floor of the envelope before its logarithm: silence reads as ln(1e-6) = -13.8 Np (-120 dB).
constexpr double kEnvelopeFloor = 0.000001;

// Largest detector level: its square (1e300) still fits a double, so neither the power
// followers nor the envelope can overflow to infinity and then poison every later sample.
constexpr double kMaxDetectorLevel = 1e150;

// An envelope below this (-600 dB) is set to 0 so that a long release into silence never
// runs on subnormal numbers. The gain is unaffected: it reads the envelope only above
// kEnvelopeFloor.
constexpr double kEnvelopeFlushLevel = 1e-30;

// Lowest gain exponent, ln(1e-300): the gain stays a positive normal number, so the caller's
// ln(gain) is finite however deep the reduction.
constexpr double kMinGainNp = -690.77552789821368;

// Rate of the smoothing of `deviation`. At 0 both smoothing coefficients are 0 and
// `deviation` is each sample's distance itself: the automatic knee of a sample is set by the
// distance of the sample before it.
constexpr int kDeviationRateHz = 0;

// Coefficient of a one-pole smoother with time constant `timeMs` at `rateHz`:
// exp(-1 / tau), tau = timeMs * rateHz / 1000 samples, so a step is followed to 1 - 1/e
// after tau samples. A time constant of zero samples (or a rate of zero) is an instant
// follower, coefficient exp(-inf) = 0; so is a negative or undefined one, which would
// otherwise give a coefficient above 1 and an envelope that grows without bound.
double onePoleCoefficient(double timeMs, double rateHz) {
  const double tauSamples = timeMs * rateHz / 1000.0;
  return tauSamples > 0.0 ? std::exp(-1.0 / tauSamples) : 0.0;
}

// Magnitude of a detector sample, bounded: a NaN carries no level and counts as silence,
// anything beyond kMaxDetectorLevel (including infinity) counts as kMaxDetectorLevel.
inline double detectorLevel(double sample) {
  const double magnitude = std::fabs(sample);
  return std::isnan(magnitude) ? 0.0 : std::min(magnitude, kMaxDetectorLevel);
}

constexpr auto kRelaxed = std::memory_order_relaxed;

// Frames per run of the detector passes in `process`; their work array lives on the stack.
constexpr int kRunFrames = 256;

// The vector passes take runs padded to whole groups of this many frames (the lanes of the
// widest vector), with values that every pass accepts (see `process`).
constexpr int kGroupFrames = 4;

// The block statistics: a one-pole follower of the squared samples (mean) and a decaying,
// max-held one (peak), both with coefficient a, each squared sample floored at kPowerFloor:
//   mean += (p - mean) * a,   peak = max(peak + (p - peak) * a, p).
// One sample after the other, each step waits for the one before (about ten processor cycles),
// so the samples are taken four at a time: with B = 1 - a, four steps are
//   mean4 = mean * B^4 + S,   peak4 = max(peak * B^4 + S, T),
// where S = a (p0 B^3 + p1 B^2 + p2 B + p3) and T is the peak follower run over p1..p3 from
// p0 (the branches of the max that do not pass through the old peak; max distributes over the
// additions and positive factors). S and T depend on the samples alone, so the processor
// computes them ahead, and the chain from one group to the next is three operations. The
// results differ from the step-by-step ones by rounding only: both followers forget an error
// by the factor B per sample, so a few units in the last place at most (the tests compare them
// on noise).

}  // namespace

// Named (not file-local): compBand::BlockCurve, declared in the header, holds one.
namespace compband {

// The static curve and makeup as `process` reads them for one block.
//
// Static curve with a quadratic soft knee of width W centred on the threshold (Giannoulis,
// Massberg, Reiss, "Digital Dynamic Range Compressor Design - A Tutorial and Analysis", JAES
// 2012, eq. 4), written for the excess e over the threshold: 0 below the knee,
// (e + W/2)^2 / (2W) inside it, e above it. With W = 0 the middle branch is empty and nothing
// divides by W. The gain in Np is the slope times the shaped excess (never positive for a slope
// in [-1, 0]).
struct GainCurve {
  double threshold;      // T, Np
  double slope;          // S
  double referenceGain;  // G0 = -T * S / 2
  double knee;           // W while the ratio is not automatic
  double riseCoeff;      // smoothing of the deviation
  double fallCoeff;
  double makeup;  // Np, while automatic makeup is off
  bool ratioIsAuto;
  bool makeupIsAuto;

  // One frame's gain exponent in Np (at least kMinGainNp) for its level in Np; advances the
  // deviation.
  double exponent(double levelNp, double& deviation) const {
    // With the automatic ratio the knee widens as the previous sample's distance from the
    // reference gain shrinks.
    const double w = ratioIsAuto ? std::max(0.0, -(deviation + referenceGain)) : knee;
    const double excess = levelNp - threshold;
    double shaped;
    if (excess >= w * 0.5) {
      shaped = excess;
    } else if (excess > -w * 0.5) {
      const double t = excess + w * 0.5;
      shaped = t * t / (2.0 * w);
    } else {
      shaped = 0.0;
    }
    const double gainNp = shaped * slope;

    // Distance from the reference gain, smoothed with the rise or fall coefficient;
    // updated on every sample, whether the automatic ratio is on or not.
    const double distance = std::fabs(gainNp - referenceGain);
    const double q = distance > deviation ? riseCoeff : fallCoeff;
    deviation = (deviation - distance) * q + distance;

    // Makeup: a fixed gain, or the gain measured against the reference and the deviation.
    const double result = makeupIsAuto ? gainNp - (referenceGain + deviation) : gainNp + makeup;
    return std::max(result, kMinGainNp);
  }

  // Whether each frame's gain depends on its own level alone: a fixed knee, and a deviation
  // that is not smoothed (both coefficients 0), so that after each frame it is that frame's
  // distance, (previous - d) * 0 + d = d, as long as every value is finite.
  bool isFixed() const {
    return !ratioIsAuto && riseCoeff == 0.0 && fallCoeff == 0.0 && std::isfinite(threshold) && std::isfinite(slope) &&
           std::isfinite(referenceGain) && std::isfinite(knee) && std::isfinite(makeup);
  }
};

}  // namespace compband

namespace {

using compband::GainCurve;

// The per-frame arithmetic of the detector over a run of frames, several frames at a time (see
// dsp/vector_math.h), in separate passes (logarithm, curve, exponential), each short enough for
// the processor to overlap many frames' work. Each kernel is compiled twice: for the x86-64
// baseline (SSE2, two frames at a time) and for AVX2 (four), which the processor is asked for
// once, when the library is loaded. Both give the same results bit for bit: the same IEEE
// operations in the same order, none fused.

template <class V>
inline __attribute__((always_inline)) void logsBody(double* work, int count) {
  namespace vm = tc::vmath;
  for (int i = 0; i < count; i += vm::LanesOf<V>::count) vm::store(work + i, vm::log(vm::load<V>(work + i)));
}

template <class V>
inline __attribute__((always_inline)) void expsBody(double* work, int count) {
  namespace vm = tc::vmath;
  for (int i = 0; i < count; i += vm::LanesOf<V>::count) vm::store(work + i, vm::exp(vm::load<V>(work + i)));
}

// For a fixed curve (GainCurve::isFixed, and a finite deviation before the run): turns the
// floored envelopes work[0, count) into gains, with the operations of GainCurve::exponent in the
// same order, each branch of the knee computed and the one that applies selected. Returns the
// deviation after the run: the distance of its last frame.
template <class V>
inline __attribute__((always_inline)) double fixedCurveGainsBody(const GainCurve& curve, double* work, int count) {
  namespace vm = tc::vmath;
  logsBody<V>(work, count);
  // The deviation after the run, from the scalar code (the same operations, so the same
  // value as the lane of the last frame).
  double lastDistance = 0.0;
  curve.exponent(work[count - 1], lastDistance);

  const double halfW = curve.knee * 0.5;
  const double negHalfW = -curve.knee * 0.5;
  const double twoW = 2.0 * curve.knee;
  for (int i = 0; i < count; i += vm::LanesOf<V>::count) {
    const V excess = vm::load<V>(work + i) - curve.threshold;
    const V t = excess + halfW;
    const V inside = (t * t) / twoW;
    V shaped = excess > negHalfW ? inside : vm::splat<V>(0.0);
    shaped = excess >= halfW ? excess : shaped;
    const V gainNp = shaped * curve.slope;
    const V result = curve.makeupIsAuto ? gainNp - (curve.referenceGain + vm::abs(gainNp - curve.referenceGain))
                                        : gainNp + curve.makeup;
    // std::max(result, floor): the floor when result is below it.
    vm::store(work + i, result < kMinGainNp ? vm::splat<V>(kMinGainNp) : result);
  }
  expsBody<V>(work, count);
  return lastDistance;
}

double fixedCurveGainsBaseline(const GainCurve& curve, double* work, int count) {
  return fixedCurveGainsBody<tc::vmath::Doubles2>(curve, work, count);
}
void logsBaseline(double* work, int count) { logsBody<tc::vmath::Doubles2>(work, count); }
void expsBaseline(double* work, int count) { expsBody<tc::vmath::Doubles2>(work, count); }

__attribute__((target("avx2"))) double fixedCurveGainsAvx2(const GainCurve& curve, double* work, int count) {
  return fixedCurveGainsBody<tc::vmath::Doubles4>(curve, work, count);
}
__attribute__((target("avx2"))) void logsAvx2(double* work, int count) { logsBody<tc::vmath::Doubles4>(work, count); }
__attribute__((target("avx2"))) void expsAvx2(double* work, int count) { expsBody<tc::vmath::Doubles4>(work, count); }

// Up to four bands side by side (compBand::processTogether): lane b of every vector below holds
// band b. The two recurrences that go from sample to sample, the block statistics and the
// envelope, wait for one step before the next (several processor cycles each); four bands' steps
// in one vector overlap that wait and share the operations. Each lane does what the scalar code
// does for its band, operation for operation, so the results are the same bit for bit. Lanes
// without a band are given one band's samples again; what they compute is not used.
using Lanes = tc::vmath::Doubles4;
constexpr int kLaneCount = 4;

// Where each lane's band keeps its samples, its mono values and its envelopes.
struct LaneBlocks {
  const double* const* channels[kLaneCount];
  double* mono[kLaneCount];  // the band's monoBuffer at the run's first frame
  int stored[kLaneCount];    // frames of the run that fit in it
  double* work[kLaneCount];  // the band's floored envelopes, then its gains
};

template <class V>
inline __attribute__((always_inline)) V gatherLanes(const double* const* samples, int at) {
  return V{samples[0][at], samples[1][at], samples[2][at], samples[3][at]};
}

// detectorLevel in each lane: |x|, at most kMaxDetectorLevel, a NaN as 0.
template <class V>
inline __attribute__((always_inline)) V detectorLevels(const V& sample) {
  const V magnitude = tc::vmath::abs(sample);
  const V bounded = kMaxDetectorLevel < magnitude ? tc::vmath::splat<V>(kMaxDetectorLevel) : magnitude;
  return magnitude != magnitude ? tc::vmath::splat<V>(0.0) : bounded;
}

// PowerFollowers::power in each lane.
template <class V>
inline __attribute__((always_inline)) V powers(const V& sample) {
  const V level = detectorLevels(sample);
  const V square = level * level;
  return square < kPowerFloor ? tc::vmath::splat<V>(kPowerFloor) : square;
}

// PowerFollowers::run on each lane's samples[b][0, n): the same grouping in fours and the same
// operations.
template <class V>
inline __attribute__((always_inline)) void followersBody(const double* const* samples, int n, double a, V& mean,
                                                         V& peak) {
  const double b1 = 1.0 - a;
  const double b2 = b1 * b1;
  const double b3 = b2 * b1;
  const double b4 = b2 * b2;
  V m = mean;
  V q = peak;
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const V p0 = powers(gatherLanes<V>(samples, i));
    const V p1 = powers(gatherLanes<V>(samples, i + 1));
    const V p2 = powers(gatherLanes<V>(samples, i + 2));
    const V p3 = powers(gatherLanes<V>(samples, i + 3));
    const V sum = a * ((p0 * b3 + p1 * b2) + (p2 * b1 + p3));
    // std::max(x, p): p where x is below it.
    V t = p0;
    V x = t + (p1 - t) * a;
    t = x < p1 ? p1 : x;
    x = t + (p2 - t) * a;
    t = x < p2 ? p2 : x;
    x = t + (p3 - t) * a;
    t = x < p3 ? p3 : x;
    m = m * b4 + sum;
    x = q * b4 + sum;
    q = x < t ? t : x;
  }
  for (; i < n; ++i) {
    const V p = powers(gatherLanes<V>(samples, i));
    m += (p - m) * a;
    const V x = q + (p - q) * a;
    q = x < p ? p : x;
  }
  mean = m;
  peak = q;
}

// Detector::run in each lane, for frames [start, start + count): the mono value of each frame
// (kept in the band's monoBuffer where it fits) and its envelope, floored, in the band's work.
template <int kChannels, class V>
inline __attribute__((always_inline)) void detectorsBody(const LaneBlocks& lanes, int channelCount, int start,
                                                         int count, const V& attack, const V& release, V& envelope,
                                                         V& peak) {
  V env = envelope;
  V top = peak;
  const int channels = kChannels > 0 ? kChannels : channelCount;
  for (int i = 0; i < count; ++i) {
    const int frame = start + i;
    V sum = tc::vmath::splat<V>(0.0);
    for (int c = 0; c < channels; ++c) {
      sum += V{lanes.channels[0][c][frame], lanes.channels[1][c][frame], lanes.channels[2][c][frame],
               lanes.channels[3][c][frame]};
    }
    const V m = sum * 0.5;
    for (int b = 0; b < kLaneCount; ++b) {
      if (i < lanes.stored[b]) lanes.mono[b][i] = m[b];
    }
    const V x = detectorLevels(m);
    const V k = x > env ? attack : release;
    V next = (env - x) * k + x;
    next = next < kEnvelopeFlushLevel ? tc::vmath::splat<V>(0.0) : next;
    env = next;
    top = top < next ? next : top;  // std::max(top, next)
    const V floored = next < kEnvelopeFloor ? tc::vmath::splat<V>(kEnvelopeFloor) : next;
    for (int b = 0; b < kLaneCount; ++b) lanes.work[b][i] = floored[b];
  }
  envelope = env;
  peak = top;
}

template <class V>
inline __attribute__((always_inline)) void detectorsDispatch(const LaneBlocks& lanes, int channelCount, int start,
                                                             int count, const V& attack, const V& release, V& envelope,
                                                             V& peak) {
  switch (channelCount) {
    case 1:
      return detectorsBody<1, V>(lanes, channelCount, start, count, attack, release, envelope, peak);
    case 2:
      return detectorsBody<2, V>(lanes, channelCount, start, count, attack, release, envelope, peak);
    default:
      return detectorsBody<0, V>(lanes, channelCount, start, count, attack, release, envelope, peak);
  }
}

// The lane state the kernels carry from call to call, as arrays (no vector crosses a call).
struct LaneState {
  double mean[kLaneCount];
  double peak[kLaneCount];
};
struct LaneEnvelopes {
  double attack[kLaneCount];
  double release[kLaneCount];
  double envelope[kLaneCount];
  double peak[kLaneCount];
};

template <class V>
inline __attribute__((always_inline)) V fromArray(const double* values) {
  return tc::vmath::load<V>(values);
}

template <class V>
inline __attribute__((always_inline)) void followersLanes(const double* const* samples, int n, double a,
                                                          LaneState& state) {
  V mean = fromArray<V>(state.mean), peak = fromArray<V>(state.peak);
  followersBody<V>(samples, n, a, mean, peak);
  tc::vmath::store(state.mean, mean);
  tc::vmath::store(state.peak, peak);
}

template <class V>
inline __attribute__((always_inline)) void detectorsLanes(const LaneBlocks& lanes, int channelCount, int start,
                                                          int count, LaneEnvelopes& state) {
  V envelope = fromArray<V>(state.envelope), peak = fromArray<V>(state.peak);
  detectorsDispatch<V>(lanes, channelCount, start, count, fromArray<V>(state.attack), fromArray<V>(state.release),
                       envelope, peak);
  tc::vmath::store(state.envelope, envelope);
  tc::vmath::store(state.peak, peak);
}

void followersBaseline(const double* const* samples, int n, double a, LaneState& state) {
  followersLanes<Lanes>(samples, n, a, state);
}
void detectorsBaseline(const LaneBlocks& lanes, int channelCount, int start, int count, LaneEnvelopes& state) {
  detectorsLanes<Lanes>(lanes, channelCount, start, count, state);
}
__attribute__((target("avx2"))) void followersAvx2(const double* const* samples, int n, double a, LaneState& state) {
  followersLanes<Lanes>(samples, n, a, state);
}
__attribute__((target("avx2"))) void detectorsAvx2(const LaneBlocks& lanes, int channelCount, int start, int count,
                                                   LaneEnvelopes& state) {
  detectorsLanes<Lanes>(lanes, channelCount, start, count, state);
}

struct Kernels {
  double (*fixedCurveGains)(const GainCurve&, double*, int);
  void (*logs)(double*, int);
  void (*exps)(double*, int);
  void (*followers)(const double* const*, int, double, LaneState&);
  void (*detectors)(const LaneBlocks&, int, int, int, LaneEnvelopes&);
};

constexpr Kernels kBaselineKernels{fixedCurveGainsBaseline, logsBaseline, expsBaseline, followersBaseline,
                                   detectorsBaseline};

Kernels fastestKernels() {
  __builtin_cpu_init();  // may run before the library's other constructors
  if (__builtin_cpu_supports("avx2")) return {fixedCurveGainsAvx2, logsAvx2, expsAvx2, followersAvx2, detectorsAvx2};
  return kBaselineKernels;
}

const Kernels kFastestKernels = fastestKernels();

}  // namespace

compBand::compBand(double attackMinMs, double attackMaxMs, double releaseMinMs, double releaseMaxMs)
    : monoBuffer(512, 0.0),
      autoThresholdLowNp(std::log(autoThresholdLow)),
      attackMax(attackMaxMs),
      attackMin(attackMinMs),
      attackTargetMax(attackMinMs),
      attackTargetMin(attackMaxMs),
      releaseMax(releaseMaxMs),
      releaseMin(releaseMinMs),
      releaseTargetMax(releaseMinMs),
      releaseTargetMin(releaseMaxMs) {}

void compBand::setAttack(double ms) {
  attackMs.store(ms, kRelaxed);
  // exp(-1 / (rate * ms * 0.002)): a one-pole time constant of 2 * ms at kDeviationRateHz.
  deviationRiseCoeff.store(onePoleCoefficient(2.0 * ms, kDeviationRateHz), kRelaxed);
}

void compBand::setRelease(double ms) {
  releaseMs.store(ms, kRelaxed);
  deviationFallCoeff.store(onePoleCoefficient(2.0 * ms, kDeviationRateHz), kRelaxed);
}

void compBand::setThreshold(double dB) { thresholdNp.store(dB * kNepersPerDecibel, kRelaxed); }

void compBand::setRatio(double ratio) { slope.store((ratio - 1.0) / -19.0, kRelaxed); }

void compBand::setKnee(double dB) { kneeNp.store(dB * kNepersPerDecibel, kRelaxed); }

void compBand::setMakeupGain(double dB) { makeupNp.store(dB * kNepersPerDecibel, kRelaxed); }

void compBand::setAutoMakeup(bool on) { autoMakeup.store(on, kRelaxed); }
void compBand::setAutoAttack(bool on) { autoAttack.store(on, kRelaxed); }
void compBand::setAutoRelease(bool on) { autoRelease.store(on, kRelaxed); }
void compBand::setAutoRatio(bool on) { autoRatio.store(on, kRelaxed); }
void compBand::setAutoThreshold(bool on) { autoThreshold.store(on, kRelaxed); }

void compBand::setChannels(int n) { channelCount = std::max(n, 0); }

void compBand::setSampleRate(double hz) {
  // Truncated toward zero; a rate that is negative, undefined or beyond int stays in range.
  if (!(hz > 0.0))
    sampleRateHz = 0;
  else if (hz >= static_cast<double>(INT_MAX))
    sampleRateHz = INT_MAX;
  else
    sampleRateHz = static_cast<int>(hz);
}

void compBand::setBlockSize(int n) { monoBuffer.assign(static_cast<size_t>(std::max(n, 0)), 0.0); }

double compBand::CoefficientMemo::coefficient(double ms, int hz) {
  if (!(ms == timeMs && hz == rateHz)) {
    timeMs = ms;
    rateHz = hz;
    value = onePoleCoefficient(ms, hz);
  }
  return value;
}

struct compBand::BlockCurve {
  GainCurve curve;
};

void compBand::beginBlock(int frames, BlockCurve& blockCurve) {
  // Before any sample r would be 0/0: the automatic targets then keep their initial values.
  const bool statsDefined = peakPower > 0.0;
  const double r = statsDefined ? meanPower / peakPower : 0.0;

  // Attack and release times, taken up at the start of each block. The automatic time is the
  // midpoint of the lowest and highest target seen: a target runs from the range's minimum
  // (r near 0: a high crest factor, transient material) to its maximum (r = 1: constant
  // power).
  double attackTime = attackMs.load(kRelaxed);
  if (autoAttack.load(kRelaxed)) {
    if (statsDefined) {
      const double target = attackMin + (attackMax - attackMin) * r;
      attackTargetMax = std::max(attackTargetMax, target);
      attackTargetMin = std::min(attackTargetMin, target);
    }
    attackTime = attackTargetMin + (attackTargetMax - attackTargetMin) * 0.5;
  }
  attackCoeff = attackMemo.coefficient(attackTime, sampleRateHz);

  double releaseTime = releaseMs.load(kRelaxed);
  if (autoRelease.load(kRelaxed)) {
    if (statsDefined) {
      const double target = releaseMin + (releaseMax - releaseMin) * r;
      releaseTargetMax = std::max(releaseTargetMax, target);
      releaseTargetMin = std::min(releaseTargetMin, target);
    }
    releaseTime = releaseTargetMin + (releaseTargetMax - releaseTargetMin) * 0.5;
  }
  releaseCoeff = releaseMemo.coefficient(releaseTime, sampleRateHz);

  // Settings, read once for the block (see the class comment).
  double threshold = thresholdNp.load(kRelaxed);
  if (autoThreshold.load(kRelaxed)) {
    // The logarithm of the lowest target 0.1 * meanPower / peakPower seen: at most ln 0.1
    // (-20 dB), and it never rises. The target is the same for every sample of the block, so
    // the first sample decides; an empty block leaves it as it is.
    const double target = 0.1 * r;
    if (frames > 0 && statsDefined && target < autoThresholdLow) {
      autoThresholdLow = target;
      autoThresholdLowNp = std::log(autoThresholdLow);
    }
    threshold = autoThresholdLowNp;
  }
  GainCurve curve;
  curve.threshold = threshold;
  curve.ratioIsAuto = autoRatio.load(kRelaxed);
  curve.slope = curve.ratioIsAuto ? -1.0 : slope.load(kRelaxed);
  // The reference gain G0 = -T * S / 2 is half the gain that the hard-knee curve gives a
  // full-scale (0 Np) envelope.
  curve.referenceGain = -0.5 * threshold * curve.slope;
  curve.knee = kneeNp.load(kRelaxed);
  curve.riseCoeff = deviationRiseCoeff.load(kRelaxed);
  curve.fallCoeff = deviationFallCoeff.load(kRelaxed);
  curve.makeupIsAuto = autoMakeup.load(kRelaxed);
  curve.makeup = makeupNp.load(kRelaxed);
  blockCurve.curve = curve;
}

void compBand::process(double* const* channels, int frames, bool applyGains) {
  const Block block{this, channels, applyGains};
  processTogether(std::span(&block, 1), frames);
}

void compBand::processTogether(std::span<const Block> blocks, int frames) {
  // Four lanes at a time, of bands with one channel count.
  std::size_t first = 0;
  while (first < blocks.size()) {
    std::size_t end = first + 1;
    while (end < blocks.size() && end - first < static_cast<std::size_t>(kLaneCount) &&
           blocks[end].band->channelCount == blocks[first].band->channelCount) {
      ++end;
    }
    processLanes(blocks.subspan(first, end - first), frames);
    first = end;
  }
}

void compBand::processLanes(std::span<const Block> blocks, int frames) {
  const int bands = static_cast<int>(blocks.size());
  const int channelCount = blocks[0].band->channelCount;
  // Lanes without a band repeat the first band's samples; their results are not used.
  auto bandOfLane = [&](int lane) -> const Block& { return blocks[static_cast<std::size_t>(lane < bands ? lane : 0)]; };
  const Kernels& kernels = blocks[0].band->baselineKernelsOnly ? kBaselineKernels : kFastestKernels;

  // Block statistics. Both followers run through all channels' samples as one sequence and
  // carry over from block to block; with a coefficient of 0.2 they settle within a few
  // samples, so r describes the end of the block.
  if (channelCount > 0 && frames > 0) {
    LaneState state{};
    for (int lane = 0; lane < kLaneCount; ++lane) {
      state.mean[lane] = bandOfLane(lane).band->meanPower;
      state.peak[lane] = bandOfLane(lane).band->peakPower;
    }
    for (int c = 0; c < channelCount; ++c) {
      const double* samples[kLaneCount];
      for (int lane = 0; lane < kLaneCount; ++lane) samples[lane] = bandOfLane(lane).channels[c];
      kernels.followers(samples, frames, blocks[0].band->statsCoeff, state);
    }
    for (int b = 0; b < bands; ++b) {
      blocks[static_cast<std::size_t>(b)].band->meanPower = state.mean[b];
      blocks[static_cast<std::size_t>(b)].band->peakPower = state.peak[b];
    }
  }

  // Each band's settings for the block, and its detector's starting point.
  BlockCurve blockCurves[kLaneCount];
  bool curveIsFixed[kLaneCount];
  double deviations[kLaneCount];
  double minGains[kLaneCount];
  LaneEnvelopes envelopes{};
  for (int lane = 0; lane < kLaneCount; ++lane) {
    compBand& band = *bandOfLane(lane).band;
    if (lane < bands) band.beginBlock(frames, blockCurves[lane]);
    envelopes.attack[lane] = band.attackCoeff;
    envelopes.release[lane] = band.releaseCoeff;
    envelopes.envelope[lane] = band.envelope;
    envelopes.peak[lane] = 0.0;
  }
  for (int b = 0; b < bands; ++b) {
    const compBand& band = *blocks[static_cast<std::size_t>(b)].band;
    curveIsFixed[b] = blockCurves[b].curve.isFixed() && std::isfinite(band.deviation);
    deviations[b] = band.deviation;
    minGains[b] = 1.0;
  }

  // Detector and gain, in runs of up to kRunFrames frames, each in passes over a work array:
  // the envelope of each frame (a recursion, one frame after the other, the bands side by
  // side); then its logarithm, the gain exponent of the static curve and the gain, several
  // frames at a time (two with SSE2, four with AVX2); then the gains applied to every channel.
  // With the automatic ratio (whose knee follows the previous frame) or a smoothed deviation,
  // the exponents are computed one frame after the other instead.
  //
  // The mono sum is scaled by 0.5 whatever the channel count, so a single channel reaches the
  // detector 6.02 dB lower than a stereo pair. The work buffer keeps the mono value of the
  // frames it has room for, so a block longer than the size last set is still processed whole
  // and never written past the buffer.
  //
  // Each band's run and its padding to whole groups.
  alignas(32) double work[kLaneCount][kRunFrames + kGroupFrames];
  for (int start = 0; start < frames; start += kRunFrames) {
    const int count = std::min(frames - start, kRunFrames);
    const int padded = (count + kGroupFrames - 1) / kGroupFrames * kGroupFrames;
    LaneBlocks lanes{};
    for (int lane = 0; lane < kLaneCount; ++lane) {
      const Block& block = bandOfLane(lane);
      std::vector<double>& monoBuffer = block.band->monoBuffer;
      lanes.channels[lane] = block.channels;
      lanes.stored[lane] = lane < bands ? std::clamp(static_cast<int>(monoBuffer.size()) - start, 0, count) : 0;
      lanes.mono[lane] = monoBuffer.data() + std::min(start, static_cast<int>(monoBuffer.size()));
      lanes.work[lane] = work[lane];
    }
    kernels.detectors(lanes, channelCount, start, count, envelopes);

    for (int b = 0; b < bands; ++b) {
      const Block& block = blocks[static_cast<std::size_t>(b)];
      double* gains = work[b];
      // Padding for the vector passes: an envelope of 1 (a level of 0 Np), and below a gain
      // exponent of 0. What the passes compute for it is not used.
      std::fill(gains + count, gains + padded, 1.0);
      if (curveIsFixed[b]) {
        deviations[b] = kernels.fixedCurveGains(blockCurves[b].curve, gains, count);
      } else {
        kernels.logs(gains, padded);
        for (int i = 0; i < count; ++i) gains[i] = blockCurves[b].curve.exponent(gains[i], deviations[b]);
        std::fill(gains + count, gains + padded, 0.0);
        kernels.exps(gains, padded);
      }

      // The smallest gain (a NaN gain is passed over, as std::min(smallest, gain) does), and
      // the gains applied to every channel (unless nobody hears them).
      double minGain = minGains[b];
      for (int i = 0; i < count; ++i) minGain = std::min(minGain, gains[i]);
      minGains[b] = minGain;
      if (!block.applyGains) continue;
      for (int c = 0; c < channelCount; ++c) {
        double* samples = block.channels[c] + start;
        for (int i = 0; i < count; ++i) samples[i] *= gains[i];
      }
    }
  }

  for (int b = 0; b < bands; ++b) {
    compBand& band = *blocks[static_cast<std::size_t>(b)].band;
    band.envelope = envelopes.envelope[b];
    band.deviation = deviations[b];
    // Published once per block, so another thread reads a whole block's result, never a
    // partial one.
    band.blockGain.store(minGains[b], kRelaxed);
    band.blockPeak.store(envelopes.peak[b], kRelaxed);
  }
}
