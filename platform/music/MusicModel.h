#pragma once
// Inside of the music-sequence interface: the plain data of sequences and tracks, shared
// by the handle layer (MusicSequence.cpp), the file codec and the player. Nothing here
// locks; callers hold the registry lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "music/MusicSequence.h"
#include "music/MusicTestHooks.h"

namespace music {

struct StoredEvent {
    MusicTimeStamp time = 0;
    MusicEventType type = kMusicEventType_NULL;
    std::vector<uint8_t> data;  // the event's record, as the iterator hands it out
};

struct TrackData {
    std::vector<StoredEvent> events;  // sorted by time, equal times in insertion order
    MusicTimeStamp length = 0;
    MusicTrackLoopInfo loopInfo{0, 0};
    MusicTimeStamp offsetTime = 0;
    bool muted = false;
    bool solo = false;
    bool automatedParameters = false;

    // Inserts after the events already at `event.time` and grows the length to the
    // event's end.
    void insert(StoredEvent event);
    // Appends events and sorts once, keeping their order at equal times; for bulk loads.
    void insertAll(std::vector<StoredEvent> events);
    void growLengthTo(const StoredEvent& event);
};

// Where an event ends: its time plus the duration of a note.
MusicTimeStamp eventEnd(const StoredEvent& event);

StoredEvent makeEvent(MusicTimeStamp time, MusicEventType type, const void* record, std::size_t size);

// The tempo map of a tempo track's extended tempo events (120 bpm until the first).
double secondsForBeats(const TrackData& tempoTrack, MusicTimeStamp beats);
MusicTimeStamp beatsForSeconds(const TrackData& tempoTrack, double seconds);

}  // namespace music

namespace music {

// Whether any call is armed to fail; an unarmed call costs this one load.
extern std::atomic<bool> failuresArmed;

// The status a test armed for the next `call`, or 0; takes it.
OSStatus takeArmedFailure(MusicCall call);

inline OSStatus takeInjectedFailure(MusicCall call) {
    return failuresArmed.load(std::memory_order_relaxed) ? takeArmedFailure(call) : noErr;
}

// Opens the interface function `call`: returns the status a test armed for it, if any.
#define MUSIC_CHECK_INJECTED(call) \
    if (OSStatus injected = music::takeInjectedFailure(MusicCall::call); injected != noErr) return injected

// Whether `sequence` names a live sequence.
bool sequenceExists(MusicSequence sequence);

}  // namespace music
