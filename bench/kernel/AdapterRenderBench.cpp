// The adapter's render of a stereo 48 kHz stream at the parameter table's defaults, in host
// buffers of 64, 512 and 4096 frames, and with a parameter event in each buffer of 512.
// "xRealtime" is the seconds of audio rendered per second of CPU time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <random>
#include <vector>

#include "extension/kernel/ParameterTable.h"
#include "extension/kernel/Quolt_Brin_Phaser_ExtensionDSPKernelAdapter.h"
#include "foundation/Print.h"

namespace {

constexpr double kSampleRate = 48000;

// With `parameterEvents`, each buffer carries one parameter event; its line waits for
// the main queue, which the benchmark does not run.
void renderStream(benchmark::State& state, bool parameterEvents) {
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

    // One second of noise, read as a looping stream.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> source(static_cast<size_t>(kSampleRate) + 4096);
    for (float& x : source) x = noise(rng);
    size_t position = 0;
    AURenderPullInputBlock pull = [&](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount n,
                                      NSInteger, AudioBufferList* list) {
        for (UInt32 c = 0; c < list->mNumberBuffers; ++c)
            std::copy_n(source.data() + position, n, static_cast<float*>(list->mBuffers[c].mData));
        position = (position + n) % static_cast<size_t>(kSampleRate);
        return AUAudioUnitStatus(noErr);
    };

    std::vector<float> left(frames), right(frames);
    std::vector<std::max_align_t> storage(audioBufferListSize(2) / sizeof(std::max_align_t) + 1);
    auto* out = reinterpret_cast<AudioBufferList*>(storage.data());
    out->mNumberBuffers = 2;
    out->mBuffers[0] = AudioBuffer{1, frames * 4, left.data()};
    out->mBuffers[1] = AudioBuffer{1, frames * 4, right.data()};
    AudioTimeStamp time;
    AURenderEvent event{};
    event.head.eventType = AURenderEventParameter;
    event.parameter.parameterAddress = 7;
    int buffer = 0;
    for (auto _ : state) {
        event.head.eventSampleTime = static_cast<AUEventSampleTime>(time.mSampleTime) + 10;
        event.parameter.value = static_cast<float>(buffer++ % 128) / 127.0f;
        adapter->render(nullptr, &time, frames, 0, out, parameterEvents ? &event : nullptr, pull);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
        time.mSampleTime += frames;
    }
    const double seconds = static_cast<double>(frames) * static_cast<double>(state.iterations()) / kSampleRate;
    state.counters["xRealtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(static_cast<int64_t>(frames) * state.iterations());
}

void BM_AdapterRender(benchmark::State& state) { renderStream(state, false); }
void BM_AdapterRenderWithParameterEvent(benchmark::State& state) { renderStream(state, true); }

}  // namespace

BENCHMARK(BM_AdapterRender)->Arg(64)->Arg(512)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AdapterRenderWithParameterEvent)->Arg(512)->Unit(benchmark::kMicrosecond);
