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
struct PowerFollowers {
  double a;
  double mean;
  double peak;

  static double power(double sample) {
    const double level = detectorLevel(sample);
    return std::max(level * level, kPowerFloor);
  }

  void run(const double* samples, int n) {
    const double b1 = 1.0 - a;
    const double b2 = b1 * b1;
    const double b3 = b2 * b1;
    const double b4 = b2 * b2;
    double m = mean;  // locals: the sample loads cannot alias them
    double q = peak;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
      const double p0 = power(samples[i]);
      const double p1 = power(samples[i + 1]);
      const double p2 = power(samples[i + 2]);
      const double p3 = power(samples[i + 3]);
      const double sum = a * ((p0 * b3 + p1 * b2) + (p2 * b1 + p3));
      double t = p0;
      t = std::max(t + (p1 - t) * a, p1);
      t = std::max(t + (p2 - t) * a, p2);
      t = std::max(t + (p3 - t) * a, p3);
      m = m * b4 + sum;
      q = std::max(q * b4 + sum, t);
    }
    for (; i < n; ++i) {
      const double p = power(samples[i]);
      m += (p - m) * a;
      q = std::max(q + (p - q) * a, p);
    }
    mean = m;
    peak = q;
  }
};

// The detector's envelope over one run of frames. Its values are copied into locals for the run:
// the stores into the work arrays could otherwise alias them, which would keep them in memory
// and lengthen the per-sample dependency chain.
struct Detector {
  double attackCoeff;
  double releaseCoeff;
  double envelope;
  double peak;  // largest envelope of the block so far

  // Frames [start, start + count): the mono value of each (kept in mono[i] for i < stored) and
  // its envelope, floored for its logarithm, in work[i]. kChannels is the channel count, or 0
  // for any count (channelCount).
  template <int kChannels>
  void run(double* const* channels, int channelCount, int start, int count, double* mono, int stored, double* work) {
    const double attack = attackCoeff;
    const double release = releaseCoeff;
    double env = envelope;
    double top = peak;
    for (int i = 0; i < count; ++i) {
      const int frame = start + i;
      double sum = 0.0;
      if constexpr (kChannels > 0) {
        for (int c = 0; c < kChannels; ++c) sum += channels[c][frame];
      } else {
        for (int c = 0; c < channelCount; ++c) sum += channels[c][frame];
      }
      const double m = sum * 0.5;
      if (i < stored) mono[i] = m;
      // A one-pole follower of the level, with the attack coefficient while the level
      // rises above it and the release coefficient otherwise (a level equal to it
      // releases).
      const double x = detectorLevel(m);
      const double k = x > env ? attack : release;
      double next = (env - x) * k + x;
      next = next < kEnvelopeFlushLevel ? 0.0 : next;
      env = next;
      top = std::max(top, next);
      work[i] = std::max(next, kEnvelopeFloor);
    }
    envelope = env;
    peak = top;
  }
};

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

struct Kernels {
  double (*fixedCurveGains)(const GainCurve&, double*, int);
  void (*logs)(double*, int);
  void (*exps)(double*, int);
};

constexpr Kernels kBaselineKernels{fixedCurveGainsBaseline, logsBaseline, expsBaseline};

Kernels fastestKernels() {
  __builtin_cpu_init();  // may run before the library's other constructors
  if (__builtin_cpu_supports("avx2")) return {fixedCurveGainsAvx2, logsAvx2, expsAvx2};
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

void compBand::process(double* const* channels, int frames, bool applyGains) {
  // Block statistics. Both followers run through all channels' samples as one sequence and
  // carry over from block to block; with a coefficient of 0.2 they settle within a few
  // samples, so r describes the end of the block.
  if (channelCount > 0 && frames > 0) {
    PowerFollowers followers{statsCoeff, meanPower, peakPower};
    for (int c = 0; c < channelCount; ++c) followers.run(channels[c], frames);
    meanPower = followers.mean;
    peakPower = followers.peak;
  }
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
  attackCoeff = onePoleCoefficient(attackTime, sampleRateHz);

  double releaseTime = releaseMs.load(kRelaxed);
  if (autoRelease.load(kRelaxed)) {
    if (statsDefined) {
      const double target = releaseMin + (releaseMax - releaseMin) * r;
      releaseTargetMax = std::max(releaseTargetMax, target);
      releaseTargetMin = std::min(releaseTargetMin, target);
    }
    releaseTime = releaseTargetMin + (releaseTargetMax - releaseTargetMin) * 0.5;
  }
  releaseCoeff = onePoleCoefficient(releaseTime, sampleRateHz);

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

  // Detector and gain, in runs of up to kRunFrames frames, each in passes over a work array:
  // the envelope of each frame (a recursion, one frame after the other); then its logarithm,
  // the gain exponent of the static curve and the gain, several frames at a time (two with
  // SSE2, four with AVX2); then the gains applied to every channel. With the automatic ratio
  // (whose knee follows the previous frame) or a smoothed deviation, the exponents are
  // computed one frame after the other instead.
  //
  // The mono sum is scaled by 0.5 whatever the channel count, so a single channel reaches the
  // detector 6.02 dB lower than a stereo pair. The work buffer keeps the mono value of the
  // frames it has room for, so a block longer than the size last set is still processed whole
  // and never written past the buffer.
  const bool curveIsFixed = curve.isFixed() && std::isfinite(deviation);
  const Kernels& kernels = baselineKernelsOnly ? kBaselineKernels : kFastestKernels;
  Detector detector{attackCoeff, releaseCoeff, envelope, 0.0};
  double dev = deviation;
  double minGain = 1.0;
  // A run and its padding to whole groups.
  alignas(32) double work[kRunFrames + kGroupFrames];
  for (int start = 0; start < frames; start += kRunFrames) {
    const int count = std::min(frames - start, kRunFrames);
    const int padded = (count + kGroupFrames - 1) / kGroupFrames * kGroupFrames;
    const int stored = std::clamp(static_cast<int>(monoBuffer.size()) - start, 0, count);
    double* mono = monoBuffer.data() + std::min(start, static_cast<int>(monoBuffer.size()));
    switch (channelCount) {
      case 1:
        detector.run<1>(channels, 1, start, count, mono, stored, work);
        break;
      case 2:
        detector.run<2>(channels, 2, start, count, mono, stored, work);
        break;
      default:
        detector.run<0>(channels, channelCount, start, count, mono, stored, work);
        break;
    }
    // Padding for the vector passes: an envelope of 1 (a level of 0 Np), and below a gain
    // exponent of 0. What the passes compute for it is not used.
    std::fill(work + count, work + padded, 1.0);

    if (curveIsFixed) {
      dev = kernels.fixedCurveGains(curve, work, count);
    } else {
      kernels.logs(work, padded);
      for (int i = 0; i < count; ++i) work[i] = curve.exponent(work[i], dev);
      std::fill(work + count, work + padded, 0.0);
      kernels.exps(work, padded);
    }

    // The smallest gain (a NaN gain is passed over, as std::min(smallest, gain) does), and
    // the gains applied to every channel (unless nobody hears them).
    for (int i = 0; i < count; ++i) minGain = std::min(minGain, work[i]);
    if (!applyGains) continue;
    for (int c = 0; c < channelCount; ++c) {
      double* samples = channels[c] + start;
      for (int i = 0; i < count; ++i) samples[i] *= work[i];
    }
  }

  envelope = detector.envelope;
  deviation = dev;

  // Published once per block, so another thread reads a whole block's result, never a
  // partial one.
  blockGain.store(minGain, kRelaxed);
  blockPeak.store(detector.peak, kRelaxed);
}
