#pragma once
// Natural logarithm and exponential of several doubles at once, for the per-frame level and gain
// of compBand (one logarithm and one exponential per frame). The C library's scalar functions
// cost several times more: a call per value, and branches that keep the processor from
// overlapping one value's work with the next one's.
//
// The functions take a GCC vector of two doubles (Doubles2: one SSE2 register, the x86-64
// baseline) or of four (Doubles4: one AVX register, for code compiled for AVX2). Only the basic
// IEEE operations are used, in a fixed order and never fused, so every lane's result is the same
// bit for bit on every machine and for both widths. Nothing here may be built with -ffast-math
// or with floating-point contraction (platform/filterkit/CMakeLists.txt turns it off for the
// filter kit and everything built on it).
//
// Both functions are accurate to about one unit in the last place: the tests compare them with
// the C library's log and exp (relative difference below 1e-15).

#include <cstdint>

// Every function is forced inline: it is then compiled as part of its caller, with the caller's
// instruction set (a function compiled for AVX2 gets AVX code), and no vector crosses a call
// (whose convention for an AVX vector would differ between instruction sets). Vectors are taken
// by reference, which keeps GCC from noting that convention at every use.
#define TC_VMATH_INLINE inline __attribute__((always_inline))

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"  // the note on passing AVX vectors: none is passed

