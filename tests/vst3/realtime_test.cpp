// process() on the audio thread must not allocate, at either sample size, with automation, the
// bypass, couplings and a latency change in the block. This binary counts every allocation the
// calling thread makes through the global operator new (tests/support/counting_allocator.h).
//
// (An offline host that processes on its main thread is no real-time context: there the framework
// updates the page for automated parameters at once, and builds their call texts.)

#include <gtest/gtest.h>

#include <thread>

#include "platform/vst3/single_component_effect.h"
#include "tests/support/counting_allocator.h"
#include "tests/vst3/effect_fixture.h"

namespace tc::vst3::testing {
namespace {

template <typename Sample>
void ProcessWithoutAllocating(int32 sampleSize) {
  constexpr int kBlock = 256;
  Effect effect;
  effect.setUp(2, kBlock, sampleSize);
  Planar<Sample> signal = Signal<Sample>(2, kBlock);
  auto pointers = Pointers(signal);
  auto changes = Ref<ParameterChanges>::adopt(new ParameterChanges());
  changes->add(kInputParam, 3, 0.7);  // couples Output, which the host must hear of
  changes->add(kGainParam, 9, 0.4);
  changes->add(kLatencyParam, 0, 0.5);  // a reset and a latency report inside the block
  changes->add(SingleComponentEffect::kBypassParamId, 1, 0.0);
  changes->add(12345, 0, 0.5);

  const auto run = [&] {
    testsupport::AllocationCounting counting;
    for (int block = 0; block < 50; ++block) {
      effect.process(pointers.data(), pointers.data(), 2, block % 2 == 0 ? kBlock : 17, changes.get());
      effect.process(pointers.data(), pointers.data(), 2, 0, changes.get());
    }
  };
  testsupport::ResetCountedAllocations();
  std::thread(run).join();
  EXPECT_EQ(testsupport::CountedAllocations(), 0);
  EXPECT_EQ(effect.plugin->framesProcessed, 25 * (kBlock + 17));
}

TEST(AdapterRealtime, ProcessAllocatesNothing32) { ProcessWithoutAllocating<float>(kSample32); }
TEST(AdapterRealtime, ProcessAllocatesNothing64) { ProcessWithoutAllocating<double>(kSample64); }

}  // namespace
}  // namespace tc::vst3::testing
