// The whole audio unit (kernel and peak limiter) rendered through its render block, next
// to the kernel adapter alone, on a stereo 48 kHz noise stream at the parameter table's
// defaults in host buffers of 64, 512 and 4096 frames; the unit also at the phaser's most
// stages, with automation in every buffer (a parameter event, a ramp and a controller
// message, MIDI output set) and on silence after 60 s of noise; and the three stages of
// the render on their own at 512 frames: the crossover, the phaser slot and the limiter.
// "xRealtime" is the seconds of audio rendered per second of CPU time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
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
    explicit Stream(AUAudioFrameCount frames)
        : left(frames), right(frames), storage(audioBufferListSize(2) / sizeof(std::max_align_t) + 1) {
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

// The phaser's arithmetic alone, with nothing of the unit's memory: 22 all-pass sections on
// each of two channels at fixed gains, the feedback carrying each frame into the next, the
// sections' state in a local array. A stretch in which the machine runs the same chain
// slower slows this as much as the unit.
__attribute__((noinline)) float referenceChain(int frames, float input) {
    constexpr int kSections = 22;
    float history[2][kSections] = {};
    const float g[2] = {0.6f, 0.7f};
    float feedback[2] = {0, 0};
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            float x = input + feedback[c];
            for (int j = 0; j < kSections; ++j) {
                const float t = history[c][j];
                const float h = g[c] * t + x;
                history[c][j] = h;
                x = t - g[c] * h;
            }
            feedback[c] = x * 0.5f;
        }
    }
    return feedback[0] + feedback[1];
}

using Clock = std::chrono::steady_clock;

// Nanoseconds a frame of one unit block and of the reference chain over as many frames,
// run one after the other.
struct Pair {
    double unit = 0;
    double chain = 0;
};

Pair timePair(const AUInternalRenderBlock& render, Stream& stream, AudioTimeStamp& time, int blocks) {
    constexpr AUAudioFrameCount kFrames = 512;
    Clock::duration unit{}, chain{};
    float sink = 0;
    for (int b = 0; b < blocks; ++b) {
        const auto start = Clock::now();
        render(nullptr, &time, kFrames, 0, stream.output, nullptr, stream.pull);
        benchmark::DoNotOptimize(stream.left.data());
        benchmark::ClobberMemory();
        const auto middle = Clock::now();
        sink += referenceChain(kFrames, stream.left[b % kFrames]);
        unit += middle - start;
        chain += Clock::now() - middle;
        time.mSampleTime += kFrames;
    }
    benchmark::DoNotOptimize(sink);
    const double frames = double(blocks) * kFrames;
    return {std::chrono::duration<double, std::nano>(unit).count() / frames,
            std::chrono::duration<double, std::nano>(chain).count() / frames};
}

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::size_t(q * double(values.size() - 1))];
}

// Is a slow stretch of the unit (at its most stages, or at the defaults) the unit's or the
// machine's? Each iteration is a window of 64 buffers of one unit, each followed by the reference chain
// over as many frames (about 4 ms each way). The counters: the unit's and the chain's ns a
// frame in the median window and in the slowest tenth of the unit's windows, and the
// unit / chain ratio in each. A slowness of the unit's own (its denormals, where its arrays
// fall) raises the ratio in the slow windows; a slowness of the machine slows both. Chosen
// by the unit's time, the slow windows take in its own noise too; `slowChainRatio` is the
// ratio in the chain's slowest tenth, chosen the other way.
void BM_BesideChain(benchmark::State& state, AUValue stages) {
    AUInternalRenderBlock render;
    auto unit = makeUnit(render, stages);
    Stream stream(512);
    AudioTimeStamp time;
    std::vector<Pair> windows;
    for (auto _ : state) windows.push_back(timePair(render, stream, time, 64));
    std::vector<double> units;
    for (const Pair& w : windows) units.push_back(w.unit);
    const double slowFrom = quantile(units, 0.9);
    const double middle = quantile(units, 0.5);
    // The windows at or below the median, and the slowest tenth.
    struct Group {
        std::vector<double> unit, chain, ratio;
        void add(const Pair& w) {
            unit.push_back(w.unit);
            chain.push_back(w.chain);
            ratio.push_back(w.unit / w.chain);
        }
    } typical, slow, slowChain;
    std::vector<double> chains;
    for (const Pair& w : windows) chains.push_back(w.chain);
    const double chainSlowFrom = quantile(chains, 0.9);
    for (const Pair& w : windows) {
        if (w.unit >= slowFrom) slow.add(w);
        else if (w.unit <= middle) typical.add(w);
        if (w.chain >= chainSlowFrom) slowChain.add(w);
    }
    state.counters["unitNs"] = quantile(typical.unit, 0.5);
    state.counters["chainNs"] = quantile(typical.chain, 0.5);
    state.counters["ratio"] = quantile(typical.ratio, 0.5);
    state.counters["slowUnitNs"] = quantile(slow.unit, 0.5);
    state.counters["slowChainNs"] = quantile(slow.chain, 0.5);
    state.counters["slowRatio"] = quantile(slow.ratio, 0.5);
    state.counters["slowChainRatio"] = quantile(slowChain.ratio, 0.5);
}

