#pragma once
// Names for MIDI byte values: `MIDIStatus` for message status bytes, `MIDIControllers`
// for control-change controller numbers, `METATags` for meta-event types.
//
// Each is an enumeration over one byte: `init(rawValue)` gives the case with that byte or
// nothing, `rawValue()` a case's byte, and equality and hashing are those of the byte.
// `getName(number)` names any byte in words (a byte without a case of its own gets the
// enumeration's default text); `getHex(number)` writes a case's byte as "0x" and two
// upper-case hexadecimal digits. The operations may be called on any case; the case
// plays no part in the result. No state; every operation may run on any thread.
//
// The channel-message cases of `MIDIStatus` carry channel 1 (low nibble 0), and a byte is
// always compared whole: 0x91 has no case and no name. The program marks meta events in
// its own event lists with `MIDIStatus::_0xFD` (STATUS_META). Every case takes its byte
// from the STATUS_* and META_* constants of common/MIDIConstants.h, so a byte has one
// spelling; the case names stay as callers know them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/MIDIConstants.h"

class MIDIStatus {
public:
    enum Case : uint8_t {
        // clang-format off
        NoteOff = STATUS_NOTEOFF, NoteOn = STATUS_NOTEON, PolyPressure = STATUS_PPRESSURE,
        ControlChange = STATUS_CONTROLLER, ProgramChange = STATUS_PROGRAM, ChannelPressure = STATUS_CPRESSURE,
        PitchBend = STATUS_PITCHBEND, SysEx = STATUS_SYSEX, MidiTimeCode = STATUS_TIMECODE,
        SongPosition = STATUS_SONGPOSITION, SongSelect = STATUS_SONGSELECT, _0x4F = STATUS_RESERVED1,
        _0x5F = STATUS_RESERVED2, TuneRequest = STATUS_TUNEREQUEST, EOX = STATUS_EOX, Sync = STATUS_TIMINGCLOCK,
        _0xF9 = STATUS_RESERVED3, Start = STATUS_START, Continue = STATUS_CONTINUE, Stop = STATUS_STOP,
        _0xFD = STATUS_META, ActiveSensing = STATUS_ACTIVESENSING, SystemReset = STATUS_RESET,
        // clang-format on
    };

    constexpr MIDIStatus(Case c) : value_(c) {}
    static std::optional<MIDIStatus> init(uint8_t rawValue);
    constexpr uint8_t rawValue() const { return value_; }
    constexpr operator Case() const { return value_; }

    // "Note On", "MIDI Clock", ...; "Unknown MIDI Status" for a byte without a name.
    static std::string getName(uint8_t number);
    // "0x90" for `NoteOn`.
    static std::string getHex(MIDIStatus number);

private:
    Case value_;
};

// Controllers 42-57 have no case.
class MIDIControllers {
public:
    enum Case : uint8_t {
        // clang-format off
        BankSelectMSB = 0, ModulationWheel = 1, BreathController = 2, _0x03 = 0x03, FootControllerMSB = 4,
        PortamentoTimeMSB = 5, DataEntry = 6, MainVolume = 7, Balance = 8, _0x09 = 0x09, Panorama = 10,
        Expression = 11, EffectControl1 = 12, EffectControl2 = 13, _0x0E = 0x0E, _0x0F = 0x0F,
        GeneralPurpose1 = 16, GeneralPurpose2 = 17, GeneralPurpose3 = 18, GeneralPurpose4 = 19, _0x14 = 0x14,
        _0x15 = 0x15, _0x16 = 0x16, _0x17 = 0x17, _0x18 = 0x18, _0x19 = 0x19, _0x1A = 0x1A, _0x1B = 0x1B,
        _0x1C = 0x1C, _0x1D = 0x1D, _0x1E = 0x1E, _0x1F = 0x1F, BankSelectLSB = 32, _0x21 = 0x21, _0x22 = 0x22,
        _0x23 = 0x23, _0x24 = 0x24, _0x25 = 0x25, _0x26 = 0x26, _0x27 = 0x27, _0x28 = 0x28, _0x29 = 0x29,
        _0x3A = 0x3A, _0x3B = 0x3B, _0x3C = 0x3C, _0x3D = 0x3D, _0x3E = 0x3E, _0x3F = 0x3F, Hold1 = 64,
        Portamento = 65, Sostenuto = 66, SoftPedal = 67, LegatoFootSwitch = 68, Hold2 = 69,
        SoundController1 = 70, SoundController2 = 71, SoundController3 = 72, SoundController4 = 73,
        SoundController5 = 74, SoundController6 = 75, SoundController7 = 76, SoundController8 = 77,
        SoundController9 = 78, SoundController10 = 79, GeneralPurpose5 = 80, GeneralPurpose6 = 81,
        GeneralPurpose7 = 82, GeneralPurpose8 = 83, PortamentoControl = 84, _0x55 = 0x55, _0x56 = 0x56,
        _0x57 = 0x57, _0x58 = 0x58, _0x59 = 0x59, _0x5A = 0x5A, Effect1Depth = 91, Effect2Depth = 92,
        Effect3Depth = 93, Effect4Depth = 94, Effect5Depth = 95, DataIncrement = 96, DataDecrement = 97,
        NRPN_LSB = 98, NRPN_MSB = 99, RPN_LSB = 100, RPN_MSB = 101, _0x66 = 0x66, _0x67 = 0x67, _0x68 = 0x68,
        _0x69 = 0x69, _0x6A = 0x6A, _0x6B = 0x6B, _0x6C = 0x6C, _0x6D = 0x6D, _0x6E = 0x6E, _0x6F = 0x6F,
        _0x70 = 0x70, _0x71 = 0x71, _0x72 = 0x72, _0x73 = 0x73, _0x74 = 0x74, _0x75 = 0x75, _0x76 = 0x76,
        _0x77 = 0x77, AllSoundsOff = 120, ResetControllers = 121, LocalControl = 122, AllNotesOff = 123,
        OmniOff = 124, OmniOn = 125, MonoOn = 126, PolyOn = 127,
        // clang-format on
    };

