#include "dsp/comp_band.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// 1 dB = ln(10) / 20 Np, since a level of x dB is the amplitude ratio 10^(x/20).
constexpr double kNepersPerDecibel = 0.11512925464970229;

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

void compBand::process(double* const* channels, int frames) {
    // Block statistics. Both followers run through all channels' samples as one sequence and
    // carry over from block to block; with a coefficient of 0.2 they settle within a few
    // samples, so r describes the end of the block.
    if (channelCount > 0 && frames > 0) {
        double mean = meanPower;  // locals: the sample loads cannot alias them
        double peak = peakPower;
        for (int c = 0; c < channelCount; ++c) {
            const double* samples = channels[c];
            for (int i = 0; i < frames; ++i) {
                const double level = detectorLevel(samples[i]);
                const double p = std::max(level * level, kPowerFloor);
                mean += (p - mean) * statsCoeff;
                peak = std::max(peak + (p - peak) * statsCoeff, p);
            }
        }
        meanPower = mean;
        peakPower = peak;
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

    // Detector and gain per frame. The mono sum is scaled by 0.5 whatever the channel count,
    // so a single channel reaches the detector 6.02 dB lower than a stereo pair. The work
    // buffer keeps the mono value of the frames it has room for, so a block longer than the
    // size last set is still processed whole and never written past the buffer.
    const int storedFrames = std::min(frames, static_cast<int>(monoBuffer.size()));
    DetectorState state{envelope,     deviation,    autoThresholdLow, autoThresholdLowNp,
                        attackCoeff,  releaseCoeff, statsDefined,     0.1 * r,
                        0.0};
    double minGain = 1.0;
    for (int i = 0; i < frames; ++i) {
        double sum = 0.0;
        for (int c = 0; c < channelCount; ++c)
            sum += channels[c][i];
        const double mono = sum * 0.5;
        if (i < storedFrames)
            monoBuffer[static_cast<size_t>(i)] = mono;

        const double gain = computeGain(mono, state);
        minGain = std::min(minGain, gain);
        for (int c = 0; c < channelCount; ++c)
            channels[c][i] *= gain;
    }

    envelope = state.envelope;
    deviation = state.deviation;
    autoThresholdLow = state.autoThresholdLow;
    autoThresholdLowNp = state.autoThresholdLowNp;

    // Published once per block, so another thread reads a whole block's result, never a
    // partial one.
    blockGain.store(minGain, kRelaxed);
    blockPeak.store(state.peak, kRelaxed);
}

double compBand::computeGain(double level, DetectorState& state) const {
    // Envelope: a one-pole follower of the level, with the attack coefficient while the level
    // rises above it and the release coefficient otherwise (a level equal to it releases).
    const double x = detectorLevel(level);
    const double k = x > state.envelope ? state.attackCoeff : state.releaseCoeff;
    double envelopeNow = (state.envelope - x) * k + x;
    envelopeNow = envelopeNow < kEnvelopeFlushLevel ? 0.0 : envelopeNow;
    state.envelope = envelopeNow;
    state.peak = std::max(state.peak, envelopeNow);

    // Threshold. The automatic threshold is the logarithm of the lowest target
    // 0.1 * meanPower / peakPower seen: at most ln 0.1 (-20 dB), and it never rises.
    double threshold = thresholdNp.load(kRelaxed);
    if (autoThreshold.load(kRelaxed)) {
        if (state.statsDefined && state.autoThresholdTarget < state.autoThresholdLow) {
            state.autoThresholdLow = state.autoThresholdTarget;
            state.autoThresholdLowNp = std::log(state.autoThresholdLow);
        }
        threshold = state.autoThresholdLowNp;
    }

    // Level in Np.
    const double levelNp = std::log(std::max(envelopeNow, kEnvelopeFloor));

    // Slope, reference gain and knee width. The reference gain G0 = -T * S / 2 is half the
    // gain that the hard-knee curve gives a full-scale (0 Np) envelope; with the automatic
    // ratio the knee widens as the previous sample's distance from G0 shrinks.
    const bool ratioIsAuto = autoRatio.load(kRelaxed);
    const double s = ratioIsAuto ? -1.0 : slope.load(kRelaxed);
    const double referenceGain = -0.5 * threshold * s;
    const double knee = ratioIsAuto ? std::max(0.0, -(state.deviation + referenceGain))
                                    : kneeNp.load(kRelaxed);

    // Static curve with a quadratic soft knee of width W centred on the threshold (Giannoulis,
    // Massberg, Reiss, "Digital Dynamic Range Compressor Design - A Tutorial and Analysis",
    // JAES 2012, eq. 4), written for the excess e over the threshold: 0 below the knee,
    // (e + W/2)^2 / (2W) inside it, e above it. With W = 0 the middle branch is empty and
    // nothing divides by W.
    const double excess = levelNp - threshold;
    double shaped;
    if (excess >= knee * 0.5) {
        shaped = excess;
    } else if (excess > -knee * 0.5) {
        const double t = excess + knee * 0.5;
        shaped = t * t / (2.0 * knee);
    } else {
        shaped = 0.0;
    }

    // Gain in Np: slope times the shaped excess (never positive for a slope in [-1, 0]).
    const double gainNp = shaped * s;

    // Distance from the reference gain, smoothed with the rise or fall coefficient; updated on
    // every sample, whether the automatic ratio is on or not.
    const double distance = std::fabs(gainNp - referenceGain);
    const double riseCoeff = deviationRiseCoeff.load(kRelaxed);
    const double fallCoeff = deviationFallCoeff.load(kRelaxed);
    const double q = distance > state.deviation ? riseCoeff : fallCoeff;
    state.deviation = (state.deviation - distance) * q + distance;

    // Makeup: a fixed gain, or the gain measured against the reference and the deviation.
    const double exponent = autoMakeup.load(kRelaxed) ? gainNp - (referenceGain + state.deviation)
                                                      : gainNp + makeupNp.load(kRelaxed);
    return std::exp(std::max(exponent, kMinGainNp));
}
