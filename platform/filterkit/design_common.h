#pragma once
// Small helpers shared by the designs: keeping design frequencies inside (0, Nyquist) so that
// every parameter value yields a finite, stable filter.

#include <cmath>

namespace Dsp {

// Design frequencies are kept inside [kMinNormalizedFrequency, kMaxNormalizedFrequency] of the
// sample rate: at 0 the poles would sit on the unit circle at z = 1, at Nyquist the bilinear
// prewarp tan(pi f / fs) is infinite.
constexpr double kMinNormalizedFrequency = 1e-6;
constexpr double kMaxNormalizedFrequency = 0.4999;

inline double clampNormalized(double normalized) {
  if (!(normalized >= kMinNormalizedFrequency)) return kMinNormalizedFrequency;  // also NaN
  if (normalized > kMaxNormalizedFrequency) return kMaxNormalizedFrequency;
  return normalized;
}

// Frequency in Hz over the sample rate, clamped as above.
inline double normalizedFrequency(double hz, double sampleRate) { return clampNormalized(hz / sampleRate); }

}  // namespace Dsp
