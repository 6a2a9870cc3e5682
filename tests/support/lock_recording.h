#pragma once
// Records the locks that a thread takes and the waits it makes, for the tests that check that an
// audio-thread path takes none. lock_recording.cpp defines pthread_mutex_lock, _trylock and
// _timedlock, pthread_rwlock_rdlock and _wrlock, pthread_spin_lock, pthread_cond_wait and
// _timedwait, sem_wait and sem_timedwait, and the ways a spin backs off (sched_yield, nanosleep,
// clock_nanosleep, usleep) in the executable, in front of the C library's, which they call; an
// executable takes it through the tc_lock_recording object library. std::mutex,
// std::shared_mutex, std::condition_variable, std::this_thread::sleep_for and yield all come down
// to these. Linux only.

#include <cstddef>

namespace tc::testsupport {

// While an object of this class lives, every lock its thread takes and every wait it makes is
// recorded (the address of the lock, condition or semaphore, or of the function that sleeps or
// yields; the first kMaxRecordedLocks of them). Other threads' are not.
class LockRecording {
 public:
  LockRecording();
  ~LockRecording();
  LockRecording(const LockRecording&) = delete;
  LockRecording& operator=(const LockRecording&) = delete;
};

inline constexpr std::size_t kMaxRecordedLocks = 4096;

// The locks taken while recording, on any thread, since the program started or the last reset.
std::size_t RecordedLockCount();
const void* RecordedLock(std::size_t index);  // index < min(count, kMaxRecordedLocks)
void ResetRecordedLocks();

}  // namespace tc::testsupport
