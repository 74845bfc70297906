#pragma once
// A user event's data lent to the platform as a MusicEventUserData: at most one record's bytes
// (see MIDIPayloadWrapper.h for the family's rules).

#include "midi/records/MIDIPayloadWrapper.h"
#include "midi/records/MIDIRawDataRecords.h"

class MyMusicEventUserData
    : public MIDIPayloadWrapper<MusicEventUserDataEx, MusicEventUserData, &MusicEventUserDataEx::length> {
public:
    MyMusicEventUserData();
    explicit MyMusicEventUserData(const std::vector<uint8_t>& data);

    MusicEventUserData* MusicEventUserDataPtr() const { return view(); }
};
