// The global operator new and delete of a test executable that counts allocations (see
// counting_allocator.h).
#include "tests/support/counting_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

// The replacements pair malloc with free; the compiler cannot see that through the standard
// library's inlined allocator calls.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
thread_local bool gCounting = false;
std::atomic<int> gAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (gCounting) gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace tc::testsupport {

AllocationCounting::AllocationCounting() { gCounting = true; }
AllocationCounting::~AllocationCounting() { gCounting = false; }

int CountedAllocations() { return gAllocations.load(); }
void ResetCountedAllocations() { gAllocations.store(0); }

}  // namespace tc::testsupport
