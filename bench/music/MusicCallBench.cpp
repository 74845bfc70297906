// One cheap interface call (a track count) with no failure armed, and with a failure armed
// for another call, which sends every call through the hooks' lock.

#include <benchmark/benchmark.h>

#include "music/MusicSequence.h"
#include "music/MusicTestHooks.h"

namespace {

void trackCounts(benchmark::State& state) {
    MusicSequence sequence;
    NewMusicSequence(&sequence);
    UInt32 count = 0;
    for (auto _ : state) {
        MusicSequenceGetTrackCount(sequence, &count);
        benchmark::DoNotOptimize(count);
    }
    DisposeMusicSequence(sequence);
}

void BM_TrackCountUnarmed(benchmark::State& state) {
    MusicTestClearFailures();
    trackCounts(state);
}
BENCHMARK(BM_TrackCountUnarmed);

void BM_TrackCountOtherCallArmed(benchmark::State& state) {
    MusicTestFailNextCalls(MusicCall::MusicPlayerStart, -1);
    trackCounts(state);
    MusicTestClearFailures();
}
BENCHMARK(BM_TrackCountOtherCallArmed);

}  // namespace
