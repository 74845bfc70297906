#pragma once
// Scoped flush-to-zero and denormals-are-zero for the calling thread: subnormal results
// become 0 and subnormal inputs read as 0 while the guard lives; the previous mode comes
// back when it ends. Decaying filter and all-pass states then cost no more than signal.
// x86-64 uses MXCSR, aarch64 FPCR (its FZ bit does both); elsewhere the guard does nothing.
//
// Render thread: two register accesses, no allocation, no lock. Hold it only around the
// plug-in's own arithmetic, never across a host callback.

#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

class FlushDenormalsScope {
public:
#if defined(__x86_64__) || defined(_M_X64)
    FlushDenormalsScope() : saved(_mm_getcsr()) { _mm_setcsr(saved | kFlushToZero | kDenormalsAreZero); }
    ~FlushDenormalsScope() { _mm_setcsr(saved); }

private:
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    unsigned saved;
#elif defined(__aarch64__)
    FlushDenormalsScope() {
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(saved));
        write(saved | kFlushToZero);
    }
    ~FlushDenormalsScope() { write(saved); }

private:
    static void write(uint64_t value) { __asm__ __volatile__("msr fpcr, %0" : : "r"(value)); }
    static constexpr uint64_t kFlushToZero = uint64_t{1} << 24;
    uint64_t saved = 0;
#else
    FlushDenormalsScope() = default;
#endif

public:
    FlushDenormalsScope(const FlushDenormalsScope&) = delete;
    FlushDenormalsScope& operator=(const FlushDenormalsScope&) = delete;
};
