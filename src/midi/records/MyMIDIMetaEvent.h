#pragma once
// A meta event's data lent to the platform as a MIDIMetaEvent: at most one record's bytes,
// the meta type set through extInPlace() before the record goes to
// MusicTrackNewMetaEvent (see MIDIPayloadWrapper.h for the family's rules).

#include "midi/records/MIDIPayloadWrapper.h"
#include "midi/records/MIDIRawDataRecords.h"

class MyMIDIMetaEvent
    : public MIDIPayloadWrapper<MIDIMetaEventEx, MIDIMetaEvent, &MIDIMetaEventEx::dataLength> {
public:
    MyMIDIMetaEvent();
    explicit MyMIDIMetaEvent(const std::vector<uint8_t>& data);

    MIDIMetaEvent* MIDIMetaEventPtr() const { return view(); }
};
