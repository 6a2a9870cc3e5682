#pragma once
// SpscQueue: a bounded FIFO between exactly one producing thread and one consuming thread at a
// time, over fixed storage (a ring with a read and a write position). Neither side ever loops,
// retries or waits: a push into a full ring and a pop from an empty one fail at once, and the
// caller decides what to do instead. Each position has one writer: the producer the write
// position, the consumer the read position.
//
// Which thread is the producer may change over time (a host may move its audio processing to
// another thread between blocks) as long as two pushes never overlap; the same holds for pops.
//
// Used between the audio thread and the main thread (notifications one way, the page's MIDI the
// other), where a compare-exchange loop could make the audio thread go round again and again
// while another producer is in the way.

#include <array>
#include <atomic>
#include <cstddef>
#include <type_traits>

namespace tc::fw {

template <typename T, std::size_t Capacity>
class SpscQueue {
  static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");
  static_assert(std::is_trivially_copyable_v<T>, "entries are copied bytewise between threads");

 public:
  SpscQueue() = default;
  SpscQueue(const SpscQueue&) = delete;
  SpscQueue& operator=(const SpscQueue&) = delete;

  static constexpr std::size_t capacity() { return Capacity; }

  // [producer thread] False when the queue is full.
  bool TryPush(const T& value) {
    const std::size_t write = mWrite.load(std::memory_order_relaxed);
    if (write - mRead.load(std::memory_order_acquire) == Capacity) return false;
    mCells[write & kMask] = value;
    mWrite.store(write + 1, std::memory_order_release);
    return true;
  }

  // [consumer thread] False when the queue is empty.
  bool TryPop(T& value) {
    const std::size_t read = mRead.load(std::memory_order_relaxed);
    if (read == mWrite.load(std::memory_order_acquire)) return false;
    value = mCells[read & kMask];
    mRead.store(read + 1, std::memory_order_release);
    return true;
  }

 private:
  static constexpr std::size_t kMask = Capacity - 1;

  std::array<T, Capacity> mCells{};
  alignas(64) std::atomic<std::size_t> mWrite{0};  // written by the producer only
  alignas(64) std::atomic<std::size_t> mRead{0};   // written by the consumer only
};

}  // namespace tc::fw
