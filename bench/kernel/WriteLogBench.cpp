// One 256-frame render call of the kernel after n parameter writes made while nothing
// rendered (the time of the call only; the writes, added to the write log as the kernel's
// setParameter adds them, are made with the clock stopped). Stage counts and split points,
// whose writes depend on the ones before, are three in four.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "extension/kernel/ParameterTable.h"
#include "extension/kernel/Quolt_Brin_Phaser_Extension_DSPKernel.h"
#include "foundation/Print.h"

// The kernel's write log, which only tests and this benchmark reach (the kernel's friend).
struct ParameterWriteLogTestAccess {
    static ParameterWriteLog<Quolt_Brin_Phaser_Extension_DSPKernel::Fold>& log(
        Quolt_Brin_Phaser_Extension_DSPKernel& kernel) {
        return kernel.writes;
    }
};

namespace {

using Kernel = Quolt_Brin_Phaser_Extension_DSPKernel;
constexpr unsigned kFrames = 256;

void BM_RenderAfterWrites(benchmark::State& state) {
    const auto writes = static_cast<int64_t>(state.range(0));
    auto kernel = std::make_unique<Kernel>();
    {
        StdoutCapture quiet;
        kernel->init(2, 48000);
        kernel->allocateRenderResources();
        for (const auto& row : kQuoltParameters) kernel->setParameter(row.address, row.defaultValue);
    }
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
        in[c].resize(kFrames);
        out[c].resize(kFrames);
        for (float& x : in[c]) x = noise(rng);
    }
    std::vector<std::max_align_t> storage[2];
    AudioBufferList* lists[2];
    for (int l = 0; l < 2; ++l) {
        storage[l].resize(audioBufferListSize(2) / sizeof(std::max_align_t) + 1);
        lists[l] = reinterpret_cast<AudioBufferList*>(storage[l].data());
        lists[l]->mNumberBuffers = 2;
    }
    AudioTimeStamp time;
    time.mSampleTime = 0;

    const uint32_t addresses[] = {quoltParameterAddress("kPhaserStages"), quoltParameterAddress("kFrequencySplitLP"),
                                  quoltParameterAddress("kFrequencySplitHP"), quoltParameterAddress("kPhaserDepth")};
    std::uniform_int_distribution<int> which(0, 3);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (auto _ : state) {
        state.PauseTiming();
        for (int64_t i = 0; i < writes; ++i)
            ParameterWriteLogTestAccess::log(*kernel).add({addresses[which(rng)], value(rng)});
        for (int c = 0; c < 2; ++c) {
            lists[0]->mBuffers[c] = AudioBuffer{1, kFrames * 4, in[c].data()};
            lists[1]->mBuffers[c] = AudioBuffer{1, kFrames * 4, out[c].data()};
        }
        kernel->setBuffers(lists[0], lists[1], 0);
        state.ResumeTiming();
        kernel->processWithEvents(&time, kFrames, nullptr, nullptr);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::ClobberMemory();
        time.mSampleTime += kFrames;
    }
}

}  // namespace

BENCHMARK(BM_RenderAfterWrites)->Arg(0)->Arg(256)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderAfterWrites)->Arg(10'000'000)->Iterations(20)->Unit(benchmark::kMicrosecond);
