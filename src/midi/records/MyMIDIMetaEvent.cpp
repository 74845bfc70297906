/*
 * Both constructors forward to the payload wrapper, which builds the record.
 */
#include "midi/records/MyMIDIMetaEvent.h"

MyMIDIMetaEvent::MyMIDIMetaEvent() = default;

MyMIDIMetaEvent::MyMIDIMetaEvent(const std::vector<uint8_t>& data) : MIDIPayloadWrapper(data) {}
