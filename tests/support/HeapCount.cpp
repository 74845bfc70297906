#include "support/HeapCount.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

#include <atomic>

// The sanitizers' allocator interface (compiler-rt's sanitizer/allocator_interface.h, which
// g++ does not install).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*onAllocate)(const volatile void*, std::size_t),
                                              void (*onFree)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
}

namespace {

// glibc's chunk for a request of `bytes`: its size word added, rounded up to 16, at least
// 32. (A block of 128 KiB or more glibc maps whole pages for, a little more; an instance
// makes none.)
int64_t chunkBytes(std::size_t bytes) {
    const std::size_t chunk = (bytes + sizeof(std::size_t) + 15) & ~std::size_t(15);
    return int64_t(chunk < 32 ? 32 : chunk);
}

std::atomic<int64_t> held{0};

// The hooks run inside the allocator: they neither allocate nor lock.
void onAllocate(const volatile void*, std::size_t bytes) { held.fetch_add(chunkBytes(bytes)); }
void onFree(const volatile void* pointer) {
    // Still allocated while the hook runs.
    if (pointer) held.fetch_sub(chunkBytes(__sanitizer_get_allocated_size(pointer)));
}

const bool installed = __sanitizer_install_malloc_and_free_hooks(onAllocate, onFree) != 0;

}  // namespace

int64_t heapBytesHeld() { return installed ? held.load() : 0; }

#else

#include <malloc.h>

int64_t heapBytesHeld() {
    const struct mallinfo2 info = mallinfo2();
    return int64_t(info.uordblks + info.hblkhd);
}

#endif
