#pragma once
// Second-order designs from Robert Bristow-Johnson's "Cookbook formulae for audio EQ biquad
// filter coefficients" (the RBJ Audio EQ Cookbook). The sine and cosine of the design frequency
// are computed exactly.
//
// Out-of-range values stay finite: the frequency is kept inside (0, Nyquist), "Resonance" and
// "Slope" at 1e-6 or more, the octave bandwidth between 1e-6 and 50 octaves, and the shelf's
// square-root argument at 0 or more (a slope beyond the cookbook's limit for the gain).

#include "platform/filterkit/cascade.h"
#include "platform/filterkit/params.h"

namespace Dsp {
namespace RBJ {

namespace detail {
Biquad lowPass(double sampleRate, double cutoffHz, double q);
Biquad highPass(double sampleRate, double cutoffHz, double q);
Biquad allPass(double sampleRate, double frequencyHz, double q);
Biquad bandPass2(double sampleRate, double centerHz, double bandwidthOctaves);
Biquad bandStop(double sampleRate, double centerHz, double bandwidthOctaves);
Biquad lowShelf(double sampleRate, double cutoffHz, double gainDb, double slope);
Biquad highShelf(double sampleRate, double cutoffHz, double gainDb, double slope);
Biquad bandShelf(double sampleRate, double centerHz, double gainDb, double bandwidthOctaves);
}  // namespace detail

namespace Design {

constexpr ParamInfo kSampleRateParam{idSampleRate, "Sample Rate", "Fs", 44100.0};
constexpr ParamInfo kCutoffParam{idFrequency, "Cutoff Frequency", "Fc", 2000.0};
constexpr ParamInfo kCenterParam{idFrequency, "Center Frequency", "Fc", 2000.0};
constexpr ParamInfo kResonanceParam{idQ, "Resonance", "Q", 1.0};
constexpr ParamInfo kBandwidthParam{idBandwidth, "Bandwidth (Octaves)", "BW", 1.0};
constexpr ParamInfo kGainParam{idGain, "Gain", "Gain", -6.0};
constexpr ParamInfo kSlopeParam{idSlope, "Slope", "Slope", 1.0};

// One section; the layout never changes.
#define TC_RBJ_DESIGN(Name, KindValue, Call, ...)                        \
  struct Name {                                                          \
    static constexpr Kind kind = KindValue;                              \
    static constexpr int MaxStages = 1;                                  \
    static constexpr ParamInfo params[] = {__VA_ARGS__};                 \
    static constexpr int NumParams = sizeof(params) / sizeof(params[0]); \
    static void design(const Params& p, Cascade<MaxStages>& c) {         \
      c.stages[0] = detail::Call;                                        \
      c.numStages = 1;                                                   \
      c.layout = 0;                                                      \
    }                                                                    \
  };

TC_RBJ_DESIGN(LowPass, kindLowPass, lowPass(p[0], p[1], p[2]), kSampleRateParam, kCutoffParam, kResonanceParam)
TC_RBJ_DESIGN(HighPass, kindHighPass, highPass(p[0], p[1], p[2]), kSampleRateParam, kCutoffParam, kResonanceParam)
TC_RBJ_DESIGN(AllPass, kindOther, allPass(p[0], p[1], p[2]), kSampleRateParam, kCutoffParam, kResonanceParam)
TC_RBJ_DESIGN(BandPass2, kindBandPass, bandPass2(p[0], p[1], p[2]), kSampleRateParam, kCenterParam, kBandwidthParam)
TC_RBJ_DESIGN(BandStop, kindBandStop, bandStop(p[0], p[1], p[2]), kSampleRateParam, kCenterParam, kBandwidthParam)
TC_RBJ_DESIGN(LowShelf, kindLowShelf, lowShelf(p[0], p[1], p[2], p[3]), kSampleRateParam, kCutoffParam, kGainParam,
              kSlopeParam)
TC_RBJ_DESIGN(HighShelf, kindHighShelf, highShelf(p[0], p[1], p[2], p[3]), kSampleRateParam, kCutoffParam, kGainParam,
              kSlopeParam)
TC_RBJ_DESIGN(BandShelf, kindBandShelf, bandShelf(p[0], p[1], p[2], p[3]), kSampleRateParam, kCenterParam, kGainParam,
              kBandwidthParam)

#undef TC_RBJ_DESIGN

}  // namespace Design
}  // namespace RBJ
}  // namespace Dsp
