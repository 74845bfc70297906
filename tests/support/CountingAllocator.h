/*
 * Replaces the global operator new forms with ones that first count the allocation, then allocate
 * with malloc or aligned_alloc; every delete form frees with free. A thread that has set
 * threadCounter counts into its own long, and while processWide is on every thread also adds to
 * processCount, so one allocation can be counted in both places. The nothrow forms return null
 * where allocate throws bad_alloc.
 */
#pragma once
// Global allocation functions that count: every allocation of the process while
// `counted_allocation::processWide` is on, and every allocation of a thread whose
// `threadCounter` is set. Replaces the global operator new and delete: include it, or a
// header built on it, in exactly one source file of a program.

#include <atomic>
#include <cstdlib>
#include <new>

namespace counted_allocation {
inline std::atomic<bool> processWide{false};
inline std::atomic<long> processCount{0};
// Only the owning thread increments the long it points at, so a plain long is enough; that long
// must stay alive for as long as the pointer is set.
inline thread_local long* threadCounter = nullptr;

// An alignment of 0 means plain new: malloc with at least one byte. Otherwise the size rounds up
// to a multiple of the alignment: 24 bytes at 32 become 32.
inline void* allocate(std::size_t size, std::size_t alignment = 0) {
    if (threadCounter) ++*threadCounter;
    if (processWide.load(std::memory_order_relaxed)) processCount.fetch_add(1, std::memory_order_relaxed);
    void* p = alignment ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                        : std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
}  // namespace counted_allocation

void* operator new(std::size_t size) { return counted_allocation::allocate(size); }
void* operator new[](std::size_t size) { return counted_allocation::allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return counted_allocation::allocate(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a) {
    return counted_allocation::allocate(size, std::size_t(a));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // The allocation is counted before malloc can fail, so a failed nothrow attempt still counts.
    try {
        return counted_allocation::allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_allocation::allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return counted_allocation::allocate(size, std::size_t(a));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return counted_allocation::allocate(size, std::size_t(a));
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
