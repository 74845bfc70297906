#pragma once
// Standard MIDI File codec of the music-sequence interface.
//
// Writing: format 1, the tempo track as the first chunk; notes become note-on/note-off
// pairs (at one tick the note-offs come first), channel messages keep their status,
// system common and real-time messages travel as F7 escapes, raw data starting with F0
// as system exclusive, other raw data as F7 escapes, meta events as FF, tempo events as
// FF 51 03 with microseconds per quarter note; each chunk ends with one end-of-track.
// User, parameter, preset and extended-note events have no form in the file and are left
// out.
//
// Reading (lenient where files in the wild are, strict where a fault could overrun):
// formats 0 and 1, running status, note-ons paired with note-offs first in first out per
// channel and key, a note left open ending at its chunk's end, tempo events of any chunk
// going to the tempo track. Damaged input is refused with a status and a reason.

#include <string>
#include <vector>

#include "music/MusicModel.h"

namespace music {

constexpr int kDefaultTicksPerQuarter = 480;

OSStatus writeMIDIFile(const TrackData& tempoTrack, const std::vector<const TrackData*>& tracks, int ticksPerQuarter,
                       std::vector<uint8_t>& out);

struct LoadedMIDIFile {
    TrackData tempoTrack;
    std::vector<TrackData> tracks;
    int16_t ticksPerQuarter = kDefaultTicksPerQuarter;
};

// 0 and `out` filled, or a status and `why` saying what was found.
OSStatus readMIDIFile(const uint8_t* data, std::size_t size, MusicSequenceLoadFlags flags, LoadedMIDIFile& out,
                      std::string& why);

}  // namespace music
