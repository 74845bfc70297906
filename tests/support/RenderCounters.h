#pragma once
// Counts every allocation the process makes, and every mutex the counting thread locks,
// while counting is on: shows that a render call allocates nothing and takes no lock.
// Replaces the global allocation functions and pthread_mutex_lock: include it in exactly
// one file of a test program.

#include <atomic>

#include <dlfcn.h>
#include <pthread.h>

#include "support/CountingAllocator.h"

namespace render_counters {
inline std::atomic<bool>& counting = counted_allocation::processWide;
inline std::atomic<long>& allocations = counted_allocation::processCount;
// Locks taken by the thread that turned counting on.
inline std::atomic<long> locks{0};
inline thread_local bool countLocksHere = false;

inline void start() {
    allocations = 0;
    locks = 0;
    countLocksHere = true;
    counting = true;
}
inline void stop() {
    counting = false;
    countLocksHere = false;
}
} // namespace render_counters

namespace {
using LockFunction = int (*)(pthread_mutex_t*);
// Found before main, so that the lookup neither allocates nor locks while counting.
// Other static initialisers may lock before this one has run: the lookup is then made at
// the first lock.
LockFunction lookUpMutexLock() { return reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock")); }
std::atomic<LockFunction> realMutexLock{lookUpMutexLock()};
} // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    if (render_counters::countLocksHere && render_counters::counting.load(std::memory_order_relaxed))
        render_counters::locks.fetch_add(1, std::memory_order_relaxed);
    LockFunction real = realMutexLock.load(std::memory_order_relaxed);
    if (!real) {
        real = lookUpMutexLock();
        realMutexLock.store(real, std::memory_order_relaxed);
    }
    return real(mutex);
}
