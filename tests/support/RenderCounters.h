#pragma once
// Counts every allocation the process makes, and every mutex the counting thread locks,
// while counting is on: shows that a render call allocates nothing and takes no lock.
// Replaces the global allocation functions and pthread_mutex_lock: include it in exactly
// one file of a test program.

#include <atomic>

#include "support/CountingAllocator.h"
#include "support/LockCounter.h"

namespace render_counters {
inline std::atomic<bool>& counting = counted_allocation::processWide;
inline std::atomic<long>& allocations = counted_allocation::processCount;
// Locks taken by the thread that turned counting on.
inline std::atomic<long>& locks = lock_counter::locks;

inline void start() {
    allocations = 0;
    locks = 0;
    lock_counter::countHere = true;
    counting = true;
}
inline void stop() {
    counting = false;
    lock_counter::countHere = false;
}
}  // namespace render_counters
