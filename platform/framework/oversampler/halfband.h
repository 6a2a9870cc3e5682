#pragma once

// Polyphase half-band interpolator and decimator by 2.
//
// The filter is H(z) = 1/2 [A0(z^2) + z^-1 A1(z^2)], every A a cascade of first-order allpass
// sections (a + z^-1) / (1 + a z^-1) that run at the lower rate (Valenzuela & Constantinides,
// 1983). Its coefficients come from halfband_coefficients.h. Both branches are computed side by
// side in one two-lane vector: for the interpolator both lanes see the same input sample and
// their outputs are the even and odd output samples; for the decimator the lanes take an even
// and an odd input sample.
//
// Each section feeds back its own previous output, so one channel is bound by the latency of
// that recursion; process() therefore takes one or two channels and runs them in the same loop,
// where their independent recursions overlap.

#include <array>
#include <cstddef>

namespace tc::fw::halfband {

// Two doubles in one SSE2 register (GCC and Clang vector extension): lane 0 is branch A0,
// lane 1 is branch A1.
typedef double Lanes __attribute__((vector_size(16)));

// States smaller than this are flushed to zero between blocks, so that silence decays to
// exact zeros instead of running on in subnormal numbers (-600 dB, far below any signal).
inline constexpr double kFlushBelow = 1e-30;

inline void flushTiny(double& value) {
  if (value > -kFlushBelow && value < kFlushBelow) value = 0.0;
}

// The allpass cascades of both branches of one channel, for a design of kCoefficients (even)
// coefficients.
template <std::size_t kCoefficients>
class AllpassPair {
  static_assert(kCoefficients % 2 == 0, "each branch takes every other coefficient");

 public:
  static constexpr std::size_t kSections = kCoefficients / 2;
  using Coefficients = std::array<Lanes, kSections>;
  // state[i] is section i's previous input, state[i + 1] its previous output (the output of
  // section i is the input of section i + 1).
  using State = std::array<Lanes, kSections + 1>;

  explicit constexpr AllpassPair(const std::array<double, kCoefficients>& ascending) {
    // Sorted coefficients alternate between the branches: a0, a2, ... in A0; a1, a3, ... in A1.
    for (std::size_t i = 0; i < kSections; ++i) {
      coefficients[i] = Lanes{ascending[2 * i], ascending[2 * i + 1]};
    }
  }

  void clear() {
    for (auto& s : state) s = Lanes{0.0, 0.0};
  }

  void flushTinyState() {
    for (auto& s : state) {
      for (int lane = 0; lane < 2; ++lane) {
        double v = s[lane];
        flushTiny(v);
        s[lane] = v;
      }
    }
  }

  // One sample through each branch: y[n] = a (x[n] - y[n-1]) + x[n-1] per section. Callers
  // work on local copies of the coefficients and state so that they stay in registers.
  static Lanes step(const Coefficients& a, State& s, Lanes x) {
    for (std::size_t i = 0; i < kSections; ++i) {
      const Lanes y = a[i] * (x - s[i + 1]) + s[i];
      s[i] = x;
      x = y;
    }
    s[kSections] = x;
    return x;
  }

  Coefficients coefficients{};
  State state{};
};

// Up-sampling by 2: n input samples become 2n output samples with unity passband gain.
// Zero-stuffing then 2H(z) leaves y[2m] = A0 x[m] and y[2m + 1] = A1 x[m].
template <std::size_t kCoefficients>
class Interpolator {
  using Pair = AllpassPair<kCoefficients>;

 public:
  explicit constexpr Interpolator(const std::array<double, kCoefficients>& ascending) : mBranches(ascending) {}

  void clear() { mBranches.clear(); }
  void flushTiny() { mBranches.flushTinyState(); }

  void process(const double* in, double* out, int n) {
    const typename Pair::Coefficients a = mBranches.coefficients;
    typename Pair::State s = mBranches.state;
    for (int m = 0; m < n; ++m) {
      const Lanes y = Pair::step(a, s, Lanes{in[m], in[m]});
      out[2 * m] = y[0];
      out[2 * m + 1] = y[1];
    }
    mBranches.state = s;
  }

  // Two channels with the same coefficients in one loop.
  static void process(Interpolator& first, const double* in0, double* out0, Interpolator& second, const double* in1,
                      double* out1, int n) {
    const typename Pair::Coefficients a = first.mBranches.coefficients;
    typename Pair::State s0 = first.mBranches.state;
    typename Pair::State s1 = second.mBranches.state;
    for (int m = 0; m < n; ++m) {
      const Lanes y0 = Pair::step(a, s0, Lanes{in0[m], in0[m]});
      const Lanes y1 = Pair::step(a, s1, Lanes{in1[m], in1[m]});
      out0[2 * m] = y0[0];
      out0[2 * m + 1] = y0[1];
      out1[2 * m] = y1[0];
      out1[2 * m + 1] = y1[1];
    }
    first.mBranches.state = s0;
    second.mBranches.state = s1;
  }

 private:
  Pair mBranches;
};

// Down-sampling by 2: 2n input samples become n output samples.
// Keeping every other sample of H(z) w gives y[m] = 1/2 [A0 w[2m] + A1 w[2m - 1]]: branch A1
// runs on the odd samples and its output is used one output sample later.
template <std::size_t kCoefficients>
class Decimator {
  using Pair = AllpassPair<kCoefficients>;

 public:
  explicit constexpr Decimator(const std::array<double, kCoefficients>& ascending) : mBranches(ascending) {}

  void clear() {
    mBranches.clear();
    mPreviousOdd = 0.0;
  }

  void flushTiny() {
    mBranches.flushTinyState();
    halfband::flushTiny(mPreviousOdd);
  }

  void process(const double* in, double* out, int n) {
    const typename Pair::Coefficients a = mBranches.coefficients;
    typename Pair::State s = mBranches.state;
    double odd = mPreviousOdd;
    for (int m = 0; m < n; ++m) {
      const Lanes y = Pair::step(a, s, Lanes{in[2 * m], in[2 * m + 1]});
      out[m] = 0.5 * (y[0] + odd);
      odd = y[1];
    }
    mBranches.state = s;
    mPreviousOdd = odd;
  }

  // Two channels with the same coefficients in one loop.
  static void process(Decimator& first, const double* in0, double* out0, Decimator& second, const double* in1,
                      double* out1, int n) {
    const typename Pair::Coefficients a = first.mBranches.coefficients;
    typename Pair::State s0 = first.mBranches.state;
    typename Pair::State s1 = second.mBranches.state;
    double odd0 = first.mPreviousOdd;
    double odd1 = second.mPreviousOdd;
    for (int m = 0; m < n; ++m) {
      const Lanes y0 = Pair::step(a, s0, Lanes{in0[2 * m], in0[2 * m + 1]});
      const Lanes y1 = Pair::step(a, s1, Lanes{in1[2 * m], in1[2 * m + 1]});
      out0[m] = 0.5 * (y0[0] + odd0);
      out1[m] = 0.5 * (y1[0] + odd1);
      odd0 = y0[1];
      odd1 = y1[1];
    }
    first.mBranches.state = s0;
    second.mBranches.state = s1;
    first.mPreviousOdd = odd0;
    second.mPreviousOdd = odd1;
  }

 private:
  Pair mBranches;
  double mPreviousOdd = 0.0;
};

}  // namespace tc::fw::halfband
