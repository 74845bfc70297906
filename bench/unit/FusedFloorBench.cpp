// The floor of the unit's render: its per-frame arithmetic at the defaults, in the written
// order (input read, crossover, denormal add, phaser with its gain ramp, slot blend, band
// sum, dry/wet blend, the limiter's full-scale check, output write), fused by hand into one
// loop over plain locals, with no call, pass or buffer of the unit around it. Compare its
// time per frame with BM_UnitRender/512 of the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "extension/kernel/ParameterTable.h"
#include "extension/kernel/Quolt_Brin_Phaser_Extension_DSPKernel.h"
#include "foundation/Print.h"

namespace {

constexpr double kSampleRate = 48000;
constexpr int kSections = 6;  // three stages at the default stage value, two sections each

// One state-variable stage as the crossover's splitters run it.
struct Splitter {
    float cf, cq, booster, b = 0, r = 0;
    float run(float x, bool highPass) {
        const float low = r + cf * b;
        const float high = 0.5f * x - low - cq * b;
        b = cf * high + b;
        r = low;
        return (highPass ? high : low) * booster;
    }
};

void BM_FusedFloor(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    // The crossover's coefficients at the default split points, from a kernel.
    Splitter low[2], high[2];
    {
        StdoutCapture quiet;
        Quolt_Brin_Phaser_Extension_DSPKernel kernel;
        kernel.init(2, kSampleRate);
        for (const auto& row : kQuoltParameters) kernel.setParameter(row.address, row.defaultValue);
        kernel.applyParameterChanges();
        for (int c = 0; c < 2; ++c) {
            SVFilter4Pole1& l = kernel.crossover().lowSplitter(c);
            SVFilter4Pole1& h = kernel.crossover().highSplitter(c);
            low[c] = {l.frequencyCoefficient(), l.dampingCoefficient(), l.outputGain()};
            high[c] = {h.frequencyCoefficient(), h.dampingCoefficient(), h.outputGain()};
        }
    }
    // The phaser's values at the default bytes (depth 41, feedback 41, cross 63, panning 63).
    const float feedback = static_cast<float>((41 - 64.0) / 64.1);
    const float panning = static_cast<float>(63 / 127.0);
    const double cross = static_cast<float>(63 / 127.0);
    const double keep = 1.0 - cross;
    const float dry = 0.0f, wet = 1.0f;  // the slot at volume 127
    const float m = 0.5f;                // the default mix

    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> source(static_cast<std::size_t>(kSampleRate) + 4096);
    for (float& x : source) x = noise(rng);
    std::vector<float> denormals(4096);
    for (float& d : denormals) d = static_cast<float>((noise(rng) + 0.5) * 1e-16 - 0.5e-16);
    std::vector<float> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
    float historyLeft[kSections] = {}, historyRight[kSections] = {};
    float feedbackLeft = 0, feedbackRight = 0, lastLeft = 0.5f, lastRight = 0.5f;
    std::size_t position = 0;
    int block = 0;
    bool over = false;

    for (auto _ : state) {
        const float* inLeft = source.data() + position;
        const float* inRight = source.data() + position;
        // A gain that moves from block to block, as the LFO's does.
        const float gainLeft = 0.4f + 0.2f * static_cast<float>(block % 7) / 7.0f;
        const float gainRight = 0.4f + 0.2f * static_cast<float>(block % 5) / 5.0f;
        const float n = static_cast<float>(frames);
        for (int i = 0; i < frames; ++i) {
            const float x0 = inLeft[i];
            const float x1 = inRight[i];
            const float h0 = high[0].run(x0, true);
            const float h1 = high[1].run(x1, true);
            const float rest0 = x0 - h0;
            const float rest1 = x1 - h1;
            const float l0 = low[0].run(rest0, false);
            const float l1 = low[1].run(rest1, false);
            const float b0 = (rest0 - l0) + denormals[static_cast<std::size_t>(i)];
            const float b1 = (rest1 - l1) + denormals[static_cast<std::size_t>(i)];

            const float ramp = static_cast<float>(i) / n;
            const float g0 = gainLeft * ramp + lastLeft * (1.0f - ramp);
            const float g1 = gainRight * ramp + lastRight * (1.0f - ramp);
            float y0 = b0 * panning + feedbackLeft;
            float y1 = b1 * (1.0f - panning) + feedbackRight;
            for (int j = 0; j < kSections; ++j) {
                const float t0 = historyLeft[j];
                const float t1 = historyRight[j];
                const float a0 = g0 * t0 + y0;
                const float a1 = g1 * t1 + y1;
                historyLeft[j] = a0;
                historyRight[j] = a1;
                y0 = t0 - g0 * a0;
                y1 = t1 - g1 * a1;
            }
            const float o0 = static_cast<float>(static_cast<double>(y0) * keep + static_cast<double>(y1) * cross);
            const float o1 = static_cast<float>(static_cast<double>(y1) * keep + static_cast<double>(y0) * cross);
            feedbackLeft = o0 * feedback;
            feedbackRight = o1 * feedback;

            const float s0 = (l0 + (b0 * dry + o0 * wet)) + h0;
            const float s1 = (l1 + (b1 * dry + o1 * wet)) + h1;
            const float out0 = s0 * m + x0 * (1 - m);
            const float out1 = s1 * m + x1 * (1 - m);
            over |= !(std::fabs(out0) <= 1.0f) || !(std::fabs(out1) <= 1.0f);
            left[static_cast<std::size_t>(i)] = out0;
            right[static_cast<std::size_t>(i)] = out1;
        }
        lastLeft = gainLeft;
        lastRight = gainRight;
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::DoNotOptimize(over);
        benchmark::ClobberMemory();
        position = (position + static_cast<std::size_t>(frames)) % static_cast<std::size_t>(kSampleRate);
        ++block;
    }
    state.SetItemsProcessed(static_cast<int64_t>(frames) * state.iterations());
}

}  // namespace

BENCHMARK(BM_FusedFloor)->Arg(512)->Unit(benchmark::kMicrosecond);
