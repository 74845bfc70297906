// The system peak limiter's render of a stereo 48 kHz stream, through its render block as
// the plug-in calls it, in 64-, 512- and 4096-frame buffers; "realtime" is seconds of
// audio per second of processing.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "audiotoolbox/AudioComponent.h"
#include "audiotoolbox/PeakLimiterUnit.h"

namespace {

constexpr double kRate = 48000;

void renderLimiter(benchmark::State& state, float amplitude) {
    const auto frames = AUAudioFrameCount(state.range(0));
    AudioComponentDescription d{kAudioUnitType_Effect, kAudioUnitSubType_PeakLimiter, kAudioUnitManufacturer_Apple, 0,
                                0};
    // Finds Apple's peak limiter by its effect description and instantiates it.
    auto unit = AudioComponentInstantiateUnit(AudioComponentFindNext(nullptr, &d), 0, nullptr);
    // 48 kHz stereo, set on both buses before resources are allocated.
    auto format = AVAudioFormat::standardFormat(kRate, 2);
    (*unit->inputBusses())[0]->setFormat(format, nullptr);
    (*unit->outputBusses())[0]->setFormat(format, nullptr);
    unit->allocateRenderResources(nullptr);
    // The internal render block is called directly, with an empty pull block; the buffers are
    // filled with the sine before each call.
    auto render = unit->internalRenderBlock();

    // A second of a 100 Hz sine, rendered again from the start each buffer.
    std::vector<float> source(static_cast<std::size_t>(kRate));
    // An amplitude of 4.0 is far over full scale, 0.5 under it.
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = amplitude * float(std::sin(2 * M_PI * 100 * double(i) / kRate));
    std::vector<float> left(frames), right(frames);
    alignas(AudioBufferList) unsigned char storage[audioBufferListSize(2)];
    auto* list = reinterpret_cast<AudioBufferList*>(storage);
    list->mNumberBuffers = 2;
    std::size_t position = 0;
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp ts;
    for (auto _ : state) {
        for (AUAudioFrameCount i = 0; i < frames; ++i) {
            left[i] = source[(position + i) % source.size()];
            // Right is the inverse of left.
            right[i] = -left[i];
        }
        // Reading continues across buffers and wraps at 48,000: after 11 buffers of 4096 the read
        // starts at 45,056, wraps for its last 1,152 frames, and the next starts at 1,152.
        position = (position + frames) % source.size();
        // Pointers and byte sizes are set again before each render.
        list->mBuffers[0] = {1, UInt32(frames * sizeof(float)), left.data()};
        list->mBuffers[1] = {1, UInt32(frames * sizeof(float)), right.data()};
        benchmark::DoNotOptimize(render(&flags, &ts, frames, 0, list, nullptr, {}));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
    // frames / 48,000 s of audio per iteration (512 frames is 10.67 ms), turned into a rate over
    // the measured time.
    state.counters["realtime"] =
        benchmark::Counter(double(frames) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LimiterLimiting(benchmark::State& state) { renderLimiter(state, 4.0f); }
void BM_LimiterPassing(benchmark::State& state) { renderLimiter(state, 0.5f); }

}  // namespace

BENCHMARK(BM_LimiterLimiting)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_LimiterPassing)->Arg(64)->Arg(512)->Arg(4096);
