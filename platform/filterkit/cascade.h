#pragma once
// Second-order sections: the digital form every design of the kit produces, the analog form the
// Butterworth designs are built in, and the bilinear transform between them.

#include <emmintrin.h>

#include <cmath>
#include <complex>

namespace Dsp {

// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2), a0 already divided out.
struct Biquad {
  double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

  std::complex<double> response(std::complex<double> zInv) const {
    const std::complex<double> zInv2 = zInv * zInv;
    return (b0 + b1 * zInv + b2 * zInv2) / (1.0 + a1 * zInv + a2 * zInv2);
  }
};

// A cascade of at most MaxStages sections. `layout` names the structure the design chose
// (e.g. the rounded order): two cascades with the same layout pair their sections one to one,
// so their coefficients may be interpolated section by section.
template <int MaxStages>
struct Cascade {
  static constexpr int maxStages = MaxStages;

  int numStages = 0;
  int layout = 0;
  Biquad stages[MaxStages];

  // Frequency response at a frequency in cycles per sample. The digital response is periodic,
  // so any finite frequency (also at or above Nyquist) is evaluated on the unit circle.
  std::complex<double> response(double normalizedFrequency) const {
    if (!std::isfinite(normalizedFrequency)) normalizedFrequency = 0.5;
    const double w = 2.0 * M_PI * normalizedFrequency;
    const std::complex<double> zInv = std::polar(1.0, -w);
    std::complex<double> h = 1.0;
    for (int i = 0; i < numStages; ++i) h *= stages[i].response(zInv);
    return h;
  }
};

// Analog section (n2 s^2 + n1 s + n0) / (d2 s^2 + d1 s + d0); a first-order section has
// n2 = d2 = 0. Frequencies are prewarped: an analog frequency W stands for the digital
// frequency f with W = tan(pi f / fs).
struct AnalogSection {
  double n2, n1, n0, d2, d1, d0;
};

// Bilinear transform s = (1 - z^-1) / (1 + z^-1) (the textbook 2 fs (1 - z^-1)/(1 + z^-1) with
// the 2 fs folded into the prewarped frequencies): multiplying numerator and denominator by
// (1 + z^-1)^2 gives the coefficients below, then everything is divided by a0.
inline Biquad bilinear(const AnalogSection& s) {
  const double b0 = s.n2 + s.n1 + s.n0;
  const double b1 = 2.0 * (s.n0 - s.n2);
  const double b2 = s.n2 - s.n1 + s.n0;
  const double a0 = s.d2 + s.d1 + s.d0;
  const double a1 = 2.0 * (s.d0 - s.d2);
  const double a2 = s.d2 - s.d1 + s.d0;
  Biquad q;
  if (s.n2 == 0.0 && s.d2 == 0.0) {
    // First order: multiplied by (1 + z^-1) only.
    const double fa0 = s.d1 + s.d0;
    q.b0 = (s.n1 + s.n0) / fa0;
    q.b1 = (s.n0 - s.n1) / fa0;
    q.b2 = 0.0;
    q.a1 = (s.d0 - s.d1) / fa0;
    q.a2 = 0.0;
    return q;
  }
  q.b0 = b0 / a0;
  q.b1 = b1 / a0;
  q.b2 = b2 / a0;
  q.a1 = a1 / a0;
  q.a2 = a2 / a0;
  return q;
}

// Direct form II state of one section (one channel):
//   w[n] = x[n] - a1 w[n-1] - a2 w[n-2],  y[n] = b0 w[n] + b1 w[n-1] + b2 w[n-2].
struct DirectFormII {
  double w1 = 0.0, w2 = 0.0;

  void reset() { w1 = w2 = 0.0; }

  double process(double x, const Biquad& c) {
    const double w = x - c.a1 * w1 - c.a2 * w2;
    const double y = c.b0 * w + c.b1 * w1 + c.b2 * w2;
    w2 = w1;
    w1 = w;
    return y;
  }

