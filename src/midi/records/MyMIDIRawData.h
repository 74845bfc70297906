#pragma once
// Raw MIDI data lent to the platform as a MIDIRawData: at most one record's bytes
// (see MIDIPayloadWrapper.h for the family's rules).

#include "midi/records/MIDIPayloadWrapper.h"
#include "midi/records/MIDIRawDataRecords.h"

class MyMIDIRawData
    : public MIDIPayloadWrapper<MIDIRawDataEx, MIDIRawData, &MIDIRawDataEx::length> {
public:
    MyMIDIRawData();
    explicit MyMIDIRawData(const std::vector<uint8_t>& data);

    MIDIRawData* MIDIRawDataPtr() const { return view(); }
};
