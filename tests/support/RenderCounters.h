#pragma once
// Counts every allocation the process makes, and every mutex the counting thread locks,
// while counting is on: shows that a render call allocates nothing and takes no lock.
// Replaces the global allocation functions and pthread_mutex_lock: include it in exactly
// one file of a test program.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <dlfcn.h>
#include <pthread.h>

namespace render_counters {
inline std::atomic<bool> counting{false};
inline std::atomic<long> allocations{0};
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
using render_counters::allocations;
using render_counters::counting;

using LockFunction = int (*)(pthread_mutex_t*);
// Found before main, so that the lookup neither allocates nor locks while counting.
// Other static initialisers may lock before this one has run: the lookup is then made at
// the first lock.
LockFunction lookUpMutexLock() { return reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock")); }
std::atomic<LockFunction> realMutexLock{lookUpMutexLock()};

void* allocate(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = static_cast<std::size_t>(alignment);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
} // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    if (render_counters::countLocksHere && counting.load(std::memory_order_relaxed))
        render_counters::locks.fetch_add(1, std::memory_order_relaxed);
    LockFunction real = realMutexLock.load(std::memory_order_relaxed);
    if (!real) {
        real = lookUpMutexLock();
        realMutexLock.store(real, std::memory_order_relaxed);
    }
    return real(mutex);
}

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try { return allocate(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try { return allocate(size); } catch (...) { return nullptr; }
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    try { return allocateAligned(size, a); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    try { return allocateAligned(size, a); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

