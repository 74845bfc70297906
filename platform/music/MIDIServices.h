#pragma once
// The packet record of the platform's MIDI services.

#include <cstddef>
#include <cstdint>

// Packed to 4-byte alignment as the platform declares it: the data begin at byte 10 and
// the record is 268 bytes long. Only the first `length` data bytes are valid.
#pragma pack(push, 4)
struct MIDIPacket {
    uint64_t timeStamp;
    uint16_t length;
    uint8_t data[256];
};
#pragma pack(pop)
static_assert(offsetof(MIDIPacket, length) == 8);
static_assert(offsetof(MIDIPacket, data) == 10);
static_assert(sizeof(MIDIPacket) == 268);
