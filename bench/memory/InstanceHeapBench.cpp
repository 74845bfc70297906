// Heap per instance: what each of 32 phasers holds once made, given its render resources
// at a 512-frame maximum and run for one 512-frame block of stereo noise at 48 kHz; ours
// (the whole audio unit) beside the peer's (Calf's Phaser LV2 through lilv). Heap is
// glibc's allocated bytes, mmapped blocks included, before and after; one instance made
// first keeps what is made once per process (tables, the shared denormal buffer, lilv's
// world) out of the figure.
// Build without sanitizers: they replace the allocator.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "dispatch/Dispatch.h"
#include "extension/unit/Quolt_Brin_Phaser_Extension_AudioUnit.h"
#include "foundation/Print.h"
#include "startup/Hosts.h"

namespace {

constexpr unsigned kInstances = 32;

struct Unit {
    std::shared_ptr<Quolt_Brin_Phaser_Extension_AudioUnit> unit;
    AUInternalRenderBlock render;
};

Unit makeUnit(AudioBufferList* output, const AURenderPullInputBlock& pull) {
    Unit made;
    made.unit = Quolt_Brin_Phaser_Extension_AudioUnit::make(
        {fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"), 0, 0}, 0, nullptr);
    const auto format = AVAudioFormat::standardFormat(kStartupSampleRate, 2);
    (*made.unit->inputBusses())[0]->setFormat(format, nullptr);
    (*made.unit->outputBusses())[0]->setFormat(format, nullptr);
    made.unit->setMaximumFramesToRender(kStartupBlockFrames);
    made.unit->allocateRenderResources(nullptr);
    made.render = made.unit->internalRenderBlock();
    AudioTimeStamp stamp{};
    AudioUnitRenderActionFlags flags = 0;
    made.render(&flags, &stamp, kStartupBlockFrames, 0, output, nullptr, pull);
    return made;
}

void HeapPerInstance_quolt(benchmark::State& state) {
    std::vector<float> left(kStartupBlockFrames), right(kStartupBlockFrames);
    std::vector<std::max_align_t> storage(audioBufferListSize(2) / sizeof(std::max_align_t) + 1);
    auto* output = reinterpret_cast<AudioBufferList*>(storage.data());
    output->mNumberBuffers = 2;
    AURenderPullInputBlock pull = [](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount n, NSInteger,
                                     AudioBufferList* list) {
        for (UInt32 c = 0; c < list->mNumberBuffers; ++c)
            std::copy_n(startupNoise().data(), n, static_cast<float*>(list->mBuffers[c].mData));
        return AUAudioUnitStatus(noErr);
    };
    StdoutCapture quiet;
    double perInstance = 0;
    for (auto _ : state) {
        std::vector<Unit> units;
        units.reserve(kInstances + 1);
        const auto renderInto = [&] {
            output->mBuffers[0] = AudioBuffer{1, kStartupBlockFrames * 4, left.data()};
            output->mBuffers[1] = AudioBuffer{1, kStartupBlockFrames * 4, right.data()};
            units.push_back(makeUnit(output, pull));
            DispatchQueue::main().drain();
            // A host's log goes to its terminal, not into its heap.
            quiet.take();
        };
        renderInto();
        const double before = heapBytesInUse();
        for (unsigned i = 0; i < kInstances; ++i) renderInto();
        perInstance = (heapBytesInUse() - before) / kInstances;
        for (auto& u : units) u.unit->deallocateRenderResources();
        units.clear();
        DispatchQueue::main().drain();
    }
    state.counters["KBPerInstance"] = perInstance / 1024;
}

void HeapPerInstance_peer(benchmark::State& state) {
    double perInstance = 0;
    for (auto _ : state) {
        std::string whyNot;
        perInstance = peerHeapPerInstance(kInstances, &whyNot);
        if (perInstance < 0) {
            state.SkipWithError(("peer skipped: " + whyNot).c_str());
            return;
        }
    }
    state.counters["KBPerInstance"] = perInstance / 1024;
}

BENCHMARK(HeapPerInstance_quolt)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(HeapPerInstance_peer)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
