#pragma once
// The MIDI vocabulary shared by all MIDI code: status bytes, controller numbers and
// meta-event types, and a holder for one meta-event record.
//
// Status and controller values follow MIDI 1.0, meta types the Standard MIDI File meta
// events; META_SYSEX, META_UNKNOWN and 0xF1-0xF3 are the program's own types. Inside its
// own lists of raw MIDI events the program marks a meta event with STATUS_META, a status
// byte MIDI leaves undefined, so it cannot clash with a channel or system message.
// These are the bytes' one spelling: `MIDIStatus` and `METATags` (midi/vocabulary)
// take their cases from them, and readers compare against them by name.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "music/MusicTypes.h"

// Status bytes (channel messages carry the channel in the low nibble).
inline constexpr uint8_t STATUS_NOTEOFF = 0x80;
inline constexpr uint8_t STATUS_NOTEON = 0x90;
inline constexpr uint8_t STATUS_CONTROLLER = 0xB0;
inline constexpr uint8_t STATUS_PPRESSURE = 0xA0;
inline constexpr uint8_t STATUS_CPRESSURE = 0xD0;
inline constexpr uint8_t STATUS_PROGRAM = 0xC0;
inline constexpr uint8_t STATUS_PITCHBEND = 0xE0;
inline constexpr uint8_t STATUS_SYSEX = 0xF0;
inline constexpr uint8_t STATUS_TIMECODE = 0xF1;
inline constexpr uint8_t STATUS_SONGPOSITION = 0xF2;
inline constexpr uint8_t STATUS_SONGSELECT = 0xF3;
inline constexpr uint8_t STATUS_RESERVED1 = 0xF4;
inline constexpr uint8_t STATUS_RESERVED2 = 0xF5;
inline constexpr uint8_t STATUS_TUNEREQUEST = 0xF6;
inline constexpr uint8_t STATUS_EOX = 0xF7;
inline constexpr uint8_t STATUS_TIMINGCLOCK = 0xF8;
inline constexpr uint8_t STATUS_RESERVED3 = 0xF9;
inline constexpr uint8_t STATUS_START = 0xFA;
inline constexpr uint8_t STATUS_CONTINUE = 0xFB;
inline constexpr uint8_t STATUS_STOP = 0xFC;
inline constexpr uint8_t STATUS_RESERVED4 = 0xFD;
inline constexpr uint8_t STATUS_ACTIVESENSING = 0xFE;
inline constexpr uint8_t STATUS_RESET = 0xFF;
inline constexpr uint8_t STATUS_META = STATUS_RESERVED4;

// Controller numbers.
inline constexpr uint8_t CONTROLLER_BANKSELECT_MSB = 0;
inline constexpr uint8_t CONTROLLER_MODWHEEL = 1;
inline constexpr uint8_t CONTROLLER_003 = 3;
inline constexpr uint8_t CONTROLLER_DATA_MSB = 6;
inline constexpr uint8_t CONTROLLER_VOLUME = 7;
inline constexpr uint8_t CONTROLLER_008 = 8;
inline constexpr uint8_t CONTROLLER_009 = 9;
inline constexpr uint8_t CONTROLLER_PAN = 10;
inline constexpr uint8_t CONTROLLER_EXPRESSION = 11;
inline constexpr uint8_t CONTROLLER_016 = 16;
inline constexpr uint8_t CONTROLLER_017 = 17;
inline constexpr uint8_t CONTROLLER_018 = 18;
inline constexpr uint8_t CONTROLLER_019 = 19;
inline constexpr uint8_t CONTROLLER_020 = 20;
inline constexpr uint8_t CONTROLLER_021 = 21;
inline constexpr uint8_t CONTROLLER_022 = 22;
inline constexpr uint8_t CONTROLLER_023 = 23;
inline constexpr uint8_t CONTROLLER_024 = 24;
inline constexpr uint8_t CONTROLLER_025 = 25;
inline constexpr uint8_t CONTROLLER_026 = 26;
inline constexpr uint8_t CONTROLLER_027 = 27;
inline constexpr uint8_t CONTROLLER_028 = 28;
inline constexpr uint8_t CONTROLLER_029 = 29;
inline constexpr uint8_t CONTROLLER_030 = 30;
inline constexpr uint8_t CONTROLLER_031 = 31;
inline constexpr uint8_t CONTROLLER_BANKSELECT_LSB = 32;
inline constexpr uint8_t CONTROLLER_SUSTAIN = 64;
inline constexpr uint8_t CONTROLLER_PORTA = 65;
inline constexpr uint8_t CONTROLLER_HOLD2 = 69;
inline constexpr uint8_t CONTROLLER_RESONANCE = 71;
inline constexpr uint8_t CONTROLLER_RELEASE = 72;
inline constexpr uint8_t CONTROLLER_ATTACK = 73;
inline constexpr uint8_t CONTROLLER_CUTOFF = 74;
inline constexpr uint8_t CONTROLLER_DECAY = 75;
inline constexpr uint8_t CONTROLLER_SUSTAIN2 = 76;
inline constexpr uint8_t CONTROLLER_102 = 102;
inline constexpr uint8_t CONTROLLER_103 = 103;
inline constexpr uint8_t CONTROLLER_104 = 104;
inline constexpr uint8_t CONTROLLER_105 = 105;
inline constexpr uint8_t CONTROLLER_106 = 106;
inline constexpr uint8_t CONTROLLER_107 = 107;
inline constexpr uint8_t CONTROLLER_108 = 108;
inline constexpr uint8_t CONTROLLER_109 = 109;
inline constexpr uint8_t CONTROLLER_110 = 110;
inline constexpr uint8_t CONTROLLER_111 = 111;
inline constexpr uint8_t CONTROLLER_112 = 112;
inline constexpr uint8_t CONTROLLER_RESET_CONTROLLERS = 121;
inline constexpr uint8_t CONTROLLER_NOTES_OFF = 123;
inline constexpr uint8_t CONTROLLER_SOUNDS_OFF = 120;

