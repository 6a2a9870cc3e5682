#pragma once
// How a design's coefficients follow a parameter glide (parameter_glide.h) without a redesign at
// every sample.
//
// Exactly, the filter would be redesigned at every sample, which costs far more than the
// filtering itself. Instead the design is computed at the ends of segments of up to
// redesignInterval samples (at the exact parameter position of that sample) and the section
// coefficients are ramped linearly in between. Each segment is checked against an exact design
// at its midpoint and halved until the ramp stays within kRampTolerance of it; the parameters
// move linearly and the coefficients are smooth functions of them, so the ramp's error is
// largest near the middle. This keeps the output within about -110 dB of a per-sample redesign
// on program material, at a fraction of the cost. A segment in which the design changes
// structure (the rounded order, a band of zero width) is redesigned at every sample instead.
// An interval of 1 is the per-sample redesign.
//
// A segment of n samples runs its first n - 1 samples on the ramp (the coefficients advanced by
// steps() before each sample) and its last sample on segmentEnd(), the exact design there. The
// coefficients in use belong to the caller, which passes them in. Plain values, one thread (the
// processing thread).

#include <algorithm>
#include <cmath>

#include "platform/filterkit/cascade.h"
#include "platform/filterkit/parameter_glide.h"

namespace Dsp {

// Longest interval between exact redesigns during a glide, in samples.
constexpr int kDefaultRedesignInterval = 128;
// Largest coefficient error the linear ramp between two exact redesigns may make.
constexpr double kRampTolerance = 1e-7;

template <class DesignClass>
class CoefficientRamp {
 public:
  static constexpr int MaxStages = DesignClass::MaxStages;
  using CascadeType = Cascade<MaxStages>;
  using Glide = ParameterGlide<DesignClass>;

  // A new glide begins: its first segment may be as long as the interval allows.
  void restart() {
    mSegmentLeft = 0;
    mSegmentLength = mRedesignInterval;
  }
  // The glide was left (steady parameters): no segment under way.
  void stop() { mSegmentLeft = 0; }

  // Whether the next sample of the glide needs a new segment (beginSegment).
  bool segmentDue() const { return mSegmentLeft == 0; }
  // Samples left in the current segment, its last one included.
  int segmentLeft() const { return mSegmentLeft; }
  // The exact design at the current segment's end.
  const CascadeType& segmentEnd() const { return mSegmentEnd; }
  // Per-sample coefficient steps of the current segment's ramp, one per section of `current`.
  const Biquad* steps() const { return mStep; }
  // `samples` samples of the current segment were processed.
  void advance(int samples) { mSegmentLeft -= samples; }

  // Designs the end of the next segment of `glide` and the per-sample coefficient step from
  // `current` (the coefficients in use) toward it. The segment is as long as the linear ramp
  // stays within kRampTolerance of the exact design at its midpoint (halved until it does), at
  // most redesignInterval samples; after a segment that needed no halving the next one may be
  // twice as long.
  void beginSegment(const Glide& glide, const CascadeType& current) {
    const int position = glide.position();
    int length = std::min(std::min(mSegmentLength, mRedesignInterval), glide.remaining());
    DesignClass::design(glide.at(position + length), mSegmentEnd);
    bool halved = false;
    while (length > 1) {
      if (mSegmentEnd.layout != current.layout) {
        // The structure changes somewhere in this segment: go sample by sample.
        length = 1;
        DesignClass::design(glide.at(position + 1), mSegmentEnd);
        halved = true;
        break;
      }
      const int half = length / 2;
      DesignClass::design(glide.at(position + half), mSegmentMid);
      if (rampError(current, static_cast<double>(half) / length) <= kRampTolerance) break;
      length = half;
      mSegmentEnd = mSegmentMid;
      halved = true;
    }
    mSegmentLength = halved ? length : std::min(2 * length, mRedesignInterval);
    mSegmentLeft = length;
    if (mSegmentEnd.layout != current.layout) return;  // switches at the segment's end
    const double inv = 1.0 / length;
    for (int i = 0; i < current.numStages; ++i) {
      const Biquad& a = current.stages[i];
      const Biquad& b = mSegmentEnd.stages[i];
      mStep[i] = Biquad{(b.b0 - a.b0) * inv, (b.b1 - a.b1) * inv, (b.b2 - a.b2) * inv, (b.a1 - a.a1) * inv,
                        (b.a2 - a.a2) * inv};
    }
  }

  // Whether beginSegment() plans the same segments for both, given the same glide and the same
  // coefficients in use.
  bool samePlan(const CoefficientRamp& other) const {
    return mSegmentLength == other.mSegmentLength && mRedesignInterval == other.mRedesignInterval;
  }

  // What beginSegment() computed for `source`, whose plan, glide and coefficients are the same.
  void takeSegment(const CoefficientRamp& source) {
    mSegmentEnd = source.mSegmentEnd;
    mSegmentMid = source.mSegmentMid;
    mSegmentLength = source.mSegmentLength;
    mSegmentLeft = source.mSegmentLeft;
    std::copy(source.mStep, source.mStep + MaxStages, mStep);
  }

  // Exact redesign every `samples` samples during a glide (1 = at every sample).
  void setRedesignInterval(int samples) { mRedesignInterval = std::max(samples, 1); }
  int redesignInterval() const { return mRedesignInterval; }

 private:
  // Largest distance between the exact design at fraction t of the segment (mSegmentMid) and
  // the linear ramp from `current` to mSegmentEnd.
  double rampError(const CascadeType& current, double t) const {
    double worst = 0.0;
    for (int i = 0; i < current.numStages; ++i) {
      const Biquad& a = current.stages[i];
      const Biquad& b = mSegmentEnd.stages[i];
      const Biquad& m = mSegmentMid.stages[i];
      worst = std::max({worst, std::fabs(a.b0 + (b.b0 - a.b0) * t - m.b0), std::fabs(a.b1 + (b.b1 - a.b1) * t - m.b1),
                        std::fabs(a.b2 + (b.b2 - a.b2) * t - m.b2), std::fabs(a.a1 + (b.a1 - a.a1) * t - m.a1),
                        std::fabs(a.a2 + (b.a2 - a.a2) * t - m.a2)});
    }
    return worst;
  }

  CascadeType mSegmentEnd;
  CascadeType mSegmentMid;
  int mSegmentLeft = 0;
  int mSegmentLength = kDefaultRedesignInterval;  // the next segment's longest length
  int mRedesignInterval = kDefaultRedesignInterval;
  Biquad mStep[MaxStages];
};

}  // namespace Dsp
