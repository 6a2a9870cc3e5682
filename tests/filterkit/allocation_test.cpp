// Setting parameters, the order or the sample rate (a rebuild), gliding and processing never
// allocate: the designs keep fixed storage for their largest order.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "tests/filterkit/test_support.h"

namespace {
std::atomic<long> gAllocations{0};
std::atomic<bool> gCounting{false};
}  // namespace

// The replacement pairs malloc with free; GCC cannot see that operator new is replaced too.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (gCounting.load()) ++gAllocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace tc_test;

TEST(FixedStorage, ParameterOrderAndRateChangesDoNotAllocate) {
  std::vector<std::unique_ptr<Dsp::Filter>> designs;
  for (int id = 0; id < kDesignCount; ++id) designs.push_back(makeDesign(id, 1323));
  std::vector<double> block(512, 0.25);
  double* channels[1] = {block.data()};

  gCounting = true;
  for (auto& f : designs) {
    Dsp::Params p = f->getDefaultParams();
    p[0] = 48000;
    p[1] = 8;
    f->setParams(p);
    f->process(512, channels);
    f->setParamById(Dsp::idOrder, 2);
    f->setParamById(Dsp::idGain, 3);
    f->setParamById(Dsp::idFrequency, 700);
    f->process(512, channels);
    (void)f->response(0.01);
    f->reset();
  }
  // A rebuild for a new sample rate: in place.
  for (auto& f : designs) {
    if (auto* shelf = dynamic_cast<Smoothed<Dsp::Butterworth::Design::BandShelf<8>>*>(f.get())) {
      shelf->reinit(5760);
      shelf->setParamById(Dsp::idSampleRate, 192000);
      shelf->process(512, channels);
    }
  }
  gCounting = false;
  EXPECT_EQ(gAllocations.load(), 0);
}

}  // namespace
