/*
 * Both constructors forward to the payload wrapper, which builds the record.
 */
#include "midi/records/MyMIDIRawData.h"

MyMIDIRawData::MyMIDIRawData() = default;

MyMIDIRawData::MyMIDIRawData(const std::vector<uint8_t>& data) : MIDIPayloadWrapper(data) {}
