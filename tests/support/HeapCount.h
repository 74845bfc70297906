#pragma once
// The bytes glibc's allocator holds for the process, as bench/memory reads them
// (`mallinfo2()`: `uordblks` plus the mapped blocks, `hblkhd`). Sanitizers replace the
// allocator and leave glibc's figures empty, so under them every allocation and free is
// counted through the sanitizer's hooks at the size of the chunk glibc would have given it.

#include <cstddef>
#include <cstdint>

// The bytes held now; only differences mean anything.                          [any]
int64_t heapBytesHeld();
