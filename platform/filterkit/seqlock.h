#pragma once
// A value shared between threads without blocking readers or writers for long: a sequence lock
// over atomic words. Writers take turns (a writer waits only for another writer's few
// microseconds of copying); a reader never makes a writer wait and either retries (load) or
// gives up at once (tryLoad) when it overlaps a write. The value lives in place: nothing is
// allocated or freed, so a reader can never see freed memory.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Dsp {

template <class T>
class SeqLocked {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  SeqLocked() { store(T{}); }
  explicit SeqLocked(const T& initial) { store(initial); }
  SeqLocked(const SeqLocked&) = delete;
  SeqLocked& operator=(const SeqLocked&) = delete;

  // Changes the value: `change(T&)` edits a copy that is then published whole.
  template <class Change>
  void modify(Change&& change) {
    const std::uint64_t s = lockForWrite();
    T value;
    readWords(value);
    change(value);
    writeWords(value);
    mSequence.store(s + 2, std::memory_order_release);
  }

  void store(const T& value) {
    modify([&](T& v) { v = value; });
  }

  // A consistent copy; retries while a write is under way.
  T load() const {
    T value;
    while (!tryLoad(value)) {
    }
    return value;
  }

  // One attempt: false (value untouched or partial) when a write overlapped the read. On
  // success `version` (if given) receives the version() the copy belongs to.
  bool tryLoad(T& value, std::uint64_t* version = nullptr) const {
    const std::uint64_t before = mSequence.load(std::memory_order_acquire);
    if (before & 1u) return false;
    readWords(value);
    if (mSequence.load(std::memory_order_relaxed) != before) return false;
    if (version) *version = before;
    return true;
  }

  // Changes with every write: lets a reader skip a copy when nothing changed.
  std::uint64_t version() const { return mSequence.load(std::memory_order_acquire); }

 private:
  static constexpr std::size_t kWords = (sizeof(T) + 7) / 8;

  std::uint64_t lockForWrite() {
    std::uint64_t s = mSequence.load(std::memory_order_relaxed);
    for (;;) {
      if (!(s & 1u) &&
          mSequence.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        return s;
      }
      s = mSequence.load(std::memory_order_relaxed);
    }
  }

  // Acquire loads: a word written by an overlapping writer makes the sequence re-read below see
  // that writer's odd count, so the copy is discarded.
  void readWords(T& value) const {
    std::uint64_t buffer[kWords];
    for (std::size_t i = 0; i < kWords; ++i) buffer[i] = mWords[i].load(std::memory_order_acquire);
    std::memcpy(&value, buffer, sizeof(T));
  }

  void writeWords(const T& value) {
    std::uint64_t buffer[kWords] = {};
    std::memcpy(buffer, &value, sizeof(T));
    for (std::size_t i = 0; i < kWords; ++i) mWords[i].store(buffer[i], std::memory_order_release);
  }

  std::atomic<std::uint64_t> mSequence{0};
  std::atomic<std::uint64_t> mWords[kWords] = {};
};

}  // namespace Dsp
