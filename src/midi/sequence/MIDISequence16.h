#pragma once
// The 16-channel song: a MIDI sequence whose track n carries MIDI channel n (0 to 15).
//
// Besides what `MIDISequence` offers it tests whether its platform sequence (possibly
// replaced by a load) still has the 16 channel tracks, lists one track's platform events
// as timed records, and plays itself through a music player of its own. Its lines are
// printed directly on the calling thread. Create it with `MIDISequence16::make()`.

#include <any>
#include <cstdint>
#include <memory>
#include <vector>

#include "midi/sequence/MIDISequence.h"
#include "music/MusicPlayer.h"

class MIDISequence16 : public MIDISequence {
public:
    // One platform event of a track: its type number, time stamp in beats and a copy of
    // the platform record of that type (fixed size: a variable-length record brings only
    // its length and first payload byte).
    struct TimedMIDIEvent {
        uint32_t eventType = 0;
        double eventTimeStamp = 0.0;
        std::any event;
    };

    // A new sequence of 16 tracks besides the tempo track.
    static std::shared_ptr<MIDISequence16> make();
    ~MIDISequence16() override;
    MIDISequence16(const MIDISequence16&) = delete;
    MIDISequence16& operator=(const MIDISequence16&) = delete;

    const uint8_t trackCount = 16;

    // True when the sequence exists and tracks 0 to 15 can all be fetched.
    virtual bool checkTracks();
    std::vector<TimedMIDIEvent> getTrackEvents(int64_t trackIndex);
    std::vector<TimedMIDIEvent> getTrackEvents(MusicTrack track);
    // Plays the sequence through a new music player, which plays on after the call. The
    // player of the previous play is stopped and released first, and the last one goes
    // with the sequence, so a player never outlives what it plays.
    void play();

protected:
    MIDISequence16() = default;

private:
    void releasePlayer();

    MusicPlayer player_ = nullptr;
};

using MIDISequence16Ptr = std::shared_ptr<MIDISequence16>;
