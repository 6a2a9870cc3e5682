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
// Redesign during a glide: exactly, the filter would be redesigned at every sample, which costs
// far more than the filtering itself. Instead the design is computed at the ends of segments of
// up to redesignInterval samples (at the exact parameter position of that sample) and the
// section coefficients are ramped linearly in between. Each segment is checked against an exact
// design at its midpoint and halved until the ramp stays within kRampTolerance of it; the
// parameters move linearly and the coefficients are smooth functions of them, so the ramp's error
// is largest near the middle. This keeps the output within about -110 dB of a per-sample
// redesign on program material, at a fraction of the cost. A segment in which the design changes
// structure (the rounded order, a band of zero width) is redesigned at every sample instead.
// An interval of 1 is the per-sample redesign.
//
// Two channels side by side: processWith() filters one channel with this design and one with a
// second design of the same kind (the two channel slots of a stereo band); where the two are in
// step, both run through one two-lane kernel and share their segment designs, with results bit
// for bit those of process() on each.
//
// Threads: the parameter interface (setParams, setParam, reinit, getParams, response) may be used
// from any thread while another thread processes. The parameters live in a sequence lock
// (SeqLocked) inside the object; process() looks at them once per block without waiting and
// picks a change up at the next block if a write is under way. process(), processWith() and
// reset() belong to one thread (the audio thread). Nothing is allocated after construction:
// storage is fixed for the design's largest order.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/filterkit/cascade.h"
#include "platform/filterkit/filter.h"
#include "platform/filterkit/seqlock.h"

namespace Dsp {

// Longest interval between exact redesigns during a glide, in samples.
constexpr int kDefaultRedesignInterval = 128;
// Largest coefficient error the linear ramp between two exact redesigns may make.
constexpr double kRampTolerance = 1e-7;

template <class DesignClass, int Channels, class StateType = DirectFormII>
class SmoothedFilterDesign final : public Filter {
 public:
  static constexpr int MaxStages = DesignClass::MaxStages;
  using CascadeType = Cascade<MaxStages>;

  explicit SmoothedFilterDesign(int transitionSamples = 0) { reinit(transitionSamples); }

  // Returns the filter to its state after construction, in place: default parameters, no
  // parameter set yet (the next set takes effect at once), a new transition length. The
  // processing state is cleared when process() next runs.
  void reinit(int transitionSamples) {
    m_target.modify([&](Target& t) {
      ++t.generation;
      t.setCount = 0;
      t.transitionSamples = std::max(transitionSamples, 0);
      t.params = defaultParams();
      t.firstParams = t.params;
      DesignClass::design(t.params, t.cascade);
    });
  }

  // Begins the design anew on its present target: the parameters set since the last reinit()
  // take effect at once, as a first set does, and the processing state starts clear. A rebuild
  // that re-applies its settings after reinit() calls this so that the design starts on them
  // instead of gliding from its defaults. Any thread, like the other parameter operations.
  void startAtTarget() {
    m_target.modify([](Target& t) {
      ++t.generation;
      t.firstParams = t.params;
      t.setCount = 1;
    });
  }

  // Carries on from where `other` stands: its glide, its coefficients and its filter memory, as
  // if this design had processed what `other` processed; then this design's own target applies
  // (at once if it is where `other` is heading, else by a glide). For a second channel slot that
  // starts to be served beside the first. Processing thread only.
  void continueFrom(const SmoothedFilterDesign& other) {
    m_from = other.m_from;
    m_to = other.m_to;
    m_glidePos = other.m_glidePos;
    m_glideLength = other.m_glideLength;
    m_segmentLeft = other.m_segmentLeft;
    m_segmentLength = other.m_segmentLength;
    m_redesignInterval = other.m_redesignInterval;
    m_coeffs = other.m_coeffs;
    m_segmentEnd = other.m_segmentEnd;
    m_segmentMid = other.m_segmentMid;
    std::copy(other.m_step, other.m_step + MaxStages, m_step);
    for (int c = 0; c < Channels; ++c)
      std::copy(other.m_state[c], other.m_state[c] + MaxStages, m_state[c]);
    Target t;
    std::uint64_t version = 0;
    while (!m_target.tryLoad(t, &version)) {
    }
    m_started = true;
    m_generation = t.generation;
    m_seenSetCount = t.setCount;
    m_seenVersion = version;
    m_transitionSamples = t.transitionSamples;
    if (!sameParams(m_to, t.params)) startGlide(t.params);
  }

  // Filter
  Kind getKind() const override { return DesignClass::kind; }
  int getNumParams() const override { return DesignClass::NumParams; }
  ParamInfo getParamInfo(int index) const override { return DesignClass::params[index]; }
  Params getParams() const override { return m_target.load().params; }

