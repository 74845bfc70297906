// The cost of a block of silence while each effect rings out after a block of noise, at
// points up to a minute into the tail (48 kHz, 4096-frame blocks). The time per block
// should stay flat: a rise late in the tail means state decaying into subnormal numbers.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "audio/fx/effects/EffectManager.h"
#include "audio/fx/misc/Globals.h"

namespace {

constexpr int kFrames = 4096;
constexpr int kSampleRate = 48000;

void runTail(benchmark::State& state) {
    SAMPLE_RATE = kSampleRate;
    SOUND_BUFFER_SIZE = kFrames;
    acquireDenormalKillBuffer();
    {
        EffectManager slot(0, 1);
        slot.changeEffect((int)state.range(0));
        std::vector<float> left(kFrames), right(kFrames);
        uint32_t seed = 1;
        for (int i = 0; i < kFrames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            left[i] = right[i] = (float)((seed >> 8) / 8388608.0 - 1.0);
        }
        slot.process(left.data(), right.data());
        auto silence = [&] {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            slot.process(left.data(), right.data());
        };
        const long blocksBefore = state.range(1) * kSampleRate / kFrames;
        for (long b = 0; b < blocksBefore; ++b) silence();
        for (auto _ : state) {
            silence();
            benchmark::DoNotOptimize(left.data());
            benchmark::DoNotOptimize(right.data());
        }
    }
    releaseDenormalKillBuffer();
}

}  // namespace

// Effect number (1 Reverb … 8 DynamicFilter) and seconds into the tail.
BENCHMARK(runTail)
    ->Name("EffectTail")
    ->ArgsProduct({benchmark::CreateDenseRange(1, 8, 1), {0, 20, 40, 60}})
    ->ArgNames({"number", "seconds"})
    ->Unit(benchmark::kMicrosecond);
