#pragma once
// The processing side of a smoothed design: Channels channels filtered by one cascade of
// sections whose coefficients follow the design's parameter glide. The glide is
// parameter_glide.h, the coefficients' way along it (exact redesigns joined by linear ramps)
// coefficient_ramp.h, the kernels section_kernels.h. It follows the published target through
// DesignTarget::follow (restartAt, jumpTo, glideTo).
//
// One thread (the processing thread). Nothing is allocated: storage is fixed for the design's
// largest order.

#include <algorithm>

#include "platform/filterkit/cascade.h"
#include "platform/filterkit/coefficient_ramp.h"
#include "platform/filterkit/parameter_glide.h"
#include "platform/filterkit/params.h"
#include "platform/filterkit/section_kernels.h"

namespace Dsp {

template <class DesignClass, class StateType>
class TwoLaneProcessing;

template <class DesignClass, int Channels, class StateType>
class GlidingCascade {
 public:
  static constexpr int MaxStages = DesignClass::MaxStages;
  static constexpr int NumParams = DesignClass::NumParams;
  using CascadeType = Cascade<MaxStages>;

  // A new design: memory cleared, steady at p.
  void restartAt(const Params& p) {
    reset();
    jumpTo(p);
  }

  // Steady at p at once.
  void jumpTo(const Params& p) {
    mGlide.settleAt(p);
    mRamp.stop();
    CascadeType c;
    DesignClass::design(p, c);
    setCoefficients(c);
  }

  // Glides from where the parameters are now to `target` over transitionSamples samples (at
  // once when that is 0). A new target during a glide restarts the count from the current
  // position.
  void glideTo(const Params& target, int transitionSamples) {
    const bool gliding = mGlide.isGliding();
    const Params from = mGlide.current();
    if (!gliding && sameParams(from, target, NumParams)) return;  // nowhere to go
    if (transitionSamples <= 0) {
      jumpTo(target);
      return;
    }
    mGlide.start(from, target, transitionSamples);
    mRamp.restart();
  }

  // Clears the filter memory.
  void reset() {
    for (auto& channel : mState)
      for (auto& stage : channel) stage.reset();
  }

  // Filters numSamples (> 0) samples of each channel in place, advancing the glide.
  void process(int numSamples, double* const* channels) {
    int done = 0;
    while (done < numSamples) done = step(channels, done, numSamples);
    flushTiny();
  }

  // Where the parameters are now, and where they head.
  Params currentParams() const { return mGlide.current(); }
  const Params& target() const { return mGlide.target(); }
  bool isGliding() const { return mGlide.isGliding(); }

  void setRedesignInterval(int samples) { mRamp.setRedesignInterval(samples); }
  int redesignInterval() const { return mRamp.redesignInterval(); }

 private:
  friend class TwoLaneProcessing<DesignClass, StateType>;
  using Kernels = SectionKernels<MaxStages, StateType>;

  // One stretch of processing from sample `done` of a block of numSamples: the rest of the block
  // when steady, or up to the end of the current glide segment (begun here if needed). Returns
  // the position reached.
  int step(double* const* channels, int done, int numSamples) {
    if (!mGlide.isGliding()) {
      runSteady(channels, done, numSamples - done);
      return numSamples;
    }
    if (mRamp.segmentDue()) beginSegment();
    const int length = std::min(mRamp.segmentLeft(), numSamples - done);
    const bool endsHere = length == mRamp.segmentLeft();
    const int rampLength = endsHere ? length - 1 : length;
    if (rampLength > 0) runRamp(channels, done, rampLength);
    if (endsHere) {
      // The segment's last sample runs on the exact design of its parameter position.
      endSegment();
      runSteady(channels, done + length - 1, 1);
    }
    advance(length);
    return done + length;
  }

  void beginSegment() { mRamp.beginSegment(mGlide, mCoeffs); }
  void endSegment() { setCoefficients(mRamp.segmentEnd()); }
  void advance(int samples) {
    mRamp.advance(samples);
    mGlide.advance(samples);
  }

  void flushTiny() {
    for (auto& channel : mState)
      for (int i = 0; i < mCoeffs.numStages; ++i) channel[i].flushTiny();
  }

  // Installs new coefficients; sections that fall out of use lose their memory, so that they
  // start clean if they come back.
  void setCoefficients(const CascadeType& c) {
    for (int i = c.numStages; i < mCoeffs.numStages; ++i)
      for (auto& channel : mState) channel[i].reset();
    mCoeffs = c;
  }

  void runSteady(double* const* channels, int start, int count) {
    const auto kernel = Kernels::block(mCoeffs.numStages);
    for (int c = 0; c < Channels; ++c) kernel(channels[c] + start, count, mCoeffs.stages, mState[c]);
  }

  void runRamp(double* const* channels, int start, int count) {
    const auto kernel = Kernels::ramp(mCoeffs.numStages);
    // Every channel ramps from the same coefficients with the same steps, so all end equal.
    Biquad rampStart[MaxStages];
    std::copy(mCoeffs.stages, mCoeffs.stages + mCoeffs.numStages, rampStart);
    for (int c = 0; c < Channels; ++c) {
      if (c > 0) std::copy(rampStart, rampStart + mCoeffs.numStages, mCoeffs.stages);
      kernel(channels[c] + start, count, mCoeffs.stages, mRamp.steps(), mState[c]);
    }
  }

  ParameterGlide<DesignClass> mGlide;
  CoefficientRamp<DesignClass> mRamp;
  CascadeType mCoeffs;  // the coefficients in use (during a ramp, its position)
  StateType mState[Channels][MaxStages];
};

}  // namespace Dsp