  void setParams(const Params& parameters) override {
    m_target.modify([&](Target& t) {
      for (int i = 0; i < maxParameters; ++i) {
        if (std::isfinite(parameters[i])) t.params[i] = parameters[i];
      }
      commitSet(t);
    });
  }

  void setParam(int index, double value) override {
    if (index < 0 || index >= DesignClass::NumParams || !std::isfinite(value)) return;
    m_target.modify([&](Target& t) {
      t.params[index] = value;
      commitSet(t);
    });
  }

  std::complex<double> response(double normalizedFrequency) const override {
    return m_target.load().cascade.response(normalizedFrequency);
  }

  int getNumChannels() const override { return Channels; }

  void reset() override {
    for (auto& channel : m_state)
      for (auto& stage : channel) stage.reset();
  }

  void process(int numSamples, double* const* arrayOfChannels) override {
    if (numSamples <= 0) return;
    pollTarget();
    int done = 0;
    while (done < numSamples) done = step(arrayOfChannels, done, numSamples);
    flushTiny();
  }

  // Two one-channel designs of the same kind (two channel slots with the same settings, say)
  // run side by side: wherever both are at the same point of their glides (or both steady) with
  // the same number of sections, one two-lane kernel filters both channels, and where both are
  // at the same point of the same glide, the segment designs are computed once for both. The
  // results are bit for bit those of process() on each; where the two differ, each runs alone.
  void processWith(Filter& other, int numSamples, double* mine, double* theirs) override {
    if constexpr (Channels == 1) {
      auto* partner = dynamic_cast<SmoothedFilterDesign*>(&other);
      if (partner != nullptr && partner != this) {
        processPair(*this, mine, *partner, theirs, numSamples);
        return;
      }
    }
    Filter::processWith(other, numSamples, mine, theirs);
  }

  // Glide inspection, for the processing thread: where the parameters are now (the glide's
  // position after the samples processed so far), and whether a glide is under way.
  Params getTransitionParams() const { return currentPosition(); }
  bool isGliding() const { return m_glidePos < m_glideLength; }
  int getTransitionSamples() const { return m_target.load().transitionSamples; }

  // Exact redesign every `samples` samples during a glide (1 = at every sample).
  void setRedesignInterval(int samples) { m_redesignInterval = std::max(samples, 1); }
  int getRedesignInterval() const { return m_redesignInterval; }

 private:
  // What the parameter interface publishes; everything process() and response() need.
  struct Target {
    std::uint32_t generation = 0;     // counts reinit()
    std::uint32_t setCount = 0;       // parameter sets since the last reinit()
    std::int32_t transitionSamples = 0;
    Params params;                    // the target
    Params firstParams;               // the first set since reinit(): takes effect at once
    CascadeType cascade;              // design of `params`, for response()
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

  // Picks up what the parameter interface published since the last block.
  void pollTarget() {
    if (m_target.version() == m_seenVersion) return;
    Target t;
    std::uint64_t version = 0;
    if (!m_target.tryLoad(t, &version)) return;  // a write is under way: next block
    m_seenVersion = version;
    if (!m_started || t.generation != m_generation) {
      // A new design: fresh state, its defaults (or first set) at once.
      m_started = true;
      m_generation = t.generation;
      reset();
      m_seenSetCount = t.setCount > 0 ? 1u : 0u;
      const Params& start = t.setCount > 0 ? t.firstParams : t.params;
      // Where the design starts on its target (a rebuild's startAtTarget), the parameter side
      // has designed it already: the processing thread takes that design instead of computing
      // it again.
      jumpTo(start, sameParams(start, t.params) ? &t.cascade : nullptr);
    }
    m_transitionSamples = t.transitionSamples;
    if (t.setCount == m_seenSetCount) return;
    if (m_seenSetCount == 0) {
      jumpTo(t.firstParams);
      m_seenSetCount = 1;
    }
    if (t.setCount != m_seenSetCount) startGlide(t.params);
    m_seenSetCount = t.setCount;
  }

  // Steady at p, whose design is `designed` when the caller has it.
  void jumpTo(const Params& p, const CascadeType* designed = nullptr) {
    m_from = m_to = p;
    m_glidePos = m_glideLength = 0;
    m_segmentLeft = 0;
    if (designed != nullptr) {
      setCoefficients(*designed);
      return;
    }
    CascadeType c;
    DesignClass::design(p, c);
    setCoefficients(c);
  }

