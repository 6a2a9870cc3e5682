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

  // A new design: memory cleared, steady at p, whose design is `designed` when the caller has it.
  void restartAt(const Params& p, const CascadeType* designed) {
    reset();
    jumpTo(p, designed);
  }

  // Steady at p at once, whose design is `designed` when the caller has it.
  void jumpTo(const Params& p, const CascadeType* designed = nullptr) {
    m_glide.settleAt(p);
    m_ramp.stop();
    if (designed != nullptr) {
      setCoefficients(*designed);
      return;
    }
    CascadeType c;
    DesignClass::design(p, c);
    setCoefficients(c);
  }

  // Glides from where the parameters are now to `target` over transitionSamples samples (at
  // once when that is 0). A new target during a glide restarts the count from the current
  // position.
  void glideTo(const Params& target, int transitionSamples) {
    const bool gliding = m_glide.isGliding();
    const Params from = m_glide.current();
    if (!gliding && sameParams(from, target, NumParams)) return;  // nowhere to go
    if (transitionSamples <= 0) {
      jumpTo(target);
      return;
    }
    m_glide.start(from, target, transitionSamples);
    m_ramp.restart();
  }

  // Clears the filter memory.
  void reset() {
    for (auto& channel : m_state)
      for (auto& stage : channel) stage.reset();
  }

  // Filters numSamples (> 0) samples of each channel in place, advancing the glide.
  void process(int numSamples, double* const* channels) {
    int done = 0;
    while (done < numSamples) done = step(channels, done, numSamples);
    flushTiny();
  }

  // Where the parameters are now, and where they head.
  Params currentParams() const { return m_glide.current(); }
  const Params& target() const { return m_glide.target(); }
  bool isGliding() const { return m_glide.isGliding(); }

  void setRedesignInterval(int samples) { m_ramp.setRedesignInterval(samples); }
  int redesignInterval() const { return m_ramp.redesignInterval(); }

 private:
  friend class TwoLaneProcessing<DesignClass, StateType>;
  using Kernels = SectionKernels<MaxStages, StateType>;

  // One stretch of processing from sample `done` of a block of numSamples: the rest of the block
  // when steady, or up to the end of the current glide segment (begun here if needed). Returns
  // the position reached.
  int step(double* const* channels, int done, int numSamples) {
    if (!m_glide.isGliding()) {
      runSteady(channels, done, numSamples - done);
      return numSamples;
    }
    if (m_ramp.segmentDue()) beginSegment();
    const int length = std::min(m_ramp.segmentLeft(), numSamples - done);
    const bool endsHere = length == m_ramp.segmentLeft();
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

  void beginSegment() { m_ramp.beginSegment(m_glide, m_coeffs); }
  void endSegment() { setCoefficients(m_ramp.segmentEnd()); }
  void advance(int samples) {
    m_ramp.advance(samples);
    m_glide.advance(samples);
  }

  void flushTiny() {
    for (auto& channel : m_state)
      for (int i = 0; i < m_coeffs.numStages; ++i) channel[i].flushTiny();
  }

  // Installs new coefficients; sections that fall out of use lose their memory, so that they
  // start clean if they come back.
  void setCoefficients(const CascadeType& c) {
    for (int i = c.numStages; i < m_coeffs.numStages; ++i)
      for (auto& channel : m_state) channel[i].reset();
    m_coeffs = c;
  }

  void runSteady(double* const* channels, int start, int count) {
    const auto kernel = Kernels::block(m_coeffs.numStages);
    for (int c = 0; c < Channels; ++c) kernel(channels[c] + start, count, m_coeffs.stages, m_state[c]);
  }

  void runRamp(double* const* channels, int start, int count) {
    const auto kernel = Kernels::ramp(m_coeffs.numStages);
    // Every channel ramps from the same coefficients with the same steps, so all end equal.
    Biquad rampStart[MaxStages];
    std::copy(m_coeffs.stages, m_coeffs.stages + m_coeffs.numStages, rampStart);
    for (int c = 0; c < Channels; ++c) {
      if (c > 0) std::copy(rampStart, rampStart + m_coeffs.numStages, m_coeffs.stages);
      kernel(channels[c] + start, count, m_coeffs.stages, m_ramp.steps(), m_state[c]);
    }
  }

  ParameterGlide<DesignClass> m_glide;
  CoefficientRamp<DesignClass> m_ramp;
  CascadeType m_coeffs;  // the coefficients in use (during a ramp, its position)
  StateType m_state[Channels][MaxStages];
};

}  // namespace Dsp
