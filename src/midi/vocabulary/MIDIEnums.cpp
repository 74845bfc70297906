/*
 * Names MIDI bytes by a linear search in three constant tables of byte-and-name rows, one table
 * per enumeration. Status and meta init accept exactly the bytes that have a row, while controller
 * init uses a range test instead. getName looks the byte up and returns the row's name, or a fixed
 * fallback when the byte has no row or its row's name is null. getHex only formats the case's
 * byte.
 */
#include "midi/vocabulary/MIDIEnums.h"

#include <cstdio>

namespace {

// One named byte; a case without a name of its own has none.
struct NamedByte {
    uint8_t number;
    // Null for a byte that init accepts but getName treats as unnamed.
    const char* name;
};

// Scans the rows in order and returns the first row with that byte, or null; a table of N rows
// costs up to N comparisons per lookup.
template <size_t N>
const NamedByte* find(const NamedByte (&rows)[N], uint8_t number) {
    for (const auto& row : rows)
        if (row.number == number) return &row;
    return nullptr;
}

// A missing row and a row with a null name both give the fallback, so the byte of _0x4F is named
// like a byte with no case at all.
template <size_t N>
std::string nameOf(const NamedByte (&rows)[N], uint8_t number, const char* fallback) {
    const NamedByte* row = find(rows, number);
    return row && row->name ? row->name : fallback;
}

// The buffer of 8 holds the four characters plus the terminator; a uint8_t is at most 0xFF, so
// %02X writes exactly two digits: 0x90 gives "0x90", 5 gives "0x05".
std::string hex(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// One row per case of MIDIStatus, so MIDIStatus::init rejects every other byte.
const NamedByte statusRows[] = {
    {MIDIStatus::NoteOff, "Note Off"},
    {MIDIStatus::NoteOn, "Note On"},
    {MIDIStatus::PolyPressure, "Polyphonic Pressure"},
    {MIDIStatus::ControlChange, "Control Change"},
    {MIDIStatus::ProgramChange, "Program Change"},
    {MIDIStatus::ChannelPressure, "Channel Pressure"},
    {MIDIStatus::PitchBend, "Pitch Bend"},
    {MIDIStatus::SysEx, "System Exclusive"},
    {MIDIStatus::MidiTimeCode, "MIDI Time Code"},
    {MIDIStatus::SongPosition, "Song Position Pointer"},
    {MIDIStatus::SongSelect, "Song Select"},
    {MIDIStatus::_0x4F, nullptr},
    {MIDIStatus::_0x5F, nullptr},
    {MIDIStatus::TuneRequest, "Tune Request"},
    {MIDIStatus::EOX, "End Of System Exclusive"},
    {MIDIStatus::Sync, "MIDI Clock"},
    {MIDIStatus::_0xF9, nullptr},
    {MIDIStatus::Start, "Start"},
    {MIDIStatus::Continue, "Continue"},
    {MIDIStatus::Stop, "Stop"},
    {MIDIStatus::_0xFD, nullptr},
    {MIDIStatus::ActiveSensing, "Active Sensing"},
    {MIDIStatus::SystemReset, "System Reset"},
};

// Only controllers with a name of their own appear here; cases without one, such as 3, are absent
// and get the generated text.
const NamedByte controllerRows[] = {
    {0, "Bank Select MSB"},
    {1, "Modulation Wheel"},
    {2, "Breath Controller"},
    {4, "Foot Controller"},
    {5, "Portamento Time"},
    {6, "Data Entry"},
    {7, "Main Volume"},
    {8, "Balance"},
    {10, "Panorama"},
    {11, "Expression"},
    {12, "Effect Control 1"},
    {13, "Effect Control 2"},
    {16, "General Purpose 1"},
    {17, "General Purpose 2"},
    {18, "General Purpose 3"},
    {19, "General Purpose 4"},
    {32, "Bank Select LSB"},
    {64, "Hold 1"},
    {65, "Portamento"},
    {66, "Sostenuto"},
    {67, "Soft Pedal"},
    {68, "Legato Footswitch"},
    {69, "Hold 2"},
    {70, "Sound Controller 1"},
    {71, "Sound Controller 2"},
    {72, "Sound Controller 3"},
    {73, "Sound Controller 4"},
    {74, "Sound Controller 5"},
    {75, "Sound Controller 6"},
    {76, "Sound Controller 7"},
    {77, "Sound Controller 8"},
    {78, "Sound Controller 9"},
    {79, "Sound Controller 10"},
    {80, "General Purpose 5"},
    {81, "General Purpose 6"},
    {82, "General Purpose 7"},
    {83, "General Purpose 8"},
    {84, "Portamento Control"},
    {91, "Effect 1 Depth"},
    {92, "Effect 2 Depth"},
    {93, "Effect 3 Depth"},
    {94, "Effect 4 Depth"},
    {95, "Effect 5 Depth"},
    {96, "Data Increment"},
    {97, "Data Decrement"},
    {98, "NRPN LSB"},
    {99, "NRPN MSB"},
    {100, "RPN LSB"},
    {101, "RPN MSB"},
    {120, "All Sounds Off"},
    {121, "Controller Reset"},
    {122, "Local Control On/Off"},
    {123, "All Notes Off"},
    {124, "Omni Off"},
    {125, "Omni On"},
    {126, "Mono On/ Poly Off"},
    {127, "Poly On / Mono Off"},
};

// The fallback text for a byte without a row equals the META_UNKNOWN row's name, so getName gives
// the caller no way to tell the two apart.
const NamedByte metaRows[] = {
    {METATags::META_SEQUENCENUMBER, "Meta Sequencer Number"},
    {METATags::META_TEXTf, "Meta Text"},
    {METATags::META_COPYRIGHT, "Meta Copyright"},
    {METATags::META_TRACKNAME, "Meta Track Name"},
    {METATags::META_INSTRUMENTNAME, "Meta Instrument Name"},
    {METATags::META_LYRICS, "Meta Lyrics"},
    {METATags::META_MARKER, "Meta Marker"},
    {METATags::META_CUEPOINT, "Meta Cue Point"},
    {METATags::META_PROGRAMNAME, "Meta Program Name"},
    {METATags::META_DEVICENAME, "Meta Device Name"},
    {METATags::META_CHANNELPREFIX, "Meta Channel Preix"},
    {METATags::META_MIDIPORT, "Meta MIDI Port"},
    {METATags::META_EOT, "Meta End Of Track"},
    {METATags::META_SETTEMPO, "Meta Set Tempo"},
    {METATags::META_SMTPOFFSET, "Meta SMTPE Offset"},
    {METATags::META_TIMESIGNATURE, "Meta Time Signature"},
    {METATags::META_KEYSIGNATURE, "Meta Kex"},
    {METATags::META_SPECIFIC, "Meta Sequencer Specific"},
    {METATags::META_SYSEX, "Meta SysEx"},
    {METATags::META_UNKNOWN, "Meta Unknown"},
    {METATags::META_EXTENDEDNOTE, "Meta Extended Note"},
    {METATags::META_AUPARAMETER, "Meta AU Parameter"},
    {METATags::META_AUPRESET, "Meta AU Preset"},
};

}  // namespace

// The cast is made only after the table confirms the byte, so the value is always a listed case.
std::optional<MIDIStatus> MIDIStatus::init(uint8_t rawValue) {
    if (!find(statusRows, rawValue)) return std::nullopt;
    return MIDIStatus(static_cast<Case>(rawValue));
}

// Unlike the controller names, the fallback here ignores the number: any unlisted byte reads
// "Unknown MIDI Status".
std::string MIDIStatus::getName(uint8_t number) { return nameOf(statusRows, number, "Unknown MIDI Status"); }

std::string MIDIStatus::getHex(MIDIStatus number) { return hex(number.rawValue()); }

std::optional<MIDIControllers> MIDIControllers::init(uint8_t rawValue) {
    // Accepts 0-41 and 58-127; each byte in these ranges has a case, so the cast below always
    // names one.
    if (rawValue > 127 || (rawValue >= 42 && rawValue <= 57)) return std::nullopt;
    return MIDIControllers(static_cast<Case>(rawValue));
}

std::string MIDIControllers::getName(uint8_t number) {
    const NamedByte* row = find(controllerRows, number);
    // Every row here has a name, so the string is never built from null; 3 gives "Controller 3",
    // 64 gives "Hold 1".
    return row ? std::string(row->name) : "Controller " + std::to_string(number);
}

std::string MIDIControllers::getHex(MIDIControllers number) { return hex(number.rawValue()); }

std::optional<METATags> METATags::init(uint8_t rawValue) {
    if (!find(metaRows, rawValue)) return std::nullopt;
    return METATags(static_cast<Case>(rawValue));
}

std::string METATags::getName(uint8_t number) { return nameOf(metaRows, number, "Meta Unknown"); }
