// Runs each effect of the slot over 4096-frame stereo blocks at 48 kHz and reports the
// frames processed per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "audio/fx/effects/EffectManager.h"
#include "audio/fx/misc/Globals.h"

namespace {

constexpr int kFrames = 4096;

void fillNoise(std::vector<float>& block, uint32_t seed) {
    for (float& v : block) {
        seed = seed * 1664525u + 1013904223u;
        v = (float)((seed >> 8) / 8388608.0 - 1.0) * 0.5f;
    }
}

void runEffect(benchmark::State& state) {
    SAMPLE_RATE = 48000;
    SOUND_BUFFER_SIZE = kFrames;
    acquireDenormalKillBuffer();
    {
        EffectManager slot(0, 1);
        slot.changeEffect((int)state.range(0));
        std::vector<float> sourceLeft(kFrames), sourceRight(kFrames);
        fillNoise(sourceLeft, 1);
        fillNoise(sourceRight, 2);
        std::vector<float> left(kFrames), right(kFrames);
        for (auto _ : state) {
            left = sourceLeft;
            right = sourceRight;
            slot.process(left.data(), right.data());
            benchmark::DoNotOptimize(left.data());
            benchmark::DoNotOptimize(right.data());
        }
        state.counters["samples/s"] =
            benchmark::Counter((double)state.iterations() * kFrames, benchmark::Counter::kIsRate);
    }
    releaseDenormalKillBuffer();
}

}  // namespace

// 1 Reverb, 2 Echo, 3 Chorus, 4 Phaser, 5 Alienwah, 6 Distorsion, 7 EQ, 8 DynamicFilter
BENCHMARK(runEffect)->Name("Effect")->DenseRange(1, 8)->ArgName("number");
