// The lock entry points of a test executable that records locks (see lock_recording.h).
#include "tests/support/lock_recording.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>

namespace {

thread_local bool gRecording = false;
std::atomic<std::size_t> gCount{0};
std::atomic<const void*> gLocks[tc::testsupport::kMaxRecordedLocks];

void Record(const void* lock) {
  if (!gRecording) return;
  const std::size_t slot = gCount.fetch_add(1, std::memory_order_relaxed);
  if (slot < tc::testsupport::kMaxRecordedLocks) gLocks[slot].store(lock, std::memory_order_relaxed);
}

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int pthread_mutex_lock(pthread_mutex_t* mutex) {
  static const auto next = Next<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
  Record(mutex);
  return next(mutex);
}

int pthread_mutex_trylock(pthread_mutex_t* mutex) {
  static const auto next = Next<int (*)(pthread_mutex_t*)>("pthread_mutex_trylock");
  Record(mutex);
  return next(mutex);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* lock) {
  static const auto next = Next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_rdlock");
  Record(lock);
  return next(lock);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* lock) {
  static const auto next = Next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_wrlock");
  Record(lock);
  return next(lock);
}

}  // extern "C"

namespace tc::testsupport {

LockRecording::LockRecording() { gRecording = true; }
LockRecording::~LockRecording() { gRecording = false; }

std::size_t RecordedLockCount() { return gCount.load(); }
const void* RecordedLock(std::size_t index) { return gLocks[index].load(); }
void ResetRecordedLocks() { gCount.store(0); }

}  // namespace tc::testsupport
