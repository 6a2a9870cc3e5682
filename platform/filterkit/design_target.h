#pragma once
// The parameters of a smoothed design as its parameter interface sets them, and how its
// processing follows them.
//
// Threads: one. Every operation belongs to the thread that owns the design: the thread that
// processes it, or, while nothing processes it, the thread that configures it (a host sets
// processing up on its main thread before its audio thread starts). Nothing here is shared, so
// nothing waits and nothing is copied across threads; a display on another thread computes its
// own design from the settings it shows. Nothing is allocated.
//
// Rules, which follow() passes on in order:
//  - reinit() begins a new design at the kit's defaults; startAtTarget() begins it anew on the
//    present target. Either way the processing restarts: fresh state, steady at the first
//    parameter set since the new beginning (else the defaults).
//  - The first parameter set after reinit() takes effect at once.
//  - Every later set makes its values the target, reached by a glide of transitionSamples.
//  - The processing looks at what was set once per processed block: sets made between two looks
//    count as one, toward the last values.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

#include "platform/filterkit/cascade.h"
#include "platform/filterkit/params.h"

namespace Dsp {

template <class DesignClass>
class DesignTarget {
 public:
  using CascadeType = Cascade<DesignClass::MaxStages>;

  // Back to the state after construction: default parameters, no parameter set yet (the next
  // set takes effect at once), a new transition length.
  void reinit(int transitionSamples) {
    ++mGeneration;
    mSetCount = 0;
    mTransitionSamples = std::max(transitionSamples, 0);
    mParams = defaultParams();
    mFirstParams = mParams;
    changed();
  }

  // The design begins anew on its present target: the sets since the last reinit() take
  // effect at once, as a first set does.
  void startAtTarget() {
    ++mGeneration;
    mFirstParams = mParams;
    mSetCount = 1;
    changed();
  }

  // Non-finite values are ignored (that index keeps its value).
  void setParams(const Params& parameters) {
    for (int i = 0; i < maxParameters; ++i) {
      if (std::isfinite(parameters[i])) mParams[i] = parameters[i];
    }
    commitSet();
  }

  // An index outside the design or a non-finite value is ignored.
  void setParam(int index, double value) {
    if (index < 0 || index >= DesignClass::NumParams || !std::isfinite(value)) return;
    mParams[index] = value;
    commitSet();
  }

  // The target.
  const Params& params() const { return mParams; }
  // Response of the target's design, designed at the first call after a change.
  std::complex<double> response(double normalizedFrequency) const {
    if (!mResponseDesignCurrent) {
      DesignClass::design(mParams, mResponseDesign);
      mResponseDesignCurrent = true;
    }
    return mResponseDesign.response(normalizedFrequency);
  }
  int transitionSamples() const { return mTransitionSamples; }

  // Passes on to `follower` what was set since the last look, in order, through
  //   follower.restartAt(const Params& p): a new design, with fresh state, steady at p;
  //   follower.jumpTo(const Params& p): steady at p at once (a first set);
  //   follower.glideTo(const Params& target, int transitionSamples): a later set.
  // Does nothing when nothing changed.
  template <class Follower>
  void follow(Follower& follower) {
    if (!mChanged) return;
    mChanged = false;
    if (!mStarted || mGeneration != mSeenGeneration) {
      mStarted = true;
      mSeenGeneration = mGeneration;
      mSeenSetCount = mSetCount > 0 ? 1u : 0u;
      follower.restartAt(mSetCount > 0 ? mFirstParams : mParams);
    }
    if (mSetCount == mSeenSetCount) return;
    if (mSeenSetCount == 0) {
      follower.jumpTo(mFirstParams);
      mSeenSetCount = 1;
    }
    if (mSetCount != mSeenSetCount) follower.glideTo(mParams, mTransitionSamples);
    mSeenSetCount = mSetCount;
  }

  // Everything set so far counts as followed, with no restart (for a follower that took over
  // another's processing state); returns the target to head for.
  struct Latest {
    Params params;
    int transitionSamples;
  };
  Latest catchUp() {
    mStarted = true;
    mChanged = false;
    mSeenGeneration = mGeneration;
    mSeenSetCount = mSetCount;
    return {mParams, mTransitionSamples};
  }

 private:
  static Params defaultParams() {
    Params p;
    for (int i = 0; i < DesignClass::NumParams; ++i) p[i] = DesignClass::params[i].defaultValue;
    return p;
  }

  void changed() {
    mChanged = true;
    mResponseDesignCurrent = false;
  }

  void commitSet() {
    if (mSetCount == 0) mFirstParams = mParams;
    ++mSetCount;
    changed();
  }

  // What the parameter interface set.
  std::uint32_t mGeneration = 0;  // counts reinit() and startAtTarget()
  std::uint32_t mSetCount = 0;    // parameter sets since the last reinit()
  int mTransitionSamples = 0;
  Params mParams;       // the target
  Params mFirstParams;  // the first set since reinit(): takes effect at once

  // How far the processing has followed.
  bool mChanged = true;
  bool mStarted = false;
  std::uint32_t mSeenGeneration = 0;
  std::uint32_t mSeenSetCount = 0;

  // The target's design for response(), made when first asked for after a change.
  mutable CascadeType mResponseDesign;
  mutable bool mResponseDesignCurrent = false;
};

}  // namespace Dsp
