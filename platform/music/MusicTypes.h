#pragma once
// Records of the platform's music-sequence interface.

#include <cstddef>
#include <cstdint>

// A meta event as the music-sequence interface carries it: the type, three unused bytes,
// the byte count and the data bytes from byte 8 on. The record is the head of a larger
// block; `data` runs on for `dataLength` bytes beyond the declared one.
struct MIDIMetaEvent {
    uint8_t metaEventType;
    uint8_t unused1;
    uint8_t unused2;
    uint8_t unused3;
    uint32_t dataLength;
    uint8_t data[1];
};
static_assert(offsetof(MIDIMetaEvent, dataLength) == 4);
static_assert(offsetof(MIDIMetaEvent, data) == 8);
static_assert(sizeof(MIDIMetaEvent) == 12);

// Raw MIDI bytes (a system-exclusive message, say): the byte count, then the bytes from
// byte 4 on; like `MIDIMetaEvent`, the head of a larger block.
struct MIDIRawData {
    uint32_t length;
    uint8_t data[1];
};
static_assert(offsetof(MIDIRawData, data) == 4);
static_assert(sizeof(MIDIRawData) == 8);

// An application-defined user event, laid out as `MIDIRawData`.
struct MusicEventUserData {
    uint32_t length;
    uint8_t data[1];
};
static_assert(offsetof(MusicEventUserData, data) == 4);
static_assert(sizeof(MusicEventUserData) == 8);

// Handle of a track of a music sequence.
typedef struct OpaqueMusicTrack* MusicTrack;
