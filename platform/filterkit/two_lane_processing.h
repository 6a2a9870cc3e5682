#pragma once
// Two one-channel gliding cascades of the same design (the two channel slots of a stereo band)
// run side by side. Wherever both are at the same point of their glides (or both steady) with
// the same number of sections, one two-lane kernel filters both channels; where both are at the
// same point of the same glide, the segment designs are computed once for both. The results are
// bit for bit those of GlidingCascade::process on each; where the two differ, each runs alone.
//
// One thread (the processing thread of both).

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/filterkit/gliding_cascade.h"

namespace Dsp {

template <class DesignClass, class StateType>
class TwoLaneProcessing {
 public:
  using Lane = GlidingCascade<DesignClass, 1, StateType>;

  // a.process on xa and b.process on xb (numSamples > 0, a and b distinct), taking joint steps
  // wherever the two allow them.
  static void process(Lane& a, double* xa, Lane& b, double* xb, int numSamples) {
    double* channelA[1] = {xa};
    double* channelB[1] = {xb};
    int doneA = 0, doneB = 0;
    while (doneA < numSamples || doneB < numSamples) {
      if (doneA == doneB && jointStep(a, xa, b, xb, doneA, numSamples)) {
        doneB = doneA;
      } else if (doneA <= doneB) {
        doneA = a.step(channelA, doneA, numSamples);
      } else {
        doneB = b.step(channelB, doneB, numSamples);
      }
    }
    a.flushTiny();
    b.flushTiny();
  }

 private:
  using Kernels = SectionKernels<DesignClass::MaxStages, StateType>;

  // The step both would take from sample `done`, taken once with the two-lane kernels, when it
  // is the same step for both; false (with nothing processed) otherwise. Segments due here are
  // begun either way (once for both when the glides are the same), so that step() finds them
  // begun.
  static bool jointStep(Lane& a, double* xa, Lane& b, double* xb, int& done, int numSamples) {
    const bool gliding = a.isGliding();
    if (gliding != b.isGliding()) return false;
    if (!gliding) {
      if (a.m_coeffs.numStages != b.m_coeffs.numStages) return false;
      runSteadyPair(a, xa, b, xb, done, numSamples - done);
      done = numSamples;
      return true;
    }
    if (a.m_ramp.segmentDue() && b.m_ramp.segmentDue() && sameGlide(a, b)) {
      a.beginSegment();
      b.m_ramp.takeSegment(a.m_ramp);
    } else {
      if (a.m_ramp.segmentDue()) a.beginSegment();
      if (b.m_ramp.segmentDue()) b.beginSegment();
    }
    if (a.m_ramp.segmentLeft() != b.m_ramp.segmentLeft() ||
        a.m_coeffs.numStages != b.m_coeffs.numStages)
      return false;
    const int length = std::min(a.m_ramp.segmentLeft(), numSamples - done);
    const bool endsHere = length == a.m_ramp.segmentLeft();
    const int rampLength = endsHere ? length - 1 : length;
    if (rampLength > 0) runRampPair(a, xa, b, xb, done, rampLength);
    if (endsHere) {
      a.endSegment();
      b.endSegment();
      const int last = done + length - 1;
      if (a.m_coeffs.numStages == b.m_coeffs.numStages) {
        runSteadyPair(a, xa, b, xb, last, 1);
      } else {
        double* channelA[1] = {xa};
        double* channelB[1] = {xb};
        a.runSteady(channelA, last, 1);
        b.runSteady(channelB, last, 1);
      }
    }
    a.advance(length);
    b.advance(length);
    done += length;
    return true;
  }

  // Whether beginSegment() would compute the same segment for both: the same glide, at the
  // same position, planned alike, from the same coefficients (compared bit for bit).
  static bool sameGlide(const Lane& a, const Lane& b) {
    const auto& ca = a.m_coeffs;
    const auto& cb = b.m_coeffs;
    return a.m_glide.sameAs(b.m_glide) && a.m_ramp.samePlan(b.m_ramp) &&
           ca.numStages == cb.numStages && ca.layout == cb.layout &&
           std::memcmp(ca.stages, cb.stages, sizeof(Biquad) * static_cast<std::size_t>(ca.numStages)) == 0;
  }

  // Both lanes, samples [start, start + count), with equal section counts.
  static void runSteadyPair(Lane& a, double* xa, Lane& b, double* xb, int start, int count) {
    Kernels::blockPair(a.m_coeffs.numStages)(xa + start, xb + start, count, a.m_coeffs.stages,
                                             b.m_coeffs.stages, a.m_state[0], b.m_state[0]);
  }

  static void runRampPair(Lane& a, double* xa, Lane& b, double* xb, int start, int count) {
    Kernels::rampPair(a.m_coeffs.numStages)(xa + start, xb + start, count, a.m_coeffs.stages,
                                            b.m_coeffs.stages, a.m_ramp.steps(), b.m_ramp.steps(),
                                            a.m_state[0], b.m_state[0]);
  }
};

}  // namespace Dsp
