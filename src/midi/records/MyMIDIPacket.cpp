/*
 * Forwards the bytes to the wrapper, which stores at most four.
 */
#include "midi/records/MyMIDIPacket.h"

MyMIDIPacket::MyMIDIPacket(const std::vector<uint8_t>& data) : MIDIPayloadWrapper(data) {}