    constexpr MIDIControllers(Case c) : value_(c) {}
    static std::optional<MIDIControllers> init(uint8_t rawValue);
    constexpr uint8_t rawValue() const { return value_; }
    constexpr operator Case() const { return value_; }

    // "Hold 1", "Mono On/ Poly Off", ...; "Controller n" for a number without a name.
    static std::string getName(uint8_t number);
    // "0x40" for `Hold1`.
    static std::string getHex(MIDIControllers number);

private:
    Case value_;
};

class METATags {
public:
    enum Case : uint8_t {
        // clang-format off
        META_SEQUENCENUMBER = ::META_SEQUENCENUMBER, META_TEXTf = ::META_TEXT, META_COPYRIGHT = ::META_COPYRIGHT,
        META_TRACKNAME = ::META_TRACKNAME, META_INSTRUMENTNAME = ::META_INSTRUMENTNAME, META_LYRICS = ::META_LYRICS,
        META_MARKER = ::META_MARKER, META_CUEPOINT = ::META_CUEPOINT, META_PROGRAMNAME = ::META_PROGRAMNAME,
        META_DEVICENAME = ::META_DEVICENAME, META_CHANNELPREFIX = ::META_CHANNELPREFIX,
        META_MIDIPORT = ::META_MIDIPORT, META_EOT = ::META_EOT, META_SETTEMPO = ::META_SETTEMPO,
        META_SMTPOFFSET = ::META_SMTPOFFSET, META_TIMESIGNATURE = ::META_TIMESIGNATURE,
        META_KEYSIGNATURE = ::META_KEYSIGNATURE, META_SPECIFIC = ::META_SPECIFIC, META_SYSEX = ::META_SYSEX,
        META_UNKNOWN = ::META_UNKNOWN, META_EXTENDEDNOTE = ::META_EXTENDEDNOTE,
        META_AUPARAMETER = ::META_AUPARAMETER, META_AUPRESET = ::META_AUPRESET,
        // clang-format on
    };

    constexpr METATags(Case c) : value_(c) {}
    static std::optional<METATags> init(uint8_t rawValue);
    constexpr uint8_t rawValue() const { return value_; }
    constexpr operator Case() const { return value_; }

    // "Meta Text", "Meta Kex", ...; "Meta Unknown" for a byte without a case.
    static std::string getName(uint8_t number);

private:
    Case value_;
};

template <>
struct std::hash<MIDIStatus> {
    size_t operator()(MIDIStatus s) const noexcept { return std::hash<uint8_t>()(s.rawValue()); }
};
template <>
struct std::hash<MIDIControllers> {
    size_t operator()(MIDIControllers c) const noexcept { return std::hash<uint8_t>()(c.rawValue()); }
};
template <>
struct std::hash<METATags> {
    size_t operator()(METATags t) const noexcept { return std::hash<uint8_t>()(t.rawValue()); }
};
