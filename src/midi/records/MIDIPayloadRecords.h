#pragma once
// The record wrappers the sequence writer lends the platform, each holding at most one
// record's bytes (see MIDIPayloadWrapper.h for the family's rules):
//   MyMIDIMetaEvent       a meta event's data as a MIDIMetaEvent; the meta type is set
//                         through extInPlace() before the record goes to MusicTrackNewMetaEvent
//   MyMIDIRawData         raw MIDI data as a MIDIRawData
//   MyMusicEventUserData  a user event's data as a MusicEventUserData

#include "midi/records/MIDIPayloadWrapper.h"
#include "midi/records/MIDIRawDataRecords.h"

// A wrapper made empty or from bytes.
template <class Record, class View, auto LengthField>
class MIDIPayloadRecord : public MIDIPayloadWrapper<Record, View, LengthField> {
public:
    MIDIPayloadRecord() = default;
    explicit MIDIPayloadRecord(const std::vector<uint8_t>& data)
        : MIDIPayloadWrapper<Record, View, LengthField>(data) {}
};

class MyMIDIMetaEvent : public MIDIPayloadRecord<MIDIMetaEventEx, MIDIMetaEvent, &MIDIMetaEventEx::dataLength> {
public:
    using MIDIPayloadRecord::MIDIPayloadRecord;
    MIDIMetaEvent* MIDIMetaEventPtr() const { return view(); }
};

class MyMIDIRawData : public MIDIPayloadRecord<MIDIRawDataEx, MIDIRawData, &MIDIRawDataEx::length> {
public:
    using MIDIPayloadRecord::MIDIPayloadRecord;
    MIDIRawData* MIDIRawDataPtr() const { return view(); }
};

class MyMusicEventUserData
    : public MIDIPayloadRecord<MusicEventUserDataEx, MusicEventUserData, &MusicEventUserDataEx::length> {
public:
    using MIDIPayloadRecord::MIDIPayloadRecord;
    MusicEventUserData* MusicEventUserDataPtr() const { return view(); }
};