// Meta-event types: the byte after 0xFF in a Standard MIDI File meta event.
inline constexpr uint8_t META_SEQUENCENUMBER = 0x00;
inline constexpr uint8_t META_TEXT = 0x01;
inline constexpr uint8_t META_COPYRIGHT = 0x02;
inline constexpr uint8_t META_TRACKNAME = 0x03;
inline constexpr uint8_t META_INSTRUMENTNAME = 0x04;
inline constexpr uint8_t META_LYRICS = 0x05;
inline constexpr uint8_t META_MARKER = 0x06;
inline constexpr uint8_t META_CUEPOINT = 0x07;
inline constexpr uint8_t META_PROGRAMNAME = 0x08;
inline constexpr uint8_t META_DEVICENAME = 0x09;
inline constexpr uint8_t META_CHANNELPREFIX = 0x20;
inline constexpr uint8_t META_MIDIPORT = 0x21;
inline constexpr uint8_t META_EOT = 0x2F;
inline constexpr uint8_t META_SETTEMPO = 0x51;
inline constexpr uint8_t META_SMTPOFFSET = 0x54;
inline constexpr uint8_t META_TIMESIGNATURE = 0x58;
inline constexpr uint8_t META_KEYSIGNATURE = 0x59;
inline constexpr uint8_t META_SPECIFIC = 0x7F;

// Every meta type the file format defines, in type order; the sequence's meta table must
// have one row for each.
inline constexpr uint8_t kFileMetaTypes[] = {
    META_SEQUENCENUMBER, META_TEXT,         META_COPYRIGHT, META_TRACKNAME,   META_INSTRUMENTNAME,
    META_LYRICS,         META_MARKER,       META_CUEPOINT,  META_PROGRAMNAME, META_DEVICENAME,
    META_CHANNELPREFIX,  META_MIDIPORT,     META_EOT,       META_SETTEMPO,    META_SMTPOFFSET,
    META_TIMESIGNATURE,  META_KEYSIGNATURE, META_SPECIFIC};

// The program's own meta types.
inline constexpr uint8_t META_SYSEX = 0xF0;
inline constexpr uint8_t META_UNKNOWN = 0xFF;
inline constexpr uint8_t META_EXTENDEDNOTE = 0xF1;
inline constexpr uint8_t META_AUPARAMETER = 0xF2;
inline constexpr uint8_t META_AUPRESET = 0xF3;

// One meta-event record in a block of its own: the record's 8-byte head, then the data
// bytes, at least 12 bytes in all. The payload must hold fewer than 2^32 bytes (the
// record's length field is 32 bits). Made with std::make_shared.
class MyMetaEvent {
public:
    MyMetaEvent(uint8_t type, const std::vector<uint8_t>& data);
    MyMetaEvent(const MyMetaEvent&) = delete;
    MyMetaEvent& operator=(const MyMetaEvent&) = delete;

    // Calls `body` once, at once, with the record; the pointer is valid only during the call.
    void withMIDIMetaEventPtr(const std::function<void(const MIDIMetaEvent*)>& body) const;

private:
    int64_t size;  // payload length + 12
    std::unique_ptr<uint8_t[]> mem;
};

// Builds an event of type 0x7F with three zero bytes and looks at it once.
void test_MyMetaEvent();
