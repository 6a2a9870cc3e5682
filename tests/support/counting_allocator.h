#pragma once
// Counts the allocations that a thread makes through the global operator new, for the tests that
// check an audio-thread path allocates nothing. counting_allocator.cpp replaces the global
// operators; an executable takes it through the tc_counting_allocator object library, which puts
// them into that executable once.

namespace tc::testsupport {

// While an object of this class lives, every allocation its thread makes through the global
// operator new (plain or array) is counted. Other threads' allocations are not.
class AllocationCounting {
 public:
  AllocationCounting();
  ~AllocationCounting();
  AllocationCounting(const AllocationCounting&) = delete;
  AllocationCounting& operator=(const AllocationCounting&) = delete;
};

// The allocations counted, on any thread, since the program started or the last reset.
int CountedAllocations();
void ResetCountedAllocations();

}  // namespace tc::testsupport
