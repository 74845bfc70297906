#pragma once
// Counts the blocks a marked thread takes from the C library's allocator (malloc, calloc,
// realloc and their kin), operator new's and the C library's own included: a thread's
// first touch of the thread-local block of a library loaded at run time allocates through
// malloc, where operator new's counters (ThreadAllocationCounter.h) see nothing. Under a
// sanitizer through its allocator's hooks; otherwise by putting counting functions in front
// of glibc's. Include it in exactly one file of a program.

#include <atomic>
#include <cstddef>

namespace malloc_counter {
inline std::atomic<long> allocations{0};
// Set on the thread whose allocations are counted, while they are.
inline thread_local bool countHere = false;
// Runs inside the allocator: neither allocates nor locks.
inline void seen() {
    if (countHere) allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace malloc_counter

// Counts the calling thread's allocations while it lives.
class ThreadMallocCounter {
public:
    ThreadMallocCounter() {
        malloc_counter::allocations = 0;
        malloc_counter::countHere = true;
    }
    ~ThreadMallocCounter() { malloc_counter::countHere = false; }
    ThreadMallocCounter(const ThreadMallocCounter&) = delete;
    ThreadMallocCounter& operator=(const ThreadMallocCounter&) = delete;
    long count() const { return malloc_counter::allocations.load(); }
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

// The sanitizers' allocator interface (compiler-rt's sanitizer/allocator_interface.h, which
// g++ does not install).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocate)(const volatile void*, std::size_t),
                                                         void (*onFree)(const volatile void*));

namespace {
const bool mallocCounterInstalled = __sanitizer_install_malloc_and_free_hooks(
    [](const volatile void*, std::size_t) { malloc_counter::seen(); }, [](const volatile void*) {});
}  // namespace

#else

#include <cerrno>

// glibc's allocator under its own names: the functions below count, then call it.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);

void* malloc(std::size_t size) noexcept {
    malloc_counter::seen();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
    malloc_counter::seen();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) noexcept {
    malloc_counter::seen();
    return __libc_realloc(pointer, size);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept {
    malloc_counter::seen();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    malloc_counter::seen();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** pointer, std::size_t alignment, std::size_t size) noexcept {
    malloc_counter::seen();
    if (alignment % sizeof(void*) || (alignment & (alignment - 1))) return EINVAL;
    *pointer = __libc_memalign(alignment, size);
    return *pointer || !size ? 0 : ENOMEM;
}
}

#endif
