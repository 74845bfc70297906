// Reading and writing a Standard MIDI File of 10 000 file events (4 000 notes, each a
// note-on and a note-off, and 2 000 control changes over four tracks). The counter
// "events" is file events per second; bench/music/mido_bench.py times mido on a file of
// the same shape.

#include <benchmark/benchmark.h>

#include "music/MusicSequence.h"

namespace {

// Each note is written as a note-on and a note-off, so 4000 notes and 2000 control changes give
// the 10 000 file events that the rate counter uses.
constexpr int kNotes = 4000;
constexpr int kControls = 2000;
constexpr int kFileEvents = 2 * kNotes + kControls;

MusicSequence makeSequence() {
    MusicSequence sequence;
    NewMusicSequence(&sequence);
    MusicTrack tempo, tracks[4];
    MusicSequenceGetTempoTrack(sequence, &tempo);
    MusicTrackNewExtendedTempoEvent(tempo, 0, 120);
    for (auto& track : tracks) MusicSequenceNewTrack(sequence, &track);
    for (int i = 0; i < kNotes; ++i) {
        // The channel follows the track (0 to 3), the pitch runs from 36 to 83 and the velocity
        // from 64 to 126. For i = 5 that is channel 1, pitch 41 and velocity 69, held for 0.5
        // beats.
        MIDINoteMessage note{uint8_t(i % 4), uint8_t(36 + i % 48), uint8_t(64 + i % 63), 0, 0.5f};
        // Four notes share each time, so every track gets one note per half beat. Note 5 goes to
        // track 1 at beat (5 / 4) * 0.5 = 0.5.
        MusicTrackNewMIDINoteEvent(tracks[i % 4], (i / 4) * 0.5, &note);
    }
    for (int i = 0; i < kControls; ++i) {
        // Status 0xB0 with the channel in its low bits is a control change on controller 7. Its
        // value i % 128 wraps after 128 changes.
        MIDIChannelMessage control{uint8_t(0xB0 | (i % 4)), 7, uint8_t(i % 128), 0};
        // The quarter-beat offset keeps control changes off the half-beat grid of note starts and
        // ends. Control 5 lands on track 1 at beat 1.25.
        MusicTrackNewMIDIChannelEvent(tracks[i % 4], (i / 4) * 1.0 + 0.25, &control);
    }
    return sequence;
}

void BM_WriteMIDIFile(benchmark::State& state) {
    MusicSequence sequence = makeSequence();
    std::vector<uint8_t> data;
    for (auto _ : state) {
        // The sequence is built before the loop, so each iteration times only encoding it into
        // bytes.
        MusicSequenceFileCreateData(sequence, kMusicSequenceFile_MIDIType, 0, 0, &data);
        benchmark::DoNotOptimize(data.data());
    }
    // kIsIterationInvariantRate multiplies the event count by the iterations and divides by the
    // elapsed time, which gives file events per second.
    state.counters["events"] = benchmark::Counter(double(kFileEvents), benchmark::Counter::kIsIterationInvariantRate);
    DisposeMusicSequence(sequence);
}
BENCHMARK(BM_WriteMIDIFile)->Unit(benchmark::kMillisecond);

void BM_ReadMIDIFile(benchmark::State& state) {
    MusicSequence source = makeSequence(), target;
    NewMusicSequence(&target);
    std::vector<uint8_t> data;
    // The bytes are made once, outside the timed loop, so each iteration times only parsing them.
    MusicSequenceFileCreateData(source, kMusicSequenceFile_MIDIType, 0, 0, &data);
    for (auto _ : state) {
        OSStatus status = MusicSequenceFileLoadData(target, data, kMusicSequenceFile_MIDIType, 0);
        // After SkipWithError the loop gets no further iterations, and the run is reported as
        // failed.
        if (status != noErr) state.SkipWithError("the file did not load");
    }
    state.counters["events"] = benchmark::Counter(double(kFileEvents), benchmark::Counter::kIsIterationInvariantRate);
    DisposeMusicSequence(source);
    DisposeMusicSequence(target);
}
BENCHMARK(BM_ReadMIDIFile)->Unit(benchmark::kMillisecond);

}  // namespace
