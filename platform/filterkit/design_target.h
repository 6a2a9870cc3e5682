#pragma once
// The parameters of a smoothed design as its parameter interface publishes them, and how the
// processing thread follows them.
//
// Threads: the parameter side (reinit, startAtTarget, setParams, setParam, params, response,
// transitionSamples) may be used from any thread while another thread processes. What it
// writes lives in a sequence lock (seqlock.h) inside the object, designed already for
// response(). The processing side (follow, catchUp) belongs to one thread: it looks at the
// published value without waiting and picks a change up at its next look if a write is under
// way. Nothing is allocated.
//
// Publication rules, which follow() passes on in order:
//  - reinit() begins a new design at the kit's defaults; startAtTarget() begins it anew on the
//    present target. Either way the processing thread restarts: fresh state, steady at the
//    first parameter set since the new beginning (else the defaults).
//  - The first parameter set after reinit() takes effect at once.
//  - Every later set makes its values the target, reached by a glide of transitionSamples.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

#include "platform/filterkit/cascade.h"
#include "platform/filterkit/params.h"
#include "platform/filterkit/seqlock.h"

namespace Dsp {

template <class DesignClass>
class DesignTarget {
 public:
  using CascadeType = Cascade<DesignClass::MaxStages>;

  // Parameter side: any thread.

  // Back to the state after construction: default parameters, no parameter set yet (the next
  // set takes effect at once), a new transition length.
  void reinit(int transitionSamples) {
    mShared.modify([&](Target& t) {
      ++t.generation;
      t.setCount = 0;
      t.transitionSamples = std::max(transitionSamples, 0);
      t.params = defaultParams();
      t.firstParams = t.params;
      DesignClass::design(t.params, t.cascade);
    });
  }

  // The design begins anew on its present target: the sets since the last reinit() take
  // effect at once, as a first set does.
  void startAtTarget() {
    mShared.modify([](Target& t) {
      ++t.generation;
      t.firstParams = t.params;
      t.setCount = 1;
    });
  }

  // Non-finite values are ignored (that index keeps its value).
  void setParams(const Params& parameters) {
    mShared.modify([&](Target& t) {
      for (int i = 0; i < maxParameters; ++i) {
        if (std::isfinite(parameters[i])) t.params[i] = parameters[i];
      }
      commitSet(t);
    });
  }

  // An index outside the design or a non-finite value is ignored.
  void setParam(int index, double value) {
    if (index < 0 || index >= DesignClass::NumParams || !std::isfinite(value)) return;
    mShared.modify([&](Target& t) {
      t.params[index] = value;
      commitSet(t);
    });
  }

  // The target.
  Params params() const { return mShared.load().params; }
  // Response of the target's design.
  std::complex<double> response(double normalizedFrequency) const {
    return mShared.load().cascade.response(normalizedFrequency);
  }
  int transitionSamples() const { return mShared.load().transitionSamples; }

  // Processing side: one thread.

  // Passes on to `follower` what was published since the last look, in order, through
  //   follower.restartAt(const Params& p, const CascadeType* designed): a new design, with
  //       fresh state, steady at p (whose design is `designed` when already computed, else null);
  //   follower.jumpTo(const Params& p): steady at p at once (a first set);
  //   follower.glideTo(const Params& target, int transitionSamples): a later set.
  // Does nothing when nothing changed, or when a write is under way (the next look sees it).
  template <class Follower>
  void follow(Follower& follower) {
    if (mShared.version() == mSeenVersion) return;
    Target t;
    std::uint64_t version = 0;
    if (!mShared.tryLoad(t, &version)) return;  // a write is under way: next block
    mSeenVersion = version;
    if (!mStarted || t.generation != mGeneration) {
      mStarted = true;
      mGeneration = t.generation;
      mSeenSetCount = t.setCount > 0 ? 1u : 0u;
      const Params& start = t.setCount > 0 ? t.firstParams : t.params;
      // Where the design starts on its target (a rebuild's startAtTarget), the parameter side
      // has designed it already: the processing thread takes that design instead of computing
      // it again.
      follower.restartAt(start, sameParams(start, t.params, DesignClass::NumParams) ? &t.cascade : nullptr);
    }
    if (t.setCount == mSeenSetCount) return;
    if (mSeenSetCount == 0) {
      follower.jumpTo(t.firstParams);
      mSeenSetCount = 1;
    }
    if (t.setCount != mSeenSetCount) follower.glideTo(t.params, t.transitionSamples);
    mSeenSetCount = t.setCount;
  }

  // Everything published so far counts as seen, with no restart (for a follower that took
  // over another's processing state); returns the target to head for.
  struct Latest {
    Params params;
    int transitionSamples;
  };
  Latest catchUp() {
    Target t;
    std::uint64_t version = 0;
    while (!mShared.tryLoad(t, &version)) {
    }
    mStarted = true;
    mGeneration = t.generation;
    mSeenSetCount = t.setCount;
    mSeenVersion = version;
    return {t.params, t.transitionSamples};
  }

 private:
  // What the parameter side publishes; everything the processing side and response() need.
  struct Target {
    std::uint32_t generation = 0;  // counts reinit() and startAtTarget()
    std::uint32_t setCount = 0;    // parameter sets since the last reinit()
    std::int32_t transitionSamples = 0;
    Params params;        // the target
    Params firstParams;   // the first set since reinit(): takes effect at once
    CascadeType cascade;  // design of `params`, for response()
  };

  static Params defaultParams() {
    Params p;
    for (int i = 0; i < DesignClass::NumParams; ++i) p[i] = DesignClass::params[i].defaultValue;
    return p;
  }

  static void commitSet(Target& t) {
    if (t.setCount == 0) t.firstParams = t.params;
    ++t.setCount;
    DesignClass::design(t.params, t.cascade);
  }

  // Shared with the parameter side's threads (own cache line).
  alignas(64) SeqLocked<Target> mShared;

  // Processing side only: how far it has followed.
  alignas(64) bool mStarted = false;
  std::uint32_t mGeneration = 0;
  std::uint32_t mSeenSetCount = 0;
  std::uint64_t mSeenVersion = ~std::uint64_t{0};
};

}  // namespace Dsp
