#pragma once
// Counts the allocations the calling thread makes while a `ThreadAllocationCounter`
// lives, to show that render work allocates nothing. Replaces the global operator new
// and delete: include it in exactly one source file of a test program.

#include <cstdlib>
#include <new>

namespace allocation_counting {
inline thread_local long* counter = nullptr;

inline void* allocate(std::size_t size, std::size_t alignment = 0) {
    if (counter) ++*counter;
    void* p = alignment ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                        : std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
}  // namespace allocation_counting

class ThreadAllocationCounter {
public:
    ThreadAllocationCounter() { allocation_counting::counter = &count_; }
    ~ThreadAllocationCounter() { allocation_counting::counter = nullptr; }
    ThreadAllocationCounter(const ThreadAllocationCounter&) = delete;
    ThreadAllocationCounter& operator=(const ThreadAllocationCounter&) = delete;
    long count() const { return count_; }

private:
    long count_ = 0;
};

void* operator new(std::size_t size) { return allocation_counting::allocate(size); }
void* operator new[](std::size_t size) { return allocation_counting::allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocation_counting::allocate(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocation_counting::allocate(size, std::size_t(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try { return allocation_counting::allocate(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try { return allocation_counting::allocate(size); } catch (...) { return nullptr; }
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    try { return allocation_counting::allocate(size, std::size_t(a)); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    try { return allocation_counting::allocate(size, std::size_t(a)); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