  // Runs `count` samples through S sections in series, in place. The state and coefficients
  // are held in locals so that they stay in registers across the block.
  template <int S>
  static void processBlock(double* x, int count, const Biquad* coefficients, DirectFormII* state) {
    Biquad c[S];
    double s1[S], s2[S];
    for (int i = 0; i < S; ++i) {
      c[i] = coefficients[i];
      s1[i] = state[i].w1;
      s2[i] = state[i].w2;
    }
    for (int n = 0; n < count; ++n) {
      double v = x[n];
#pragma GCC unroll 16
      for (int i = 0; i < S; ++i) {
        const double w = v - c[i].a1 * s1[i] - c[i].a2 * s2[i];
        v = c[i].b0 * w + c[i].b1 * s1[i] + c[i].b2 * s2[i];
        s2[i] = s1[i];
        s1[i] = w;
      }
      x[n] = v;
    }
    for (int i = 0; i < S; ++i) {
      state[i].w1 = s1[i];
      state[i].w2 = s2[i];
    }
  }

  // As processBlock, with every coefficient advanced by `step` before each sample (a linear
  // coefficient ramp). `coefficients` holds the ramp's position and is updated.
  template <int S>
  static void processRamp(double* x, int count, Biquad* coefficients, const Biquad* step, DirectFormII* state) {
    Biquad c[S], d[S];
    double s1[S], s2[S];
    for (int i = 0; i < S; ++i) {
      c[i] = coefficients[i];
      d[i] = step[i];
      s1[i] = state[i].w1;
      s2[i] = state[i].w2;
    }
    for (int n = 0; n < count; ++n) {
      double v = x[n];
#pragma GCC unroll 16
      for (int i = 0; i < S; ++i) {
        c[i].b0 += d[i].b0;
        c[i].b1 += d[i].b1;
        c[i].b2 += d[i].b2;
        c[i].a1 += d[i].a1;
        c[i].a2 += d[i].a2;
        const double w = v - c[i].a1 * s1[i] - c[i].a2 * s2[i];
        v = c[i].b0 * w + c[i].b1 * s1[i] + c[i].b2 * s2[i];
        s2[i] = s1[i];
        s1[i] = w;
      }
      x[n] = v;
    }
    for (int i = 0; i < S; ++i) {
      coefficients[i] = c[i];
      state[i].w1 = s1[i];
      state[i].w2 = s2[i];
    }
  }

  // processBlock and processRamp for two channels at once, each with its own coefficients,
  // steps and state: lane 0 of every SSE2 register carries the first channel, lane 1 the second.
  // Each lane performs the scalar kernel's operations in the same order (IEEE arithmetic is the
  // same in both lanes of a packed operation as in a scalar one, and nothing is fused), so each
  // channel's output, state and ramp position are bit for bit those of the scalar kernel.
  template <int S>
  static void processBlockPair(double* x0, double* x1, int count, const Biquad* coefficients0,
                               const Biquad* coefficients1, DirectFormII* state0, DirectFormII* state1) {
    PairCoefficients c[S];
    __m128d s1[S], s2[S];
    for (int i = 0; i < S; ++i) {
      c[i] = PairCoefficients::of(coefficients0[i], coefficients1[i]);
      s1[i] = _mm_set_pd(state1[i].w1, state0[i].w1);
      s2[i] = _mm_set_pd(state1[i].w2, state0[i].w2);
    }
    for (int n = 0; n < count; ++n) {
      __m128d v = _mm_loadh_pd(_mm_load_sd(x0 + n), x1 + n);
#pragma GCC unroll 16
      for (int i = 0; i < S; ++i) {
        const __m128d w = _mm_sub_pd(_mm_sub_pd(v, _mm_mul_pd(c[i].a1, s1[i])), _mm_mul_pd(c[i].a2, s2[i]));
        v = _mm_add_pd(_mm_add_pd(_mm_mul_pd(c[i].b0, w), _mm_mul_pd(c[i].b1, s1[i])), _mm_mul_pd(c[i].b2, s2[i]));
        s2[i] = s1[i];
        s1[i] = w;
      }
      _mm_store_sd(x0 + n, v);
      _mm_storeh_pd(x1 + n, v);
    }
    for (int i = 0; i < S; ++i) {
      split(s1[i], state0[i].w1, state1[i].w1);
      split(s2[i], state0[i].w2, state1[i].w2);
    }
  }

