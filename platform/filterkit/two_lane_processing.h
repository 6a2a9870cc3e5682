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
      if (a.mCoeffs.numStages != b.mCoeffs.numStages) return false;
      runSteadyPair(a, xa, b, xb, done, numSamples - done);
      done = numSamples;
      return true;
    }
    if (a.mRamp.segmentDue() && b.mRamp.segmentDue() && sameGlide(a, b)) {
      a.beginSegment();
      b.mRamp.takeSegment(a.mRamp);
    } else {
      if (a.mRamp.segmentDue()) a.beginSegment();
      if (b.mRamp.segmentDue()) b.beginSegment();
    }
    if (a.mRamp.segmentLeft() != b.mRamp.segmentLeft() || a.mCoeffs.numStages != b.mCoeffs.numStages) return false;
    const int length = std::min(a.mRamp.segmentLeft(), numSamples - done);
    const bool endsHere = length == a.mRamp.segmentLeft();
    const int rampLength = endsHere ? length - 1 : length;
    if (rampLength > 0) runRampPair(a, xa, b, xb, done, rampLength);
    if (endsHere) {
      a.endSegment();
      b.endSegment();
      const int last = done + length - 1;
      if (a.mCoeffs.numStages == b.mCoeffs.numStages) {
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
    const auto& ca = a.mCoeffs;
    const auto& cb = b.mCoeffs;
    return a.mGlide.sameAs(b.mGlide) && a.mRamp.samePlan(b.mRamp) && ca.numStages == cb.numStages &&
           ca.layout == cb.layout &&
           std::memcmp(ca.stages, cb.stages, sizeof(Biquad) * static_cast<std::size_t>(ca.numStages)) == 0;
  }

  // Both lanes, samples [start, start + count), with equal section counts.
  static void runSteadyPair(Lane& a, double* xa, Lane& b, double* xb, int start, int count) {
    Kernels::blockPair(a.mCoeffs.numStages)(xa + start, xb + start, count, a.mCoeffs.stages, b.mCoeffs.stages,
                                            a.mState[0], b.mState[0]);
  }

  static void runRampPair(Lane& a, double* xa, Lane& b, double* xb, int start, int count) {
    Kernels::rampPair(a.mCoeffs.numStages)(xa + start, xb + start, count, a.mCoeffs.stages, b.mCoeffs.stages,
                                           a.mRamp.steps(), b.mRamp.steps(), a.mState[0], b.mState[0]);
  }
};

}  // namespace Dsp
