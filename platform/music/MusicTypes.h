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