  void startGlide(const Params& target) {
    const bool gliding = isGliding();
    const Params from = currentPosition();
    if (!gliding && sameParams(from, target)) return;  // nowhere to go
    if (m_transitionSamples <= 0) {
      jumpTo(target);
      return;
    }
    m_from = from;
    m_to = target;
    m_glidePos = 0;
    m_glideLength = m_transitionSamples;
    m_segmentLeft = 0;
    m_segmentLength = m_redesignInterval;
  }

  static bool sameParams(const Params& a, const Params& b) {
    for (int i = 0; i < DesignClass::NumParams; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }

  // Parameters after n samples of the glide: from + (to - from) * n / length.
  Params paramsAt(int n) const {
    if (n >= m_glideLength) return m_to;
    const double t = static_cast<double>(n) / m_glideLength;
    Params p = m_to;
    for (int i = 0; i < DesignClass::NumParams; ++i) p[i] = m_from[i] + (m_to[i] - m_from[i]) * t;
    return p;
  }

  Params currentPosition() const { return paramsAt(m_glidePos); }

  // One stretch of processing from sample `done` of a block of numSamples: the rest of the block
  // when steady, or up to the end of the current glide segment (begun here if needed). Returns
  // the position reached.
  int step(double* const* channels, int done, int numSamples) {
    if (m_glidePos >= m_glideLength) {
      runSteady(channels, done, numSamples - done);
      return numSamples;
    }
    if (m_segmentLeft == 0) beginSegment();
    const int length = std::min(m_segmentLeft, numSamples - done);
    const bool endsHere = length == m_segmentLeft;
    const int rampLength = endsHere ? length - 1 : length;
    if (rampLength > 0) runRamp(channels, done, rampLength);
    if (endsHere) {
      // The segment's last sample runs on the exact design of its parameter position.
      setCoefficients(m_segmentEnd);
      runSteady(channels, done + length - 1, 1);
    }
    m_segmentLeft -= length;
    m_glidePos += length;
    return done + length;
  }

  void flushTiny() {
    for (auto& channel : m_state)
      for (int i = 0; i < m_coeffs.numStages; ++i) channel[i].flushTiny();
  }

  // process() of a on xa and of b on xb, taking joint steps wherever the two allow them.
  static void processPair(SmoothedFilterDesign& a, double* xa, SmoothedFilterDesign& b,
                          double* xb, int numSamples) {
    if (numSamples <= 0) return;
    a.pollTarget();
    b.pollTarget();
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

  // The step both designs would take from sample `done`, taken once with the two-lane kernels,
  // when it is the same step for both; false (with nothing processed) otherwise. Segments due
  // here are begun either way (once for both when the glides are the same), so that step()
  // finds them begun.
  static bool jointStep(SmoothedFilterDesign& a, double* xa, SmoothedFilterDesign& b, double* xb,
                        int& done, int numSamples) {
    const bool gliding = a.isGliding();
    if (gliding != b.isGliding()) return false;
    if (!gliding) {
      if (a.m_coeffs.numStages != b.m_coeffs.numStages) return false;
      runSteadyPair(a, xa, b, xb, done, numSamples - done);
      done = numSamples;
      return true;
    }
    if (a.m_segmentLeft == 0 && b.m_segmentLeft == 0 && sameGlide(a, b)) {
      a.beginSegment();
      b.takeSegment(a);
    } else {
      if (a.m_segmentLeft == 0) a.beginSegment();
      if (b.m_segmentLeft == 0) b.beginSegment();
    }
    if (a.m_segmentLeft != b.m_segmentLeft || a.m_coeffs.numStages != b.m_coeffs.numStages)
      return false;
    const int length = std::min(a.m_segmentLeft, numSamples - done);
    const bool endsHere = length == a.m_segmentLeft;
    const int rampLength = endsHere ? length - 1 : length;
    if (rampLength > 0) runRampPair(a, xa, b, xb, done, rampLength);
    if (endsHere) {
      a.setCoefficients(a.m_segmentEnd);
      b.setCoefficients(b.m_segmentEnd);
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
    for (SmoothedFilterDesign* d : {&a, &b}) {
      d->m_segmentLeft -= length;
      d->m_glidePos += length;
    }
    done += length;
    return true;
  }

  // Whether beginSegment() would compute the same segment for both: the same glide, at the
  // same position, from the same coefficients (compared bit for bit).
  static bool sameGlide(const SmoothedFilterDesign& a, const SmoothedFilterDesign& b) {
    if (a.m_glidePos != b.m_glidePos || a.m_glideLength != b.m_glideLength ||
        a.m_segmentLength != b.m_segmentLength || a.m_redesignInterval != b.m_redesignInterval ||
        a.m_coeffs.numStages != b.m_coeffs.numStages || a.m_coeffs.layout != b.m_coeffs.layout)
      return false;
    return std::memcmp(a.m_from.value, b.m_from.value, sizeof a.m_from.value) == 0 &&
           std::memcmp(a.m_to.value, b.m_to.value, sizeof a.m_to.value) == 0 &&
           std::memcmp(a.m_coeffs.stages, b.m_coeffs.stages,
                       sizeof(Biquad) * static_cast<std::size_t>(a.m_coeffs.numStages)) == 0;
  }

  // What beginSegment() computed for `source`, whose glide is the same (sameGlide).
  void takeSegment(const SmoothedFilterDesign& source) {
    m_segmentEnd = source.m_segmentEnd;
    m_segmentMid = source.m_segmentMid;
    m_segmentLength = source.m_segmentLength;
    m_segmentLeft = source.m_segmentLeft;
    std::copy(source.m_step, source.m_step + MaxStages, m_step);
  }

  // Designs the end of the next segment and the per-sample coefficient step toward it. The
  // segment is as long as the linear ramp stays within kRampTolerance of the exact design at
  // its midpoint (halved until it does), at most redesignInterval samples; after a segment that
  // needed no halving the next one may be twice as long.
  void beginSegment() {
    const int remaining = m_glideLength - m_glidePos;
    int length = std::min(std::min(m_segmentLength, m_redesignInterval), remaining);
    DesignClass::design(paramsAt(m_glidePos + length), m_segmentEnd);
    bool halved = false;
    while (length > 1) {
      if (m_segmentEnd.layout != m_coeffs.layout) {
        // The structure changes somewhere in this segment: go sample by sample.
        length = 1;
        DesignClass::design(paramsAt(m_glidePos + 1), m_segmentEnd);
        halved = true;
        break;
      }
      const int half = length / 2;
      DesignClass::design(paramsAt(m_glidePos + half), m_segmentMid);
      if (rampError(static_cast<double>(half) / length) <= kRampTolerance) break;
      length = half;
      m_segmentEnd = m_segmentMid;
      halved = true;
    }
    m_segmentLength = halved ? length : std::min(2 * length, m_redesignInterval);
    m_segmentLeft = length;
    if (m_segmentEnd.layout != m_coeffs.layout) return;  // switches at the segment's end
    const double inv = 1.0 / length;
    for (int i = 0; i < m_coeffs.numStages; ++i) {
      const Biquad& a = m_coeffs.stages[i];
      const Biquad& b = m_segmentEnd.stages[i];
      m_step[i] = Biquad{(b.b0 - a.b0) * inv, (b.b1 - a.b1) * inv, (b.b2 - a.b2) * inv,
                         (b.a1 - a.a1) * inv, (b.a2 - a.a2) * inv};
    }
  }

  // Largest distance between the exact design at fraction t of the segment (m_segmentMid) and
  // the linear ramp from the current coefficients to m_segmentEnd.
  double rampError(double t) const {
    double worst = 0.0;
    for (int i = 0; i < m_coeffs.numStages; ++i) {
      const Biquad& a = m_coeffs.stages[i];
      const Biquad& b = m_segmentEnd.stages[i];
      const Biquad& m = m_segmentMid.stages[i];
      worst = std::max({worst, std::fabs(a.b0 + (b.b0 - a.b0) * t - m.b0),
                        std::fabs(a.b1 + (b.b1 - a.b1) * t - m.b1),
                        std::fabs(a.b2 + (b.b2 - a.b2) * t - m.b2),
                        std::fabs(a.a1 + (b.a1 - a.a1) * t - m.a1),
                        std::fabs(a.a2 + (b.a2 - a.a2) * t - m.a2)});
    }
    return worst;
  }

  // Installs new coefficients; sections that fall out of use lose their memory, so that they
  // start clean if they come back.
  void setCoefficients(const CascadeType& c) {
    for (int i = c.numStages; i < m_coeffs.numStages; ++i)
      for (auto& channel : m_state) channel[i].reset();
    m_coeffs = c;
  }

  using BlockFn = void (*)(double*, int, const Biquad*, StateType*);
  using RampFn = void (*)(double*, int, Biquad*, const Biquad*, StateType*);

  template <std::size_t... S>
  static constexpr std::array<BlockFn, sizeof...(S)> blockTable(std::index_sequence<S...>) {
    return {&blockFor<S>...};
  }
  template <std::size_t... S>
  static constexpr std::array<RampFn, sizeof...(S)> rampTable(std::index_sequence<S...>) {
    return {&rampFor<S>...};
  }
  template <std::size_t S>
  static void blockFor(double* x, int n, const Biquad* c, StateType* st) {
    if constexpr (S > 0) StateType::template processBlock<S>(x, n, c, st);
  }
  template <std::size_t S>
  static void rampFor(double* x, int n, Biquad* c, const Biquad* d, StateType* st) {
    if constexpr (S > 0) StateType::template processRamp<S>(x, n, c, d, st);
  }

  using BlockPairFn = void (*)(double*, double*, int, const Biquad*, const Biquad*, StateType*,
                               StateType*);
  using RampPairFn = void (*)(double*, double*, int, Biquad*, Biquad*, const Biquad*,
                              const Biquad*, StateType*, StateType*);

  template <std::size_t... S>
  static constexpr std::array<BlockPairFn, sizeof...(S)> blockPairTable(std::index_sequence<S...>) {
    return {&blockPairFor<S>...};
  }
  template <std::size_t... S>
  static constexpr std::array<RampPairFn, sizeof...(S)> rampPairTable(std::index_sequence<S...>) {
    return {&rampPairFor<S>...};
  }
  template <std::size_t S>
  static void blockPairFor(double* x0, double* x1, int n, const Biquad* c0, const Biquad* c1,
                           StateType* st0, StateType* st1) {
    if constexpr (S > 0) StateType::template processBlockPair<S>(x0, x1, n, c0, c1, st0, st1);
  }
  template <std::size_t S>
  static void rampPairFor(double* x0, double* x1, int n, Biquad* c0, Biquad* c1, const Biquad* d0,
                          const Biquad* d1, StateType* st0, StateType* st1) {
    if constexpr (S > 0)
      StateType::template processRampPair<S>(x0, x1, n, c0, c1, d0, d1, st0, st1);
  }

  // Both designs' first channel, samples [start, start + count), with equal section counts.
  static void runSteadyPair(SmoothedFilterDesign& a, double* xa, SmoothedFilterDesign& b,
                            double* xb, int start, int count) {
    static constexpr auto table = blockPairTable(std::make_index_sequence<MaxStages + 1>());
    table[a.m_coeffs.numStages](xa + start, xb + start, count, a.m_coeffs.stages,
                                b.m_coeffs.stages, a.m_state[0], b.m_state[0]);
  }

  static void runRampPair(SmoothedFilterDesign& a, double* xa, SmoothedFilterDesign& b,
                          double* xb, int start, int count) {
    static constexpr auto table = rampPairTable(std::make_index_sequence<MaxStages + 1>());
    table[a.m_coeffs.numStages](xa + start, xb + start, count, a.m_coeffs.stages,
                                b.m_coeffs.stages, a.m_step, b.m_step, a.m_state[0],
                                b.m_state[0]);
  }

  void runSteady(double* const* channels, int start, int count) {
    static constexpr auto table = blockTable(std::make_index_sequence<MaxStages + 1>());
    const BlockFn fn = table[m_coeffs.numStages];
    for (int c = 0; c < Channels; ++c) fn(channels[c] + start, count, m_coeffs.stages, m_state[c]);
  }

  void runRamp(double* const* channels, int start, int count) {
    static constexpr auto table = rampTable(std::make_index_sequence<MaxStages + 1>());
    const RampFn fn = table[m_coeffs.numStages];
    // Every channel ramps from the same coefficients with the same steps, so all end equal.
    Biquad rampStart[MaxStages];
    std::copy(m_coeffs.stages, m_coeffs.stages + m_coeffs.numStages, rampStart);
    for (int c = 0; c < Channels; ++c) {
      if (c > 0) std::copy(rampStart, rampStart + m_coeffs.numStages, m_coeffs.stages);
      fn(channels[c] + start, count, m_coeffs.stages, m_step, m_state[c]);
    }
  }

  // Shared with the parameter interface's threads (own cache line).
  alignas(64) SeqLocked<Target> m_target;

  // Processing thread only.
  alignas(64) bool m_started = false;
  std::uint32_t m_generation = 0;
  std::uint32_t m_seenSetCount = 0;
  std::uint64_t m_seenVersion = ~std::uint64_t{0};
  int m_transitionSamples = 0;
  int m_redesignInterval = kDefaultRedesignInterval;
  Params m_from, m_to;
  int m_glidePos = 0, m_glideLength = 0;
  int m_segmentLeft = 0;
  CascadeType m_coeffs;
  CascadeType m_segmentEnd;
  CascadeType m_segmentMid;
  int m_segmentLength = kDefaultRedesignInterval;
  Biquad m_step[MaxStages];
  StateType m_state[Channels][MaxStages];
};

}  // namespace Dsp
