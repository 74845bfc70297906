#pragma once
// A MIDI packet of at most four bytes lent to the platform as a MIDIPacket.
//
// `MIDIPacketEx` is the header of the platform's MIDIPacket (time stamp, length) with a
// data area of four bytes at the same place; through the platform view only the header
// and the first `length` data bytes belong to it. `MyMIDIPacket` owns one and follows
// the rules of the payload wrapper family (MIDIPayloadWrapper.h).

#include <array>

#include "midi/records/MIDIPayloadWrapper.h"
#include "music/MIDIServices.h"

struct MIDIPacketEx {
    uint64_t timeStamp = 0;
    uint16_t length = 0;
    std::array<uint8_t, 4> data{};

    MIDIPacketEx() = default;
    // Holds the values as given; a length above 4 too.
    MIDIPacketEx(uint64_t timeStamp, uint16_t length, std::array<uint8_t, 4> data)
        : timeStamp(timeStamp), length(length), data(data) {}
};
static_assert(offsetof(MIDIPacketEx, timeStamp) == offsetof(MIDIPacket, timeStamp));
static_assert(offsetof(MIDIPacketEx, length) == offsetof(MIDIPacket, length));
static_assert(offsetof(MIDIPacketEx, data) == offsetof(MIDIPacket, data));

class MyMIDIPacket : public MIDIPayloadWrapper<MIDIPacketEx, MIDIPacket, &MIDIPacketEx::length> {
public:
    explicit MyMIDIPacket(const std::vector<uint8_t>& data);

    MIDIPacket* MIDIPacketPtr() const { return view(); }
};
