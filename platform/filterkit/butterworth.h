#pragma once
// Butterworth designs of order 1 to MaxOrder: low-pass, high-pass, band-pass, and low-, high- and
// band-shelf built from the analog Butterworth shelf prototype. Each design is an analog
// prototype mapped to digital second-order sections by the bilinear transform with prewarped
// frequencies, so cutoffs and band edges land exactly where they are asked for.
//
// Order: the "Order" parameter is a double (it glides like every other parameter); a design uses
// it rounded to the nearest integer (halves up) and clamped to 1..MaxOrder.
//
// Band designs (band-pass, band-shelf) of order N have 2N poles, as scipy.signal.butter defines a
// band-pass of order N. Their band edges are centre - bandwidth/2 and centre + bandwidth/2 (Hz).
// A band of zero width (bandwidth 0 or less, or both edges clamped together) passes nothing
// (band-pass) or leaves the signal unchanged (band-shelf).

#include "platform/filterkit/cascade.h"
#include "platform/filterkit/params.h"

namespace Dsp {
namespace Butterworth {

namespace detail {
// Each function writes its sections to `out` (room for the design's MaxStages), sets numStages
// and layout, and returns nothing. `order` is already rounded and clamped.
void designLowPass(int order, double sampleRate, double cutoffHz, Biquad* out, int& numStages);
void designHighPass(int order, double sampleRate, double cutoffHz, Biquad* out, int& numStages);
bool designBandPass(int order, double sampleRate, double centerHz, double widthHz, Biquad* out, int& numStages);
void designLowShelf(int order, double sampleRate, double cutoffHz, double gainDb, Biquad* out, int& numStages);
void designHighShelf(int order, double sampleRate, double cutoffHz, double gainDb, Biquad* out, int& numStages);
bool designBandShelf(int order, double sampleRate, double centerHz, double widthHz, double gainDb, Biquad* out,
                     int& numStages);
int roundOrder(double order, int maxOrder);
}  // namespace detail

namespace Design {

constexpr ParamInfo kSampleRateParam{idSampleRate, "Sample Rate", "Fs", 44100.0};
constexpr ParamInfo kOrderParam{idOrder, "Order", "Order", 1.0};
constexpr ParamInfo kCutoffParam{idFrequency, "Cutoff Frequency", "Fc", 2000.0};
constexpr ParamInfo kCenterParam{idFrequency, "Center Frequency", "Fc", 2000.0};
constexpr ParamInfo kBandwidthHzParam{idBandwidthHz, "Bandwidth (Hz)", "BW", 500.0};
constexpr ParamInfo kGainParam{idGain, "Gain", "Gain", -6.0};

// layout = 2 * order + (1 for a zero-width band): the structure of the cascade.

template <int MaxOrder>
struct LowPass {
  static constexpr Kind kind = kindLowPass;
  static_assert(MaxOrder >= 1 && MaxOrder <= 16, "orders 1 to 16");
  static constexpr int MaxStages = (MaxOrder + 1) / 2;
  static constexpr int NumParams = 3;
  static constexpr ParamInfo params[NumParams] = {kSampleRateParam, kOrderParam, kCutoffParam};

  static void design(const Params& p, Cascade<MaxStages>& c) {
    const int order = detail::roundOrder(p[1], MaxOrder);
    detail::designLowPass(order, p[0], p[2], c.stages, c.numStages);
    c.layout = 2 * order;
  }
};

template <int MaxOrder>
struct HighPass {
  static constexpr Kind kind = kindHighPass;
  static_assert(MaxOrder >= 1 && MaxOrder <= 16, "orders 1 to 16");
  static constexpr int MaxStages = (MaxOrder + 1) / 2;
  static constexpr int NumParams = 3;
  static constexpr ParamInfo params[NumParams] = {kSampleRateParam, kOrderParam, kCutoffParam};

  static void design(const Params& p, Cascade<MaxStages>& c) {
    const int order = detail::roundOrder(p[1], MaxOrder);
    detail::designHighPass(order, p[0], p[2], c.stages, c.numStages);
    c.layout = 2 * order;
  }
};

template <int MaxOrder>
struct BandPass {
  // Reported as a high-pass, as the hosts of this kit have always seen it.
  static constexpr Kind kind = kindHighPass;
  static_assert(MaxOrder >= 1 && MaxOrder <= 16, "orders 1 to 16");
  static constexpr int MaxStages = MaxOrder;
  static constexpr int NumParams = 4;
  static constexpr ParamInfo params[NumParams] = {kSampleRateParam, kOrderParam, kCenterParam, kBandwidthHzParam};

  static void design(const Params& p, Cascade<MaxStages>& c) {
    const int order = detail::roundOrder(p[1], MaxOrder);
    const bool zeroWidth = detail::designBandPass(order, p[0], p[2], p[3], c.stages, c.numStages);
    c.layout = 2 * order + (zeroWidth ? 1 : 0);
  }
};

template <int MaxOrder>
struct LowShelf {
  static constexpr Kind kind = kindLowShelf;
  static_assert(MaxOrder >= 1 && MaxOrder <= 16, "orders 1 to 16");
  static constexpr int MaxStages = (MaxOrder + 1) / 2;
  static constexpr int NumParams = 4;
  static constexpr ParamInfo params[NumParams] = {kSampleRateParam, kOrderParam, kCutoffParam, kGainParam};

  static void design(const Params& p, Cascade<MaxStages>& c) {
    const int order = detail::roundOrder(p[1], MaxOrder);
    detail::designLowShelf(order, p[0], p[2], p[3], c.stages, c.numStages);
    c.layout = 2 * order;
  }
};

template <int MaxOrder>
struct HighShelf {
  static constexpr Kind kind = kindHighShelf;
  static_assert(MaxOrder >= 1 && MaxOrder <= 16, "orders 1 to 16");
  static constexpr int MaxStages = (MaxOrder + 1) / 2;
  static constexpr int NumParams = 4;
  static constexpr ParamInfo params[NumParams] = {kSampleRateParam, kOrderParam, kCutoffParam, kGainParam};

  static void design(const Params& p, Cascade<MaxStages>& c) {
    const int order = detail::roundOrder(p[1], MaxOrder);
    detail::designHighShelf(order, p[0], p[2], p[3], c.stages, c.numStages);
    c.layout = 2 * order;
  }
};

template <int MaxOrder>
struct BandShelf {
  static constexpr Kind kind = kindBandShelf;
  static_assert(MaxOrder >= 1 && MaxOrder <= 16, "orders 1 to 16");
  static constexpr int MaxStages = MaxOrder;
  static constexpr int NumParams = 5;
  static constexpr ParamInfo params[NumParams] = {kSampleRateParam, kOrderParam, kCenterParam, kBandwidthHzParam,
                                                  kGainParam};

  static void design(const Params& p, Cascade<MaxStages>& c) {
    const int order = detail::roundOrder(p[1], MaxOrder);
    const bool zeroWidth = detail::designBandShelf(order, p[0], p[2], p[3], p[4], c.stages, c.numStages);
    c.layout = 2 * order + (zeroWidth ? 1 : 0);
  }
};

}  // namespace Design
}  // namespace Butterworth
}  // namespace Dsp
