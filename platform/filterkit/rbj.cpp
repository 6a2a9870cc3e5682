#include "platform/filterkit/rbj.h"

#include <algorithm>
#include <cmath>

#include "platform/filterkit/design_common.h"

namespace Dsp {
namespace RBJ {
namespace detail {
namespace {

constexpr double kMinQ = 1e-6;
constexpr double kMinOctaves = 1e-6;
constexpr double kMaxOctaves = 50.0;

struct Angle {
  double w0, cosW0, sinW0;
};

Angle angleOf(double hz, double sampleRate) {
  const double w0 = 2.0 * M_PI * normalizedFrequency(hz, sampleRate);
  return {w0, std::cos(w0), std::sin(w0)};
}

double positive(double v, double minimum) { return v >= minimum ? v : minimum; }  // NaN too

// alpha = sin(w0) / (2 Q)
double alphaFromQ(const Angle& a, double q) { return a.sinW0 / (2.0 * positive(q, kMinQ)); }

// alpha = sin(w0) sinh(ln(2)/2 * BW * w0 / sin(w0)), BW in octaves between the -3 dB edges
// (digital, via the bilinear transform). The sinh argument is capped so alpha stays finite.
double alphaFromOctaves(const Angle& a, double octaves) {
  octaves = std::min(positive(octaves, kMinOctaves), kMaxOctaves);
  const double arg = std::min(M_LN2 / 2.0 * octaves * a.w0 / a.sinW0, 30.0);
  return a.sinW0 * std::sinh(arg);
}

// A = 10^(dBgain/40), the square root of the linear gain.
double amplitude(double gainDb) { return std::pow(10.0, gainDb / 40.0); }

Biquad normalise(double b0, double b1, double b2, double a0, double a1, double a2) {
  return Biquad{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

}  // namespace

Biquad lowPass(double sampleRate, double cutoffHz, double q) {
  // LPF: H(s) = 1 / (s^2 + s/Q + 1)
  const Angle a = angleOf(cutoffHz, sampleRate);
  const double alpha = alphaFromQ(a, q);
  const double b1 = 1.0 - a.cosW0;
  return normalise(b1 / 2.0, b1, b1 / 2.0, 1.0 + alpha, -2.0 * a.cosW0, 1.0 - alpha);
}

Biquad highPass(double sampleRate, double cutoffHz, double q) {
  // HPF: H(s) = s^2 / (s^2 + s/Q + 1)
  const Angle a = angleOf(cutoffHz, sampleRate);
  const double alpha = alphaFromQ(a, q);
  const double b0 = (1.0 + a.cosW0) / 2.0;
  return normalise(b0, -(1.0 + a.cosW0), b0, 1.0 + alpha, -2.0 * a.cosW0, 1.0 - alpha);
}

Biquad allPass(double sampleRate, double frequencyHz, double q) {
  // APF: H(s) = (s^2 - s/Q + 1) / (s^2 + s/Q + 1)
  const Angle a = angleOf(frequencyHz, sampleRate);
  const double alpha = alphaFromQ(a, q);
  return normalise(1.0 - alpha, -2.0 * a.cosW0, 1.0 + alpha, 1.0 + alpha, -2.0 * a.cosW0, 1.0 - alpha);
}

Biquad bandPass2(double sampleRate, double centerHz, double bandwidthOctaves) {
  // BPF, constant 0 dB peak gain: H(s) = (s/Q) / (s^2 + s/Q + 1)
  const Angle a = angleOf(centerHz, sampleRate);
  const double alpha = alphaFromOctaves(a, bandwidthOctaves);
  return normalise(alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * a.cosW0, 1.0 - alpha);
}

Biquad bandStop(double sampleRate, double centerHz, double bandwidthOctaves) {
  // notch: H(s) = (s^2 + 1) / (s^2 + s/Q + 1)
  const Angle a = angleOf(centerHz, sampleRate);
  const double alpha = alphaFromOctaves(a, bandwidthOctaves);
  return normalise(1.0, -2.0 * a.cosW0, 1.0, 1.0 + alpha, -2.0 * a.cosW0, 1.0 - alpha);
}

namespace {
// Shelf alpha: sin(w0)/2 * sqrt((A + 1/A)(1/S - 1) + 2); the argument is kept at 0 or more.
double shelfAlpha(const Angle& a, double amp, double slope) {
  const double arg = (amp + 1.0 / amp) * (1.0 / positive(slope, kMinQ) - 1.0) + 2.0;
  return a.sinW0 / 2.0 * std::sqrt(std::max(arg, 0.0));
}
}  // namespace

Biquad lowShelf(double sampleRate, double cutoffHz, double gainDb, double slope) {
  // lowShelf: H(s) = A (s^2 + (sqrt(A)/Q) s + A) / (A s^2 + (sqrt(A)/Q) s + 1)
  const Angle a = angleOf(cutoffHz, sampleRate);
  const double A = amplitude(gainDb);
  const double k = 2.0 * std::sqrt(A) * shelfAlpha(a, A, slope);
  const double c = a.cosW0;
  return normalise(A * ((A + 1.0) - (A - 1.0) * c + k), 2.0 * A * ((A - 1.0) - (A + 1.0) * c),
                   A * ((A + 1.0) - (A - 1.0) * c - k), (A + 1.0) + (A - 1.0) * c + k,
                   -2.0 * ((A - 1.0) + (A + 1.0) * c), (A + 1.0) + (A - 1.0) * c - k);
}

Biquad highShelf(double sampleRate, double cutoffHz, double gainDb, double slope) {
  // highShelf: H(s) = A (A s^2 + (sqrt(A)/Q) s + 1) / (s^2 + (sqrt(A)/Q) s + A)
  const Angle a = angleOf(cutoffHz, sampleRate);
  const double A = amplitude(gainDb);
  const double k = 2.0 * std::sqrt(A) * shelfAlpha(a, A, slope);
  const double c = a.cosW0;
  return normalise(A * ((A + 1.0) + (A - 1.0) * c + k), -2.0 * A * ((A - 1.0) + (A + 1.0) * c),
                   A * ((A + 1.0) + (A - 1.0) * c - k), (A + 1.0) - (A - 1.0) * c + k,
                   2.0 * ((A - 1.0) - (A + 1.0) * c), (A + 1.0) - (A - 1.0) * c - k);
}

Biquad bandShelf(double sampleRate, double centerHz, double gainDb, double bandwidthOctaves) {
  // peakingEQ: H(s) = (s^2 + s (A/Q) + 1) / (s^2 + s/(A Q) + 1)
  const Angle a = angleOf(centerHz, sampleRate);
  const double A = amplitude(gainDb);
  const double alpha = alphaFromOctaves(a, bandwidthOctaves);
  return normalise(1.0 + alpha * A, -2.0 * a.cosW0, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * a.cosW0, 1.0 - alpha / A);
}

}  // namespace detail
}  // namespace RBJ
}  // namespace Dsp
