#pragma once
// The block kernels of a section state type (DirectFormII, cascade.h) by run-time section count.
// The kernels take the count as a template argument, so that each cascade length compiles to
// its own unrolled loop with everything in registers; a design's count is known only when it
// is designed (the rounded order), so these tables pick the kernel for it, 0 to MaxStages
// (0 sections: nothing to do).
//
// One lane filters one channel; two lanes filter two channels at once, each with its own
// coefficients and state, with results bit for bit those of one lane on each (cascade.h).
// Stateless: any thread.

#include <array>
#include <cstddef>
#include <utility>

#include "platform/filterkit/cascade.h"

namespace Dsp {

template <int MaxStages, class StateType>
class SectionKernels {
 public:
  // Samples through the sections in place, with fixed coefficients.
  using BlockFn = void (*)(double* x, int count, const Biquad* coefficients, StateType* state);
  // As BlockFn, every coefficient advanced by its step before each sample (a linear ramp);
  // `coefficients` holds the ramp's position and is updated.
  using RampFn = void (*)(double* x, int count, Biquad* coefficients, const Biquad* step, StateType* state);
  // BlockFn and RampFn for two channels at once.
  using BlockPairFn = void (*)(double* x0, double* x1, int count, const Biquad* coefficients0,
                               const Biquad* coefficients1, StateType* state0, StateType* state1);
  using RampPairFn = void (*)(double* x0, double* x1, int count, Biquad* coefficients0, Biquad* coefficients1,
                              const Biquad* step0, const Biquad* step1, StateType* state0, StateType* state1);

  // numStages in 0 to MaxStages.
  static BlockFn block(int numStages) {
    static constexpr auto table = blockTable(std::make_index_sequence<MaxStages + 1>());
    return table[numStages];
  }
  static RampFn ramp(int numStages) {
    static constexpr auto table = rampTable(std::make_index_sequence<MaxStages + 1>());
    return table[numStages];
  }
  static BlockPairFn blockPair(int numStages) {
    static constexpr auto table = blockPairTable(std::make_index_sequence<MaxStages + 1>());
    return table[numStages];
  }
  static RampPairFn rampPair(int numStages) {
    static constexpr auto table = rampPairTable(std::make_index_sequence<MaxStages + 1>());
    return table[numStages];
  }

 private:
  template <std::size_t... S>
  static constexpr std::array<BlockFn, sizeof...(S)> blockTable(std::index_sequence<S...>) {
    return {&blockFor<S>...};
  }
  template <std::size_t... S>
  static constexpr std::array<RampFn, sizeof...(S)> rampTable(std::index_sequence<S...>) {
    return {&rampFor<S>...};
  }
  template <std::size_t... S>
  static constexpr std::array<BlockPairFn, sizeof...(S)> blockPairTable(std::index_sequence<S...>) {
    return {&blockPairFor<S>...};
  }
  template <std::size_t... S>
  static constexpr std::array<RampPairFn, sizeof...(S)> rampPairTable(std::index_sequence<S...>) {
    return {&rampPairFor<S>...};
  }

  template <std::size_t S>
  static void blockFor(double* x, int n, const Biquad* c, StateType* st) {
    if constexpr (S > 0) StateType::template processBlock<S>(x, n, c, st);
  }
  template <std::size_t S>
  static void rampFor(double* x, int n, Biquad* c, const Biquad* d, StateType* st) {
    if constexpr (S > 0) StateType::template processRamp<S>(x, n, c, d, st);
  }
  template <std::size_t S>
  static void blockPairFor(double* x0, double* x1, int n, const Biquad* c0, const Biquad* c1, StateType* st0,
                           StateType* st1) {
    if constexpr (S > 0) StateType::template processBlockPair<S>(x0, x1, n, c0, c1, st0, st1);
  }
  template <std::size_t S>
  static void rampPairFor(double* x0, double* x1, int n, Biquad* c0, Biquad* c1, const Biquad* d0, const Biquad* d1,
                          StateType* st0, StateType* st1) {
    if constexpr (S > 0) StateType::template processRampPair<S>(x0, x1, n, c0, c1, d0, d1, st0, st1);
  }
};

}  // namespace Dsp
