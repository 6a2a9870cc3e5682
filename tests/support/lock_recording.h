#pragma once
// Records the locks that a thread takes, for the tests that check which locks an audio-thread
// path may take. lock_recording.cpp defines pthread_mutex_lock, pthread_mutex_trylock,
// pthread_rwlock_rdlock and pthread_rwlock_wrlock in the executable (in front of the C
// library's, which they call); an executable takes it through the tc_lock_recording object
// library. std::mutex, std::shared_mutex and their relatives all come down to these. Linux only.

#include <cstddef>

namespace tc::testsupport {

// While an object of this class lives, every lock its thread takes is recorded (the address of
// the lock object; the first kMaxRecordedLocks of them). Other threads' locks are not.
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
