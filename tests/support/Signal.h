#pragma once
// Measures of rendered sound that several tests take.

#include <cmath>
#include <cstddef>
#include <vector>

// Root mean square of `count` samples; 0 for none.
inline double rms(const float* samples, std::size_t count) {
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
    return count ? std::sqrt(sum / double(count)) : 0;
}
inline double rms(const std::vector<float>& samples) { return rms(samples.data(), samples.size()); }
