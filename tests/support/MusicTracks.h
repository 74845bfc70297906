#pragma once
// Events that tests put into a platform music track.

#include <gtest/gtest.h>

#include <cstdint>

#include "music/MusicSequence.h"

inline void addChannelMessage(MusicTrack track, MusicTimeStamp beats, uint8_t status, uint8_t data1, uint8_t data2) {
    MIDIChannelMessage message{status, data1, data2, 0};
    ASSERT_EQ(MusicTrackNewMIDIChannelEvent(track, beats, &message), noErr);
}

// A note of velocity 100 and release velocity `releaseVelocity`.
inline void addNote(MusicTrack track, MusicTimeStamp beats, uint8_t channel, uint8_t key, float duration = 0.5f,
                    uint8_t releaseVelocity = 64) {
    MIDINoteMessage note{channel, key, 100, releaseVelocity, duration};
    ASSERT_EQ(MusicTrackNewMIDINoteEvent(track, beats, &note), noErr);
}
