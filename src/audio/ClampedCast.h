#pragma once
// Float-to-integer conversion without undefined behaviour: C++ leaves a cast of NaN,
// infinity or an out-of-range value undefined (x86 gives the "integer indefinite" value),
// while the DSP code relies on "negative becomes 0" and "infinity becomes the largest
// value". NaN becomes 0.

#include <limits>
#include <type_traits>

template <class Int>
constexpr Int clampedCast(double value) {
    static_assert(std::is_integral_v<Int>);
    constexpr Int lo = std::numeric_limits<Int>::min();
    constexpr Int hi = std::numeric_limits<Int>::max();
    if (value != value) return 0;
    if (value <= static_cast<double>(lo)) return lo;
    // (double)hi may round up to 2^N, which is already out of range.
    if (value >= static_cast<double>(hi)) return hi;
    return static_cast<Int>(value);
}
