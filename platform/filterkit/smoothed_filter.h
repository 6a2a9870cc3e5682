#pragma once
// SmoothedFilterDesign: one design, filtering Channels channels in direct form II, whose
// parameter changes glide linearly over a transition of a given number of samples.
//
// Glide rules:
//  - The first parameter set after construction (or reinit) takes effect at once.
//  - Every later set makes the new values the target: all parameters (the "Order" included)
//    move in a straight line from where they are to the target, one step per processed sample,
//    reaching it after transitionSamples samples. A set during a glide restarts the count from
//    the current position.
//  - A glide advances only while the filter processes samples.
//  - getParams() and response() report the target at once.
//
// The parts, each in its own header:
//  - design_target.h: what the parameter interface set, and how the processing follows it;
//  - parameter_glide.h: the linear glide of the parameters;
//  - coefficient_ramp.h: exact redesigns along the glide, joined by linear coefficient ramps
//    (redesignInterval, kRampTolerance);
//  - gliding_cascade.h: the processing side, filtering along the glide;
//  - two_lane_processing.h: two channel slots side by side (processWith);
//  - section_kernels.h: the kernel for a cascade's number of sections.
//
// Threads: one at a time. A design belongs to the thread that processes it (the audio thread);
// while nothing processes it, the thread that configures it (a host's set-up on its main
// thread) may use it instead. Nothing in it is shared between threads, so no call waits for
// another thread: a parameter set is a few stores, seen by process() at its next block. A
// display on another thread keeps designs of its own. Nothing is allocated after construction:
// storage is fixed for the design's largest order.

#include "platform/filterkit/cascade.h"
#include "platform/filterkit/coefficient_ramp.h"
#include "platform/filterkit/design_target.h"
#include "platform/filterkit/filter.h"
#include "platform/filterkit/gliding_cascade.h"
#include "platform/filterkit/two_lane_processing.h"

namespace Dsp {

template <class DesignClass, int Channels, class StateType = DirectFormII>
class SmoothedFilterDesign final : public Filter {
 public:
  static constexpr int MaxStages = DesignClass::MaxStages;
  using CascadeType = Cascade<MaxStages>;

  explicit SmoothedFilterDesign(int transitionSamples = 0) { reinit(transitionSamples); }

  // Returns the filter to its state after construction, in place: default parameters, no
  // parameter set yet (the next set takes effect at once), a new transition length. The
  // processing state is cleared when process() next runs.
  void reinit(int transitionSamples) { mTarget.reinit(transitionSamples); }

  // Begins the design anew on its present target: the parameters set since the last reinit()
  // take effect at once, as a first set does, and the processing state starts clear. A rebuild
  // that re-applies its settings after reinit() calls this so that the design starts on them
  // instead of gliding from its defaults.
  void startAtTarget() { mTarget.startAtTarget(); }

  // Carries on from where `other` stands: its glide, its coefficients and its filter memory, as
  // if this design had processed what `other` processed; then this design's own target applies
  // (at once if it is where `other` is heading, else by a glide). For a second channel slot that
  // starts to be served beside the first.
  void continueFrom(const SmoothedFilterDesign& other) {
    mProcessing = other.mProcessing;
    const auto latest = mTarget.catchUp();
    if (!sameParams(mProcessing.target(), latest.params, DesignClass::NumParams))
      mProcessing.glideTo(latest.params, latest.transitionSamples);
  }

  // Filter
  Kind getKind() const override { return DesignClass::kind; }
  int getNumParams() const override { return DesignClass::NumParams; }
  ParamInfo getParamInfo(int index) const override { return DesignClass::params[index]; }
  Params getParams() const override { return mTarget.params(); }
  void setParams(const Params& parameters) override { mTarget.setParams(parameters); }
  void setParam(int index, double value) override { mTarget.setParam(index, value); }
  std::complex<double> response(double normalizedFrequency) const override {
    return mTarget.response(normalizedFrequency);
  }
  int getNumChannels() const override { return Channels; }
  const void* classTag() const override { return &kClassTag; }
  void reset() override { mProcessing.reset(); }

  void process(int numSamples, double* const* arrayOfChannels) override {
    if (numSamples <= 0) return;
    mTarget.follow(mProcessing);
    mProcessing.process(numSamples, arrayOfChannels);
  }

  // Two one-channel designs of the same kind (two channel slots with the same settings, say)
  // run side by side through two_lane_processing.h, with results bit for bit those of process()
  // on each.
  void processWith(Filter& other, int numSamples, double* mine, double* theirs) override {
    if constexpr (Channels == 1) {
      if (other.classTag() == &kClassTag && &other != this) {
        auto* partner = static_cast<SmoothedFilterDesign*>(&other);
        if (numSamples <= 0) return;
        mTarget.follow(mProcessing);
        partner->mTarget.follow(partner->mProcessing);
        TwoLaneProcessing<DesignClass, StateType>::process(mProcessing, mine, partner->mProcessing, theirs, numSamples);
        return;
      }
    }
    Filter::processWith(other, numSamples, mine, theirs);
  }

  // Glide inspection: where the parameters are now (the glide's position after the samples
  // processed so far), and whether a glide is under way.
  Params getTransitionParams() const { return mProcessing.currentParams(); }
  bool isGliding() const { return mProcessing.isGliding(); }
  int getTransitionSamples() const { return mTarget.transitionSamples(); }

  // Exact redesign every `samples` samples during a glide (1 = at every sample).
  void setRedesignInterval(int samples) { mProcessing.setRedesignInterval(samples); }
  int getRedesignInterval() const { return mProcessing.redesignInterval(); }

 private:
  static constexpr char kClassTag = 0;  // its address names the class

  DesignTarget<DesignClass> mTarget;
  GlidingCascade<DesignClass, Channels, StateType> mProcessing;
};

}  // namespace Dsp
