// The whole audio unit (kernel and peak limiter) rendered through its render block, next
// to the kernel adapter alone, on a stereo 48 kHz noise stream at the parameter table's
// defaults in host buffers of 64, 512 and 4096 frames; the unit also at the phaser's most
// stages, with automation in every buffer (a parameter event, a ramp and a controller
// message, MIDI output set) and on silence after 60 s of noise; and the three stages of
// the render on their own at 512 frames: the crossover, the phaser slot and the limiter.
// "xRealtime" is the seconds of audio rendered per second of CPU time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <random>
#include <vector>

#include "audio/fx/effects/EffectManager.h"
#include "audio/fx/misc/Globals.h"
#include "audiotoolbox/PeakLimiterUnit.h"
#include "dispatch/Dispatch.h"
#include "extension/kernel/ParameterTable.h"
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

// 11 stages: the stage byte is the value times 12, and 12 itself is refused.
constexpr AUValue kMostStages = 0.95f;

void report(benchmark::State& state, AUAudioFrameCount frames) {
    const double seconds = static_cast<double>(frames) * static_cast<double>(state.iterations()) / kSampleRate;
    state.counters["xRealtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(static_cast<int64_t>(frames) * state.iterations());
}

const AUValue kDefaultStages = kQuoltParameters[quoltParameterAddress("kPhaserStages")].defaultValue;

// A stereo unit with its render resources; with `midiOutput`, a host MIDI output block is
// set before the render block is made.
std::shared_ptr<Quolt_Brin_Phaser_Extension_AudioUnit> makeUnit(AUInternalRenderBlock& render, AUValue stages,
                                                                bool midiOutput = false) {
    StdoutCapture quiet;
    auto unit = Quolt_Brin_Phaser_Extension_AudioUnit::make(
        {fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"), 0, 0}, 0, nullptr);
    const auto format = AVAudioFormat::standardFormat(kSampleRate, 2);
    (*unit->inputBusses())[0]->setFormat(format, nullptr);
    (*unit->outputBusses())[0]->setFormat(format, nullptr);
    unit->parameterTree()->parameterWithAddress(quoltParameterAddress("kPhaserStages"))->setValue(stages);
    if (midiOutput)
        unit->setMIDIOutputEventBlock([](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*) { return noErr; });
    unit->allocateRenderResources(nullptr);
    render = unit->internalRenderBlock();
    DispatchQueue::main().drain();
    return unit;
}

void renderUnit(benchmark::State& state, AUValue stages, bool silenceAfterNoise) {
    const auto frames = static_cast<AUAudioFrameCount>(state.range(0));
    AUInternalRenderBlock render;
    auto unit = makeUnit(render, stages);
    Stream stream(frames);
    AudioTimeStamp time;
    if (silenceAfterNoise) {
        // 60 s of noise leave the filters' and the phaser's state decaying towards zero.
        for (int i = 0; i < static_cast<int>(60 * kSampleRate) / static_cast<int>(frames); ++i) {
            render(nullptr, &time, frames, 0, stream.output, nullptr, stream.pull);
            time.mSampleTime += frames;
        }
        std::fill(stream.source.begin(), stream.source.end(), 0.0f);
    }
    for (auto _ : state) {
        render(nullptr, &time, frames, 0, stream.output, nullptr, stream.pull);
        benchmark::DoNotOptimize(stream.left.data());
        benchmark::ClobberMemory();
        time.mSampleTime += frames;
    }
    report(state, frames);
}

void BM_UnitRender(benchmark::State& state) { renderUnit(state, kDefaultStages, false); }
void BM_UnitRenderMostStages(benchmark::State& state) { renderUnit(state, kMostStages, false); }
void BM_UnitRenderSilenceAfterNoise(benchmark::State& state) { renderUnit(state, kDefaultStages, true); }

// Each buffer carries a parameter event, a ramp and a control change half way in; the main
// queue is run outside the timing every 64 buffers, as a host's main thread would.
void BM_UnitRenderAutomated(benchmark::State& state) {
    const auto frames = static_cast<AUAudioFrameCount>(state.range(0));
    AUInternalRenderBlock render;
    auto unit = makeUnit(render, kDefaultStages, true);
    StdoutCapture quiet;

    AURenderEvent events[3] = {};
    events[0].parameter.eventType = AURenderEventParameter;
    events[0].parameter.parameterAddress = 12;
    events[1].parameter.eventType = AURenderEventParameterRamp;
    events[1].parameter.parameterAddress = 7;
    events[1].parameter.rampDurationSampleFrames = frames / 2;
    events[2].MIDI.eventType = AURenderEventMIDI;
    events[2].MIDI.length = 3;
    events[2].MIDI.data[0] = 0xB0;
    events[2].MIDI.data[1] = 13;
    events[0].head.next = &events[1];
    events[1].head.next = &events[2];

    Stream stream(frames);
    AudioTimeStamp time;
    int64_t buffer = 0;
    for (auto _ : state) {
        const auto middle = static_cast<AUEventSampleTime>(time.mSampleTime) + frames / 2;
        for (auto& e : events) e.head.eventSampleTime = middle;
        events[0].parameter.value = static_cast<float>(buffer % 100) / 100.0f;
        events[1].parameter.value = static_cast<float>(buffer % 50) / 50.0f;
        events[2].MIDI.data[2] = static_cast<uint8_t>(buffer % 128);
        render(nullptr, &time, frames, 0, stream.output, events, stream.pull);
        benchmark::DoNotOptimize(stream.left.data());
        benchmark::ClobberMemory();
        time.mSampleTime += frames;
        if (++buffer % 64 == 0) {
            state.PauseTiming();
            DispatchQueue::main().drain();
            quiet.take();
            state.ResumeTiming();
        }
    }
    DispatchQueue::main().drain();
    report(state, frames);
}

// `range(0)` units rendering 512-frame buffers in turn, each a buffer per iteration, from
// one noise stream into one set of host buffers, as a host running many instances in one
// process does; the time per frame compares with one instance's.
void BM_UnitInstances(benchmark::State& state) {
    constexpr AUAudioFrameCount kFrames = 512;
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<std::shared_ptr<Quolt_Brin_Phaser_Extension_AudioUnit>> units(count);
    std::vector<AUInternalRenderBlock> renders(count);
    for (std::size_t i = 0; i < count; ++i) units[i] = makeUnit(renders[i], kDefaultStages);
    Stream stream(kFrames);
    AudioTimeStamp time;
    for (auto _ : state) {
        for (const auto& render : renders) {
            render(nullptr, &time, kFrames, 0, stream.output, nullptr, stream.pull);
            benchmark::DoNotOptimize(stream.left.data());
        }
        benchmark::ClobberMemory();
        time.mSampleTime += kFrames;
    }
    state.SetItemsProcessed(static_cast<int64_t>(kFrames * count) * state.iterations());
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

// A kernel at the table's defaults (stages as given) with its parameters applied, and a
// block of the noise stream.
struct KernelStage {
    explicit KernelStage(AUValue stages) {
        StdoutCapture quiet;
        kernel.init(2, kSampleRate);
        kernel.setMaximumFramesToRender(512);
        kernel.allocateRenderResources();
        for (const auto& row : kQuoltParameters) kernel.setParameter(row.address, row.defaultValue);
        kernel.setParameter(quoltParameterAddress("kPhaserStages"), stages);
        kernel.applyParameterChanges();
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        for (auto& channel : block)
            for (float& x : channel) x = noise(rng);
    }
    Quolt_Brin_Phaser_Extension_DSPKernel kernel;
    float block[2][512];
    float out[2][512];
};

constexpr AUAudioFrameCount kStageFrames = 512;

void BM_Crossover(benchmark::State& state) {
    KernelStage stage(kDefaultStages);
    for (auto _ : state) {
        std::copy_n(stage.block[0], kStageFrames, stage.out[0]);
        std::copy_n(stage.block[1], kStageFrames, stage.out[1]);
        stage.kernel.crossover().split(stage.out[0], stage.out[1], kStageFrames);
        stage.kernel.crossover().mix(stage.out[0], stage.out[1], kStageFrames);
        benchmark::DoNotOptimize(stage.out[0]);
        benchmark::ClobberMemory();
    }
    report(state, kStageFrames);
}

void phaserSlot(benchmark::State& state, AUValue stages) {
    KernelStage stage(stages);
    EngineScope engine(static_cast<int>(kSampleRate), static_cast<int>(kStageFrames));
    for (auto _ : state) {
        std::copy_n(stage.block[0], kStageFrames, stage.out[0]);
        std::copy_n(stage.block[1], kStageFrames, stage.out[1]);
        stage.kernel.effect()->process(stage.out[0], stage.out[1]);
        benchmark::DoNotOptimize(stage.out[0]);
        benchmark::ClobberMemory();
    }
    report(state, kStageFrames);
}

void BM_PhaserSlot(benchmark::State& state) { phaserSlot(state, kDefaultStages); }
void BM_PhaserSlotMostStages(benchmark::State& state) { phaserSlot(state, kMostStages); }

// The limiter at its own defaults on the kernel's output level: nothing reaches full scale.
void BM_Limiter(benchmark::State& state) {
    KernelStage stage(kDefaultStages);
    PeakLimiterDSP limiter;
    limiter.setSampleRate(kSampleRate);
    limiter.setParameters(0.012f, 0.024f, 0);
    for (auto _ : state) {
        std::copy_n(stage.block[0], kStageFrames, stage.out[0]);
        std::copy_n(stage.block[1], kStageFrames, stage.out[1]);
        float* channels[2] = {stage.out[0], stage.out[1]};
        limiter.process(channels, 2, kStageFrames);
        benchmark::DoNotOptimize(stage.out[0]);
        benchmark::ClobberMemory();
    }
    report(state, kStageFrames);
}

} // namespace

BENCHMARK(BM_UnitRender)->Arg(64)->Arg(512)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnitRenderMostStages)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnitRenderSilenceAfterNoise)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnitRenderAutomated)->Arg(64)->Arg(512)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnitInstances)->Arg(1)->Arg(32)->Arg(128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KernelAlone)->Arg(64)->Arg(512)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Crossover)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhaserSlot)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhaserSlotMostStages)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Limiter)->Unit(benchmark::kMicrosecond);
