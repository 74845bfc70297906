#pragma once
// Counts the mutexes a marked thread waits for (pthread_mutex_lock; a try-lock never
// waits and is not counted): shows that a render thread takes no waiting lock. Replaces
// pthread_mutex_lock: include it, or a header built on it, in exactly one file of a
// program. ThreadSanitizer must keep its own pthread_mutex_lock to see the locks, so
// under it nothing is counted and `kLocksCounted` is false.

#include <atomic>

#include <dlfcn.h>
#include <pthread.h>

namespace lock_counter {
inline std::atomic<long> locks{0};
// Set on the thread whose locks are counted, while they are.
inline thread_local bool countHere = false;
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kLocksCounted = false;
#else
inline constexpr bool kLocksCounted = true;
#endif
}  // namespace lock_counter

#if !defined(__SANITIZE_THREAD__)
namespace {
using LockFunction = int (*)(pthread_mutex_t*);
// Found before main, so that the lookup neither allocates nor locks while counting.
// Other static initialisers may lock before this one has run: the lookup is then made at
// the first lock.
LockFunction lookUpMutexLock() { return reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock")); }
std::atomic<LockFunction> realMutexLock{lookUpMutexLock()};
}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    if (lock_counter::countHere) lock_counter::locks.fetch_add(1, std::memory_order_relaxed);
    LockFunction real = realMutexLock.load(std::memory_order_relaxed);
    if (!real) {
        real = lookUpMutexLock();
        realMutexLock.store(real, std::memory_order_relaxed);
    }
    return real(mutex);
}
#endif
