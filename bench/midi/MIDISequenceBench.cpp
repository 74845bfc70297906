// Cost of turning a sequence's node tree into a render list, and of writing a node tree
// back into the platform sequence, for a tree of 10,000 channel events in 16 tracks.

#include <benchmark/benchmark.h>

#include "dispatch/Dispatch.h"
#include "foundation/Print.h"
#include "midi/sequence/MIDISequence.h"

namespace {

MIDISequencePtr makeSong(int events) {
    auto sequence = MIDISequence::make();
    sequence->create(16);
    sequence->setTempo(120.0);
    auto tree = sequence->getSequenceNode();
    for (int i = 0; i < events; ++i) {
        const auto channel = uint8_t(i % 16);
        const double position = 0.25 * (i / 16);
        if (i % 4 == 3)
            tree->getTrack(channel)->addEvent(std::make_shared<MidiControllerEvent>(position, channel, 7, i % 128));
        else
            tree->getTrack(channel)->addEvent(
                std::make_shared<MidiNoteEvent>(position, 0.25f, channel, uint8_t(36 + i % 60), 100, 0));
    }
    return sequence;
}

// The lines the operations queue are collected and dropped.
void dropQueuedLines(StdoutCapture& capture) {
    DispatchQueue::main().drain();
    capture.take();
}

void BM_NodesToRenderList(benchmark::State& state) {
    StdoutCapture capture;
    auto sequence = makeSong(int(state.range(0)));
    for (auto _ : state) {
        auto list = sequence->nodesToAUMIDIEvent(48000.0);
        benchmark::DoNotOptimize(list.data());
        state.PauseTiming();
        dropQueuedLines(capture);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NodesToRenderList)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_NodeTreeToPlatformSequence(benchmark::State& state) {
    StdoutCapture capture;
    auto sequence = makeSong(int(state.range(0)));
    for (auto _ : state) {
        sequence->sequenceNodeToMusicSequence();
        state.PauseTiming();
        dropQueuedLines(capture);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NodeTreeToPlatformSequence)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
