// The lock and wait entry points of a test executable that records them (see lock_recording.h).
#include "tests/support/lock_recording.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace {

// Only a thread that holds a LockRecording records; calls from every other thread pass straight
// through to the real functions.
thread_local bool gRecording = false;
// Counts every recorded call, even past kMaxRecordedLocks, while only the first kMaxRecordedLocks
// addresses are kept in gLocks.
std::atomic<std::size_t> gCount{0};
std::atomic<const void*> gLocks[tc::testsupport::kMaxRecordedLocks];

void Record(const void* lock) {
  if (!gRecording) return;
  // fetch_add gives each recorded call its own slot, so threads recording at the same time never
  // write the same entry.
  const std::size_t slot = gCount.fetch_add(1, std::memory_order_relaxed);
  if (slot < tc::testsupport::kMaxRecordedLocks) gLocks[slot].store(lock, std::memory_order_relaxed);
}

template <typename Fn>
Fn Next(const char* name) {
  // RTLD_NEXT finds the next definition of the name after this object in lookup order, the
  // library's own function, which each wrapper forwards to.
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int pthread_mutex_lock(pthread_mutex_t* mutex) {
  // The lookup runs once, on the first call, through the static local; Record comes before
  // forwarding, so a call that then blocks has already been recorded.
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

int pthread_mutex_timedlock(pthread_mutex_t* mutex, const struct timespec* until) {
  static const auto next = Next<int (*)(pthread_mutex_t*, const struct timespec*)>("pthread_mutex_timedlock");
  Record(mutex);
  return next(mutex, until);
}

int pthread_spin_lock(pthread_spinlock_t* lock) {
  static const auto next = Next<int (*)(pthread_spinlock_t*)>("pthread_spin_lock");
  // The double cast drops the volatile from the spinlock's type so that its address fits Record's
  // const void*.
  Record(const_cast<const void*>(static_cast<const volatile void*>(lock)));
  return next(lock);
}

int pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex) {
  static const auto next = Next<int (*)(pthread_cond_t*, pthread_mutex_t*)>("pthread_cond_wait");
  // A wait is recorded under the condition variable's address, not under the mutex it is given.
  Record(cond);
  return next(cond, mutex);
}

int pthread_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex, const struct timespec* until) {
  static const auto next =
      Next<int (*)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*)>("pthread_cond_timedwait");
  Record(cond);
  return next(cond, mutex, until);
}

int sem_wait(sem_t* semaphore) {
  static const auto next = Next<int (*)(sem_t*)>("sem_wait");
  Record(semaphore);
  return next(semaphore);
}

int sem_timedwait(sem_t* semaphore, const struct timespec* until) {
  static const auto next = Next<int (*)(sem_t*, const struct timespec*)>("sem_timedwait");
  Record(semaphore);
  return next(semaphore, until);
}

// Yielding and sleeping are waits too (a spin that backs off): recorded under the function.
int sched_yield() {
  static const auto next = Next<int (*)()>("sched_yield");
  // The key is the function's own address, which no lock or semaphore can share, so a test can
  // tell a yield or sleep apart from a lock.
  Record(reinterpret_cast<const void*>(&sched_yield));
  return next();
}

int nanosleep(const struct timespec* duration, struct timespec* left) {
  static const auto next = Next<int (*)(const struct timespec*, struct timespec*)>("nanosleep");
  Record(reinterpret_cast<const void*>(&nanosleep));
  return next(duration, left);
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* until, struct timespec* left) {
  static const auto next = Next<int (*)(clockid_t, int, const struct timespec*, struct timespec*)>("clock_nanosleep");
  Record(reinterpret_cast<const void*>(&clock_nanosleep));
  return next(clock, flags, until, left);
}

int usleep(useconds_t microseconds) {
  static const auto next = Next<int (*)(useconds_t)>("usleep");
  Record(reinterpret_cast<const void*>(&usleep));
  return next(microseconds);
}

}  // extern "C"

namespace tc::testsupport {

LockRecording::LockRecording() { gRecording = true; }
LockRecording::~LockRecording() { gRecording = false; }

std::size_t RecordedLockCount() { return gCount.load(); }
const void* RecordedLock(std::size_t index) { return gLocks[index].load(); }
// Only the count goes back to zero; the stored addresses stay until new calls overwrite their
// slots.
void ResetRecordedLocks() { gCount.store(0); }

}  // namespace tc::testsupport