  // The ramp keeps each coefficient in a register of its own and reads the steps from memory
  // as it goes: five coefficients, five steps and two states per section would not all fit the
  // sixteen SSE registers, and spilling the coefficients (stored back at every sample) costs
  // more than reloading the steps. Each coefficient still advances by its own step once per
  // sample, so the values are those of processRamp.
  template <int S>
  static void processRampPair(double* x0, double* x1, int count, Biquad* coefficients0, Biquad* coefficients1,
                              const Biquad* step0, const Biquad* step1, DirectFormII* state0, DirectFormII* state1) {
    __m128d b0[S], b1[S], b2[S], a1[S], a2[S], s1[S], s2[S];
    alignas(16) double steps[S][5][2];
    for (int i = 0; i < S; ++i) {
      const PairCoefficients c = PairCoefficients::of(coefficients0[i], coefficients1[i]);
      b0[i] = c.b0;
      b1[i] = c.b1;
      b2[i] = c.b2;
      a1[i] = c.a1;
      a2[i] = c.a2;
      const PairCoefficients d = PairCoefficients::of(step0[i], step1[i]);
      _mm_store_pd(steps[i][0], d.b0);
      _mm_store_pd(steps[i][1], d.b1);
      _mm_store_pd(steps[i][2], d.b2);
      _mm_store_pd(steps[i][3], d.a1);
      _mm_store_pd(steps[i][4], d.a2);
      s1[i] = _mm_set_pd(state1[i].w1, state0[i].w1);
      s2[i] = _mm_set_pd(state1[i].w2, state0[i].w2);
    }
    for (int n = 0; n < count; ++n) {
      __m128d v = _mm_loadh_pd(_mm_load_sd(x0 + n), x1 + n);
#pragma GCC unroll 16
      for (int i = 0; i < S; ++i) {
        a1[i] = _mm_add_pd(a1[i], _mm_load_pd(steps[i][3]));
        a2[i] = _mm_add_pd(a2[i], _mm_load_pd(steps[i][4]));
        const __m128d w = _mm_sub_pd(_mm_sub_pd(v, _mm_mul_pd(a1[i], s1[i])), _mm_mul_pd(a2[i], s2[i]));
        b0[i] = _mm_add_pd(b0[i], _mm_load_pd(steps[i][0]));
        b1[i] = _mm_add_pd(b1[i], _mm_load_pd(steps[i][1]));
        b2[i] = _mm_add_pd(b2[i], _mm_load_pd(steps[i][2]));
        v = _mm_add_pd(_mm_add_pd(_mm_mul_pd(b0[i], w), _mm_mul_pd(b1[i], s1[i])), _mm_mul_pd(b2[i], s2[i]));
        s2[i] = s1[i];
        s1[i] = w;
      }
      _mm_store_sd(x0 + n, v);
      _mm_storeh_pd(x1 + n, v);
    }
    for (int i = 0; i < S; ++i) {
      split(b0[i], coefficients0[i].b0, coefficients1[i].b0);
      split(b1[i], coefficients0[i].b1, coefficients1[i].b1);
      split(b2[i], coefficients0[i].b2, coefficients1[i].b2);
      split(a1[i], coefficients0[i].a1, coefficients1[i].a1);
      split(a2[i], coefficients0[i].a2, coefficients1[i].a2);
      split(s1[i], state0[i].w1, state1[i].w1);
      split(s2[i], state0[i].w2, state1[i].w2);
    }
  }

  // A decaying recursion ends in subnormal numbers, which are very slow on x86; below this level
  // the state is inaudible (about -600 dB), so it is cleared.
  void flushTiny() {
    constexpr double kTiny = 1e-30;
    if (std::fabs(w1) < kTiny) w1 = 0.0;
    if (std::fabs(w2) < kTiny) w2 = 0.0;
  }

 private:
  // One section's coefficients for two channels, lane 0 the first channel's.
  struct PairCoefficients {
    __m128d b0, b1, b2, a1, a2;

    static PairCoefficients of(const Biquad& first, const Biquad& second) {
      return {_mm_set_pd(second.b0, first.b0), _mm_set_pd(second.b1, first.b1), _mm_set_pd(second.b2, first.b2),
              _mm_set_pd(second.a1, first.a1), _mm_set_pd(second.a2, first.a2)};
    }
  };

  static void split(__m128d v, double& first, double& second) {
    _mm_store_sd(&first, v);
    _mm_storeh_pd(&second, v);
  }
};

}  // namespace Dsp
