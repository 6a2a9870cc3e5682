#include "platform/filterkit/butterworth.h"

#include <cmath>
#include <complex>

#include "platform/filterkit/design_common.h"

namespace Dsp {
namespace Butterworth {
namespace detail {
namespace {

constexpr int kMaxTableOrder = 16;

// Poles of the normalised analog Butterworth low-pass of order N lie on the unit circle at
// angles pi/2 + (2k + 1) pi / (2N), k = 0..N-1 (left half plane). The upper-half poles come in
// conjugate pairs; odd orders add the real pole at -1. The table holds the upper-half poles of
// each order, cos and sin of the angle, so that a redesign needs no trigonometry for them.
struct PoleTable {
  double re[kMaxTableOrder + 1][kMaxTableOrder / 2];
  double im[kMaxTableOrder + 1][kMaxTableOrder / 2];

  PoleTable() {
    for (int n = 1; n <= kMaxTableOrder; ++n) {
      for (int k = 0; k < n / 2; ++k) {
        const double angle = M_PI / 2.0 + (2.0 * k + 1.0) * M_PI / (2.0 * n);
        re[n][k] = std::cos(angle);
        im[n][k] = std::sin(angle);
      }
    }
  }
};

const PoleTable& poles() {
  static const PoleTable table;
  return table;
}

using Complex = std::complex<double>;

// Prewarped analog frequency of a digital frequency (Hz), for the bilinear transform.
double prewarp(double hz, double sampleRate) { return std::tan(M_PI * normalizedFrequency(hz, sampleRate)); }

// Shelf radii: the low-shelf prototype has its zeros on a circle of radius G^(1/2N) and its
// poles on one of radius G^(-1/2N), at the Butterworth angles. Then |H(0)| = G, |H(inf)| = 1 and
// |H(j)|^2 = (1 + rz^2N) / (1 + rp^2N) = G: half the gain in dB at the cutoff.
void shelfRadii(int order, double gainDb, double& zeroRadius, double& poleRadius) {
  // G^(1/2N) = exp(ln(10) * gainDb / 20 / (2N))
  zeroRadius = std::exp(gainDb * (M_LN10 / 40.0) / order);
  poleRadius = 1.0 / zeroRadius;
}

// Band edges (prewarped) of a band of centre +- width/2 Hz. Returns false for a zero-width band.
bool bandEdges(double sampleRate, double centerHz, double widthHz, double& w0Squared, double& bandwidth) {
  // Below this prewarped width the poles would be indistinguishable from the unit circle.
  constexpr double kMinPrewarpedWidth = 1e-9;
  if (!(widthHz > 0.0)) return false;
  const double lower = prewarp(centerHz - 0.5 * widthHz, sampleRate);
  const double upper = prewarp(centerHz + 0.5 * widthHz, sampleRate);
  bandwidth = upper - lower;
  w0Squared = lower * upper;
  return bandwidth >= kMinPrewarpedWidth;
}

// Roots of s^2 - a s + W0^2 for a = p * B (p a pole or zero of the low-pass prototype): the
// low-pass to band-pass substitution S = (s^2 + W0^2) / (B s) turns S - p into
// (s^2 - p B s + W0^2) / (B s). For p in the upper left quadrant the discriminant never
// crosses the negative real axis, so the principal square root keeps each root on a continuous
// path as the parameters move (which keeps the sections paired when they are interpolated).
void bandRoots(Complex p, double bandwidth, double w0Squared, Complex& first, Complex& second) {
  const Complex half = 0.5 * bandwidth * p;
  const Complex root = std::sqrt(half * half - w0Squared);
  first = half + root;
  second = half - root;
}

// Quadratic factor s^2 - 2 Re(q) s + |q|^2 of the conjugate pair q, q*.
void pairFactor(Complex q, double& d1, double& d0) {
  d1 = -2.0 * q.real();
  d0 = std::norm(q);
}

}  // namespace

int roundOrder(double order, int maxOrder) {
  if (!(order >= 1.0)) return 1;
  if (order >= maxOrder) return maxOrder;
  return static_cast<int>(std::floor(order + 0.5));
}

void designLowPass(int order, double sampleRate, double cutoffHz, Biquad* out, int& numStages) {
  const PoleTable& t = poles();
  const double w = prewarp(cutoffHz, sampleRate);
  int n = 0;
  for (int k = 0; k < order / 2; ++k) {
    // W^2 / (s^2 - 2 cos(angle) W s + W^2): unity gain at DC.
    out[n++] = bilinear({0.0, 0.0, w * w, 1.0, -2.0 * t.re[order][k] * w, w * w});
  }
  if (order & 1) out[n++] = bilinear({0.0, 0.0, w, 0.0, 1.0, w});
  numStages = n;
}

void designHighPass(int order, double sampleRate, double cutoffHz, Biquad* out, int& numStages) {
  const PoleTable& t = poles();
  const double w = prewarp(cutoffHz, sampleRate);
  int n = 0;
  for (int k = 0; k < order / 2; ++k) {
    // Low-pass with s -> W/s: s^2 / (s^2 - 2 cos(angle) W s + W^2), unity gain at Nyquist.
    out[n++] = bilinear({1.0, 0.0, 0.0, 1.0, -2.0 * t.re[order][k] * w, w * w});
  }
  if (order & 1) out[n++] = bilinear({0.0, 1.0, 0.0, 0.0, 1.0, w});
  numStages = n;
}

bool designBandPass(int order, double sampleRate, double centerHz, double widthHz, Biquad* out, int& numStages) {
  double w0Squared = 0.0, b = 0.0;
  if (!bandEdges(sampleRate, centerHz, widthHz, w0Squared, b)) {
    // Zero width: nothing passes. A section with all coefficients 0 outputs exact zeros and
    // keeps no resonating state.
    out[0] = Biquad{0.0, 0.0, 0.0, 0.0, 0.0};
    numStages = 1;
    return true;
  }
  const PoleTable& t = poles();
  int n = 0;
  for (int k = 0; k < order / 2; ++k) {
    // Each prototype factor 1/(S - p) becomes B s / ((s - q1)(s - q2)); with the conjugate
    // factor this gives two real sections B s / (s^2 - 2 Re(q) s + |q|^2). The prototype's gain
    // is 1 (|p| = 1), so the band-pass has unity gain at its (prewarped geometric) centre.
    Complex q1, q2;
    bandRoots({t.re[order][k], t.im[order][k]}, b, w0Squared, q1, q2);
    double d1, d0;
    pairFactor(q1, d1, d0);
    out[n++] = bilinear({0.0, b, 0.0, 1.0, d1, d0});
    pairFactor(q2, d1, d0);
    out[n++] = bilinear({0.0, b, 0.0, 1.0, d1, d0});
  }
  // Real prototype pole -1: B s / (s^2 + B s + W0^2).
  if (order & 1) out[n++] = bilinear({0.0, b, 0.0, 1.0, b, w0Squared});
  numStages = n;
  return false;
}

void designLowShelf(int order, double sampleRate, double cutoffHz, double gainDb, Biquad* out, int& numStages) {
  const PoleTable& t = poles();
  const double w = prewarp(cutoffHz, sampleRate);
  double rz, rp;
  shelfRadii(order, gainDb, rz, rp);
  const double zw = rz * w, pw = rp * w;
  int n = 0;
  for (int k = 0; k < order / 2; ++k) {
    const double c = t.re[order][k];
    out[n++] = bilinear({1.0, -2.0 * c * zw, zw * zw, 1.0, -2.0 * c * pw, pw * pw});
  }
  if (order & 1) out[n++] = bilinear({0.0, 1.0, zw, 0.0, 1.0, pw});
  numStages = n;
}

void designHighShelf(int order, double sampleRate, double cutoffHz, double gainDb, Biquad* out, int& numStages) {
  // The low-shelf prototype with S -> 1/S: each factor (S - z)/(S - p) becomes
  // (z/p) (S - 1/z)/(S - 1/p), and 1/rz = rp, so zeros and poles trade radii and each section
  // carries the gain (rz/rp) per prototype root: 0 dB at DC, G at Nyquist.
  const PoleTable& t = poles();
  const double w = prewarp(cutoffHz, sampleRate);
  double rz, rp;
  shelfRadii(order, gainDb, rz, rp);
  const double zw = rz * w, pw = rp * w;
  const double g1 = rz / rp, g2 = g1 * g1;
  int n = 0;
  for (int k = 0; k < order / 2; ++k) {
    const double c = t.re[order][k];
    out[n++] = bilinear({g2, -2.0 * c * pw * g2, pw * pw * g2, 1.0, -2.0 * c * zw, zw * zw});
  }
  if (order & 1) out[n++] = bilinear({0.0, g1, g1 * pw, 0.0, 1.0, zw});
  numStages = n;
}

bool designBandShelf(int order, double sampleRate, double centerHz, double widthHz, double gainDb, Biquad* out,
                     int& numStages) {
  double w0Squared = 0.0, b = 0.0;
  if (!bandEdges(sampleRate, centerHz, widthHz, w0Squared, b)) {
    // Zero width: the shelf covers no band, the signal passes unchanged.
    numStages = 0;
    return true;
  }
  // The low-shelf prototype with S = (s^2 + W0^2)/(B s): each factor (S - z)/(S - p) becomes
  // (s^2 - z B s + W0^2)/(s^2 - p B s + W0^2). G at the centre, half the gain in dB at both
  // band edges, 0 dB at DC and Nyquist.
  const PoleTable& t = poles();
  double rz, rp;
  shelfRadii(order, gainDb, rz, rp);
  int n = 0;
  for (int k = 0; k < order / 2; ++k) {
    const Complex unit{t.re[order][k], t.im[order][k]};
    Complex z1, z2, p1, p2;
    bandRoots(rz * unit, b, w0Squared, z1, z2);
    bandRoots(rp * unit, b, w0Squared, p1, p2);
    double n1, n0, d1, d0;
    pairFactor(z1, n1, n0);
    pairFactor(p1, d1, d0);
    out[n++] = bilinear({1.0, n1, n0, 1.0, d1, d0});
    pairFactor(z2, n1, n0);
    pairFactor(p2, d1, d0);
    out[n++] = bilinear({1.0, n1, n0, 1.0, d1, d0});
  }
  if (order & 1) out[n++] = bilinear({1.0, rz * b, w0Squared, 1.0, rp * b, w0Squared});
  numStages = n;
  return false;
}

}  // namespace detail
}  // namespace Butterworth
}  // namespace Dsp
