#pragma once
// Shared helpers of the effect tests: stereo blocks, the engine globals for one test and a
// fixture holding an effect's two output buffers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/fx/misc/Globals.h"

namespace fxtest {

constexpr int kFrames = 4096;

// Sets SAMPLE_RATE and SOUND_BUFFER_SIZE for one test and puts them back afterwards.
class EngineGlobals {
public:
    EngineGlobals(int sampleRate = 48000, int bufferSize = kFrames)
        : sampleRate_(SAMPLE_RATE), bufferSize_(SOUND_BUFFER_SIZE), denormals_(denormalkillbuf) {
        SAMPLE_RATE = sampleRate;
        SOUND_BUFFER_SIZE = bufferSize;
        denormalkillbuf = nullptr;
    }
    ~EngineGlobals() {
        SAMPLE_RATE = sampleRate_;
        SOUND_BUFFER_SIZE = bufferSize_;
        denormalkillbuf = denormals_;
    }

private:
    int sampleRate_;
    int bufferSize_;
    float* denormals_;
};

// The engine globals and the two wet buffers an effect under test writes into.
struct EffectFixture : ::testing::Test {
    EngineGlobals globals;
    std::vector<float> outLeft = std::vector<float>(kFrames, 0.0f);
    std::vector<float> outRight = std::vector<float>(kFrames, 0.0f);
};

// One row of a byte-parameter table: the byte set at `index` and the byte read back.
struct ByteCase {
    const char* name;
    int index;
    unsigned char value;
    unsigned char readBack;
};

struct StereoBlock {
    std::vector<float> left = std::vector<float>(kFrames, 0.0f);
    std::vector<float> right = std::vector<float>(kFrames, 0.0f);
};

// Deterministic full-scale noise in -1..1.
inline StereoBlock noiseBlock(uint32_t seed) {
    StereoBlock block;
    uint32_t x = seed * 2654435761u + 1u;
    for (int i = 0; i < kFrames; ++i) {
        x = x * 1664525u + 1013904223u;
        block.left[i] = (float)((x >> 8) / 8388608.0 - 1.0);
        x = x * 1664525u + 1013904223u;
        block.right[i] = (float)((x >> 8) / 8388608.0 - 1.0);
    }
    return block;
}

inline StereoBlock impulseBlock() {
    StereoBlock block;
    block.left[0] = 1.0f;
    block.right[0] = 1.0f;
    return block;
}

inline bool allFinite(const float* samples, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(samples[i])) return false;
    return true;
}

// Sum of the magnitudes of a block: above 0 exactly when some sample is not zero.
inline float sumOfMagnitudes(const std::vector<float>& samples) {
    float sum = 0.0f;
    for (float v : samples) sum += std::fabs(v);
    return sum;
}

// True when no sample is a subnormal number (a denormal stall).
inline bool noSubnormals(const float* samples, int n) {
    for (int i = 0; i < n; ++i)
        if (std::fpclassify(samples[i]) == FP_SUBNORMAL) return false;
    return true;
}

}  // namespace fxtest
