// The whole audio unit (kernel and peak limiter) rendered through its render block, next
// to the kernel adapter alone, on a stereo 48 kHz noise stream at the default parameters
// in host buffers of 64, 512 and 4096 frames. "xRealtime" is the seconds of audio
// rendered per second of CPU time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <random>
#include <vector>

#include "dispatch/Dispatch.h"
#include "extension/unit/ParameterTable.h"
#include "extension/unit/Quolt_Brin_Phaser_Extension_AudioUnit.h"
#include "foundation/Print.h"

namespace {

constexpr double kSampleRate = 48000;

// A looping second of noise and the host's output buffers.
struct Stream {
    explicit Stream(AUAudioFrameCount frames) : left(frames), right(frames), storage(audioBufferListSize(2) / sizeof(std::max_align_t) + 1) {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        source.resize(static_cast<std::size_t>(kSampleRate) + 4096);
        for (float& x : source) x = noise(rng);
        pull = [this](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount n, NSInteger,
                      AudioBufferList* list) {
            for (UInt32 c = 0; c < list->mNumberBuffers; ++c)
                std::copy_n(source.data() + position, n, static_cast<float*>(list->mBuffers[c].mData));
            position = (position + n) % static_cast<std::size_t>(kSampleRate);
            return AUAudioUnitStatus(noErr);
        };
        output = reinterpret_cast<AudioBufferList*>(storage.data());
        output->mNumberBuffers = 2;
        output->mBuffers[0] = AudioBuffer{1, frames * 4, left.data()};
        output->mBuffers[1] = AudioBuffer{1, frames * 4, right.data()};
    }
    std::vector<float> source, left, right;
    std::vector<std::max_align_t> storage;
    AudioBufferList* output = nullptr;
    AURenderPullInputBlock pull;
    std::size_t position = 0;
};

void report(benchmark::State& state, AUAudioFrameCount frames) {
    const double seconds = static_cast<double>(frames) * static_cast<double>(state.iterations()) / kSampleRate;
    state.counters["xRealtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(static_cast<int64_t>(frames) * state.iterations());
}

void BM_UnitRender(benchmark::State& state) {
    const auto frames = static_cast<AUAudioFrameCount>(state.range(0));
    std::shared_ptr<Quolt_Brin_Phaser_Extension_AudioUnit> unit;
    AUInternalRenderBlock render;
    {
        StdoutCapture quiet;
        unit = Quolt_Brin_Phaser_Extension_AudioUnit::make(
            {fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"), 0, 0}, 0, nullptr);
        const auto format = AVAudioFormat::standardFormat(kSampleRate, 2);
        (*unit->inputBusses())[0]->setFormat(format, nullptr);
        (*unit->outputBusses())[0]->setFormat(format, nullptr);
        unit->allocateRenderResources(nullptr);
        render = unit->internalRenderBlock();
        DispatchQueue::main().drain();
    }
    Stream stream(frames);
    AudioTimeStamp time;
    for (auto _ : state) {
        render(nullptr, &time, frames, 0, stream.output, nullptr, stream.pull);
        benchmark::DoNotOptimize(stream.left.data());
        benchmark::ClobberMemory();
        time.mSampleTime += frames;
    }
    report(state, frames);
}

void BM_KernelAlone(benchmark::State& state) {
    const auto frames = static_cast<AUAudioFrameCount>(state.range(0));
    std::shared_ptr<Quolt_Brin_Phaser_ExtensionDSPKernelAdapter> adapter;
    {
        StdoutCapture quiet;
        adapter = Quolt_Brin_Phaser_ExtensionDSPKernelAdapter::init();
        adapter->setSamplerate(static_cast<float>(kSampleRate));
        adapter->allocateRenderResources();
        for (const auto& row : kQuoltParameters)
            adapter->setParameterEx(static_cast<int32_t>(row.address), row.defaultValue);
    }
    Stream stream(frames);
    AudioTimeStamp time;
    for (auto _ : state) {
        adapter->render(nullptr, &time, frames, 0, stream.output, nullptr, stream.pull);
        benchmark::DoNotOptimize(stream.left.data());
        benchmark::ClobberMemory();
        time.mSampleTime += frames;
    }
    report(state, frames);
}

} // namespace

BENCHMARK(BM_UnitRender)->Arg(64)->Arg(512)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KernelAlone)->Arg(64)->Arg(512)->Arg(4096)->Unit(benchmark::kMicrosecond);
