/*
 * Both constructors forward to the payload wrapper, which builds the record.
 */
#include "midi/records/MyMusicEventUserData.h"

MyMusicEventUserData::MyMusicEventUserData() = default;

MyMusicEventUserData::MyMusicEventUserData(const std::vector<uint8_t>& data) : MIDIPayloadWrapper(data) {}
