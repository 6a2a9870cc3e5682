/*
 * Builds filters for table-driven tests and measures what they do. makeDesign picks one of
 * fourteen designs by index, setByIndex overwrites its leading parameters, and processMono or
 * processSilence runs samples through it. pinkNoise supplies a repeatable input, and
 * relativeErrorDb compares an output with a reference. A typical test calls makeDesign, then
 * setByIndex, then processes noise, then compares.
 */
#pragma once
// Helpers shared by the filter-kit tests.

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

#include "platform/filterkit/dsp_filters.h"

namespace tc_test {

// Each design is wrapped as a smoothed filter with one channel and Direct Form II state, which
// matches the single channel pointer that processMono passes.
template <class D>
using Smoothed = Dsp::SmoothedFilterDesign<D, 1, Dsp::DirectFormII>;

// The fourteen designs, in one list for table-driven tests.
enum DesignId {
  kBwLowPass,
  kBwHighPass,
  kBwBandPass,
  kBwLowShelf,
  kBwHighShelf,
  kBwBandShelf,
  kRbjLowPass,
  kRbjHighPass,
  kRbjAllPass,
  kRbjBandPass2,
  kRbjBandStop,
  kRbjLowShelf,
  kRbjHighShelf,
  kRbjBandShelf,
  kDesignCount
};

// transitionSamples is forwarded unchanged to each smoothed wrapper's constructor. The Butterworth
// designs are all instantiated with template argument 8, and the RBJ designs take no template
// argument.
inline std::unique_ptr<Dsp::Filter> makeDesign(int id, int transitionSamples = 0) {
  namespace B = Dsp::Butterworth::Design;
  namespace R = Dsp::RBJ::Design;
  switch (id) {
    case kBwLowPass:
      return std::make_unique<Smoothed<B::LowPass<8>>>(transitionSamples);
    case kBwHighPass:
      return std::make_unique<Smoothed<B::HighPass<8>>>(transitionSamples);
    case kBwBandPass:
      return std::make_unique<Smoothed<B::BandPass<8>>>(transitionSamples);
    case kBwLowShelf:
      return std::make_unique<Smoothed<B::LowShelf<8>>>(transitionSamples);
    case kBwHighShelf:
      return std::make_unique<Smoothed<B::HighShelf<8>>>(transitionSamples);
    case kBwBandShelf:
      return std::make_unique<Smoothed<B::BandShelf<8>>>(transitionSamples);
    case kRbjLowPass:
      return std::make_unique<Smoothed<R::LowPass>>(transitionSamples);
    case kRbjHighPass:
      return std::make_unique<Smoothed<R::HighPass>>(transitionSamples);
    case kRbjAllPass:
      return std::make_unique<Smoothed<R::AllPass>>(transitionSamples);
    case kRbjBandPass2:
      return std::make_unique<Smoothed<R::BandPass2>>(transitionSamples);
    case kRbjBandStop:
      return std::make_unique<Smoothed<R::BandStop>>(transitionSamples);
    case kRbjLowShelf:
      return std::make_unique<Smoothed<R::LowShelf>>(transitionSamples);
    case kRbjHighShelf:
      return std::make_unique<Smoothed<R::HighShelf>>(transitionSamples);
    case kRbjBandShelf:
      return std::make_unique<Smoothed<R::BandShelf>>(transitionSamples);
  }
  // Any id outside kBwLowPass..kRbjBandShelf, including kDesignCount itself, falls through to a
  // null pointer, so loops should stop before kDesignCount.
  return nullptr;
}

// Sets the parameters given by index, starting from the design's defaults.
inline void setByIndex(Dsp::Filter& f, const std::vector<double>& values) {
  // Starting from the defaults means parameters past the end of values keep their default. An
  // empty vector applies the defaults unchanged.
  Dsp::Params p = f.getDefaultParams();
  int i = 0;
  for (double v : values) p[i++] = v;
  f.setParams(p);
}

// For example, |h| = 0.1 gives -20 dB. A zero response gives minus infinity.
inline double magnitudeDb(std::complex<double> h) { return 20.0 * std::log10(std::abs(h)); }

// Pink noise (white noise through Paul Kellett's economy pinking filter), reproducible.
inline std::vector<double> pinkNoise(int frames, unsigned seed) {
  // A fixed seed makes the same noise on every run with the same standard library, so outputs can
  // be compared across filters.
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> white(-1.0, 1.0);
  double b0 = 0.0, b1 = 0.0, b2 = 0.0;
  std::vector<double> out(frames);
  for (double& x : out) {
    const double w = white(generator);
    // Three leaky integrators with different decay factors are fed the same white sample. Their
    // weighted sum plus a direct white part shapes the spectrum, and the result is scaled by 0.2.
    b0 = 0.99765 * b0 + w * 0.0990460;
    b1 = 0.96300 * b1 + w * 0.2965164;
    b2 = 0.57000 * b2 + w * 1.0526913;
    x = (b0 + b1 + b2 + w * 0.1848) * 0.2;
  }
  return out;
}

inline void processMono(Dsp::Filter& f, double* x, int frames) {
  // The single pointer forms the one-channel array that process expects.
  double* channels[1] = {x};
  f.process(frames, channels);
}

inline void processSilence(Dsp::Filter& f, int frames) {
  // Feeding zeros advances the filter's state by frames samples without adding any signal.
  std::vector<double> x(frames, 0.0);
  processMono(f, x.data(), frames);
}

// Difference of two signals relative to the first one's RMS, in dB.
inline double relativeErrorDb(const std::vector<double>& reference, const std::vector<double>& x) {
  // reference and x must be the same length, because x is indexed up to reference.size().
  double error = 0.0, power = 0.0;
  for (size_t i = 0; i < reference.size(); ++i) {
    error += (reference[i] - x[i]) * (reference[i] - x[i]);
    power += reference[i] * reference[i];
  }
  // Identical signals would give log10(0). The fixed -400 stands in for that, so results stay
  // finite.
  if (error == 0.0) return -400.0;
  // Error power over reference power. For example, a reference of all 1.0 against x of all 0.9
  // gives 0.01N / N = 0.01, which is -20 dB.
  return 10.0 * std::log10(error / power);
}

}  // namespace tc_test
