#pragma once
// LockFreeQueue: a bounded multi-producer, multi-consumer FIFO over fixed storage (the cell
// sequence scheme of D. Vyukov's bounded MPMC queue). Pushing and popping never allocate and never
// take a lock; a full queue refuses the push and an empty one refuses the pop, so the caller
// decides what to do instead. A producer may go round again while another producer is in the way,
// so the audio thread does not use it (see spsc_queue.h); it carries notifications from threads
// other than the main and the audio thread to the main thread.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tc::fw {

// How many times this thread went round a loop of a LockFreeQueue because another thread was in
// the way (a compare-exchange lost to it, or it took the position first): the tests check that
// the audio thread never does.
inline thread_local std::uint64_t tLockFreeQueueRetries = 0;

template <typename T, std::size_t Capacity>
class LockFreeQueue {
  static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");
  static_assert(std::is_trivially_copyable_v<T>, "entries are copied bytewise between threads");

 public:
  LockFreeQueue() {
    for (std::size_t i = 0; i < Capacity; ++i) mCells[i].sequence.store(i, std::memory_order_relaxed);
  }
  LockFreeQueue(const LockFreeQueue&) = delete;
  LockFreeQueue& operator=(const LockFreeQueue&) = delete;

  static constexpr std::size_t capacity() { return Capacity; }

  // False when the queue is full.
  bool TryPush(const T& value) {
    std::size_t pos = mEnqueuePos.load(std::memory_order_relaxed);
    Cell* cell = nullptr;
    for (;;) {
      cell = &mCells[pos & kMask];
      const std::size_t sequence = cell->sequence.load(std::memory_order_acquire);
      const auto difference = static_cast<std::intptr_t>(sequence) - static_cast<std::intptr_t>(pos);
      if (difference == 0) {
        // The cell is free for this position: claim the position.
        if (mEnqueuePos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
      } else if (difference < 0) {
        return false;  // the consumer has not freed this cell yet: full
      } else {
        pos = mEnqueuePos.load(std::memory_order_relaxed);
      }
      ++tLockFreeQueueRetries;
    }
    cell->value = value;
    cell->sequence.store(pos + 1, std::memory_order_release);
    return true;
  }

  // False when the queue is empty (or the next entry is still being written).
  bool TryPop(T& value) {
    std::size_t pos = mDequeuePos.load(std::memory_order_relaxed);
    Cell* cell = nullptr;
    for (;;) {
      cell = &mCells[pos & kMask];
      const std::size_t sequence = cell->sequence.load(std::memory_order_acquire);
      const auto difference = static_cast<std::intptr_t>(sequence) - static_cast<std::intptr_t>(pos + 1);
      if (difference == 0) {
        if (mDequeuePos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
      } else if (difference < 0) {
        return false;
      } else {
        pos = mDequeuePos.load(std::memory_order_relaxed);
      }
      ++tLockFreeQueueRetries;
    }
    value = cell->value;
    cell->sequence.store(pos + kMask + 1, std::memory_order_release);
    return true;
  }

 private:
  static constexpr std::size_t kMask = Capacity - 1;

  struct Cell {
    std::atomic<std::size_t> sequence{0};
    T value{};
  };

  std::array<Cell, Capacity> mCells;
  alignas(64) std::atomic<std::size_t> mEnqueuePos{0};
  alignas(64) std::atomic<std::size_t> mDequeuePos{0};
};

}  // namespace tc::fw