// Where the phaser's state falls in memory: `range(0)` units at the most stages live at
// once, their arrays wherever the allocator put them (the history arrays at as many offsets
// within a 4 KiB page), each timed beside the reference chain in 9 rounds of 16 buffers
// taken in turn. The counters give the lowest, median and highest of the units' median
// unit / chain ratios, and the highest when the top sixteenth is timed again: a unit whose
// placement made it slower stays at the top.
void BM_MostStagesPlacements(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<std::shared_ptr<Quolt_Brin_Phaser_Extension_AudioUnit>> units(count);
    std::vector<AUInternalRenderBlock> renders(count);
    for (std::size_t i = 0; i < count; ++i) units[i] = makeUnit(renders[i], kMostStages);
    Stream stream(512);
    AudioTimeStamp time;
    // Each unit's median ratio over 9 rounds of 16 buffers, the units taken in turn.
    auto medianRatios = [&](const std::vector<std::size_t>& which) {
        std::vector<std::vector<double>> ratios(which.size());
        for (int round = 0; round < 9; ++round)
            for (std::size_t k = 0; k < which.size(); ++k) {
                const Pair p = timePair(renders[which[k]], stream, time, 16);
                ratios[k].push_back(p.unit / p.chain);
            }
        std::vector<double> medians;
        for (auto& r : ratios) medians.push_back(quantile(r, 0.5));
        return medians;
    };
    std::vector<std::size_t> all(count);
    for (std::size_t i = 0; i < count; ++i) all[i] = i;
    std::vector<double> medians, again;
    for (auto _ : state) {
        medians = medianRatios(all);
        // The highest sixteenth again: a placement's slowness stays, noise does not.
        std::vector<std::size_t> highest = all;
        std::sort(highest.begin(), highest.end(), [&](auto a, auto b) { return medians[a] > medians[b]; });
        highest.resize(std::max<std::size_t>(1, count / 16));
        again = medianRatios(highest);
    }
    state.counters["lowestRatio"] = quantile(medians, 0);
    state.counters["medianRatio"] = quantile(medians, 0.5);
    state.counters["highestRatio"] = quantile(medians, 1);
    state.counters["highestAgain"] = quantile(again, 1);
}

}  // namespace

BENCHMARK(BM_UnitRender)->Arg(64)->Arg(512)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnitRenderMostStages)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BesideChain, most_stages, kMostStages)->Iterations(2500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BesideChain, defaults, kDefaultStages)->Iterations(2500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MostStagesPlacements)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnitRenderSilenceAfterNoise)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnitRenderAutomated)->Arg(64)->Arg(512)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnitInstances)->Arg(1)->Arg(32)->Arg(128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KernelAlone)->Arg(64)->Arg(512)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Crossover)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhaserSlot)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhaserSlotMostStages)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Limiter)->Unit(benchmark::kMicrosecond);