namespace tc::vmath {

using Doubles2 = double __attribute__((vector_size(16)));
using Doubles4 = double __attribute__((vector_size(32)));

// The unsigned integer vector of a double vector's width (its bits), and the signed one that a
// comparison gives (all ones or zero in each lane).
template <class V>
struct LanesOf;
template <>
struct LanesOf<Doubles2> {
  static constexpr int count = 2;
  using Bits = std::uint64_t __attribute__((vector_size(16)));
  using Mask = std::int64_t __attribute__((vector_size(16)));
};
template <>
struct LanesOf<Doubles4> {
  static constexpr int count = 4;
  using Bits = std::uint64_t __attribute__((vector_size(32)));
  using Mask = std::int64_t __attribute__((vector_size(32)));
};

// ln 2 in two parts (Cody and Waite's additive range reduction: W. J. Cody, W. Waite, "Software
// Manual for the Elementary Functions", 1980, ch. 6): kLn2Hi is ln 2 rounded down to 32
// significant bits, so k * kLn2Hi is exact for |k| < 2^21, and kLn2Hi + kLn2Lo equals ln 2 to
// about 2^-86.
inline constexpr double kLn2Hi = 0x1.62e42fee00000p-1;
inline constexpr double kLn2Lo = 0x1.a39ef35793c76p-33;
inline constexpr double kInvLn2 = 0x1.71547652b82fep+0;  // 1 / ln 2, rounded
inline constexpr double kSqrt2 = 0x1.6a09e667f3bcdp+0;   // sqrt(2), rounded
// Adding 1.5 * 2^52 to a double of magnitude below 2^51 rounds it to an integer (in the current
// rounding mode, to nearest by default) held in the low bits of the sum's mantissa.
inline constexpr double kRoundingShift = 0x1.8p52;

template <class V>
TC_VMATH_INLINE V splat(double v) {
  return V{} + v;
}
template <class V>
TC_VMATH_INLINE V load(const double* p) {
  V v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
template <class V>
TC_VMATH_INLINE void store(double* p, const V& v) {
  __builtin_memcpy(p, &v, sizeof v);
}
// The smaller of a and b; b when they are unordered (a NaN).
template <class V>
TC_VMATH_INLINE V min(const V& a, const V& b) {
  return a < b ? a : b;
}
// The larger of a and b; b when they are unordered (a NaN).
template <class V>
TC_VMATH_INLINE V max(const V& a, const V& b) {
  return a > b ? a : b;
}
template <class V>
TC_VMATH_INLINE V abs(const V& a) {
  using Bits = typename LanesOf<V>::Bits;
  return (V)((Bits)a & 0x7FFFFFFFFFFFFFFF);
}

// exp(x) in each lane.
//
// Domain: x >= -707 (a normal result); smaller x is taken as -707. x above ln(DBL_MAX) =
// 709.78 gives +infinity, NaN gives NaN.
//
// Method: x = k ln 2 + r with k the integer nearest to x / ln 2, so |r| <= ln 2 / 2 (r from the
// two-part ln 2 above: x - k kLn2Hi is exact, the second step rounds once). exp(r) is its Taylor
// series to r^13 / 13!; the first term left out, r^14 / 14!, is below 5e-18 relative for
// |r| <= 0.3466. The polynomial is evaluated by Estrin's scheme (pairs of terms, then pairs of
// pairs with r^2, r^4, r^8), whose chain of dependent operations is a third as long as Horner's
// rule's, so that several lanes' work overlaps. The result is exp(r) * 2 * 2^(k-1), both factors
// exact (2^(k-1) is built in the exponent bits, which keeps k = 1024 representable). Error:
// within one unit in the last place.
template <class V>
TC_VMATH_INLINE V exp(const V& x) {
  using Bits = typename LanesOf<V>::Bits;
  const V clamped = min(max(x, splat<V>(-707.0)), splat<V>(709.8));
  const V shifted = clamped * kInvLn2 + kRoundingShift;
  const V kd = shifted - kRoundingShift;  // |k| <= 1024
  const Bits k = (Bits)shifted - (Bits)splat<V>(kRoundingShift);
  const V r = (clamped - kd * kLn2Hi) - kd * kLn2Lo;

  // sum of r^n / n! for n = 0 to 13; each 1/n! is the rounded quotient of exact integers.
  const V r2 = r * r;
  const V r4 = r2 * r2;
  const V r8 = r4 * r4;
  const V p01 = 1.0 + r;
  const V p23 = 1.0 / 2.0 + r * (1.0 / 6.0);
  const V p45 = 1.0 / 24.0 + r * (1.0 / 120.0);
  const V p67 = 1.0 / 720.0 + r * (1.0 / 5040.0);
  const V p89 = 1.0 / 40320.0 + r * (1.0 / 362880.0);
  const V p1011 = 1.0 / 3628800.0 + r * (1.0 / 39916800.0);
  const V p1213 = 1.0 / 479001600.0 + r * (1.0 / 6227020800.0);
  const V p03 = p01 + r2 * p23;
  const V p47 = p45 + r2 * p67;
  const V p811 = p89 + r2 * p1011;
  const V p07 = p03 + r4 * p47;
  const V p813 = p811 + r4 * p1213;
  const V p = p07 + r8 * p813;

  // 2^(k-1): biased exponent k - 1 + 1023, between 2 and 2046 for the clamped range.
  const V scale = (V)((k + 1022) << 52);
  V result = (p + p) * scale;
  result = x > 709.782712893383973096 ? splat<V>(__builtin_inf()) : result;
  return x != x ? x : result;
}

// ln(x) in each lane.
//
// Domain: positive, normal, finite x (callers floor their values; other inputs give
// meaningless results).
//
// Method: x = 2^e m with m in [sqrt(1/2), sqrt(2)], from the exponent and mantissa bits; then
// ln x = e ln 2 + ln m. With f = m - 1 (exact) and s = f / (2 + f), ln m = 2 atanh(s) =
// f - h + s (h + R), where h = f^2 / 2 and R = sum over n >= 1 of 2 s^(2n) / (2n + 1). This is
// the arrangement described in the notes of Sun's fdlibm logarithm (e_log.c): the leading term f
// is exact, so the rounding errors fall on the small correction terms. |s| <= 0.1716, so R is
// summed to s^20 (ten terms; the first term left out changes ln m by less than 1e-18 relative),
// by Estrin's scheme in z = s^2. e ln 2 is added in the two parts above, the exact e kLn2Hi
// last. Error: within one unit in the last place.
template <class V>
TC_VMATH_INLINE V log(const V& x) {
  using Bits = typename LanesOf<V>::Bits;
  const Bits bits = (Bits)x;
  // Mantissa with the exponent of 1: m in [1, 2).
  V m = (V)((bits & 0x000FFFFFFFFFFFFF) | 0x3FF0000000000000);
  // Biased exponent as a double: its bits placed under 2^52, then 2^52 and the bias taken away.
  V e = (V)((bits >> 52) | 0x4330000000000000) - (4503599627370496.0 + 1023.0);
  // m above sqrt(2): halve it (exact) and count one more power of two.
  const auto high = m > kSqrt2;
  m = high ? m * 0.5 : m;
  e = e + (V)((Bits)splat<V>(1.0) & (Bits)high);

  const V f = m - 1.0;
  const V s = f / (2.0 + f);
  const V z = s * s;
  // R / z = sum of 2 z^(n-1) / (2n + 1) for n = 1 to 10.
  const V z2 = z * z;
  const V z4 = z2 * z2;
  const V z8 = z4 * z4;
  const V q01 = 2.0 / 3.0 + z * (2.0 / 5.0);
  const V q23 = 2.0 / 7.0 + z * (2.0 / 9.0);
  const V q45 = 2.0 / 11.0 + z * (2.0 / 13.0);
  const V q67 = 2.0 / 15.0 + z * (2.0 / 17.0);
  const V q89 = 2.0 / 19.0 + z * (2.0 / 21.0);
  const V q03 = q01 + z2 * q23;
  const V q47 = q45 + z2 * q67;
  const V q07 = q03 + z4 * q47;
  const V R = (q07 + z8 * q89) * z;
  const V h = 0.5 * f * f;
  const V low = s * (h + R) + e * kLn2Lo;
  return e * kLn2Hi + (f - (h - low));
}

}  // namespace tc::vmath

#pragma GCC diagnostic pop
#undef TC_VMATH_INLINE
