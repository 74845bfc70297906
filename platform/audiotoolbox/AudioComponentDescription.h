#pragma once
// Component descriptions and four-character codes.
//
// A description names a kind of audio unit by type, subtype and manufacturer (each a
// four-character code, most significant byte first), plus flags. When a description is
// used to search, 0 in type, subtype or manufacturer matches anything, and only the flag
// bits set in the mask take part.

#include <cstdint>
#include <string>

#include "audiotoolbox/AudioTypes.h"

// 'aufx' as a number: the first character in the most significant byte.
constexpr FourCharCode fourCharCode(const char (&text)[5]) {
    return (FourCharCode(uint8_t(text[0])) << 24) | (FourCharCode(uint8_t(text[1])) << 16) |
           (FourCharCode(uint8_t(text[2])) << 8) | FourCharCode(uint8_t(text[3]));
}

// Four characters, most significant byte first ("aufx"); bytes are taken as they are.
std::string fourCharString(FourCharCode code);
// The code of a text of exactly four characters; false for any other length.
bool fourCharCodeFromString(const std::string& text, FourCharCode* code);

enum : OSType {
    kAudioUnitType_Output = fourCharCode("auou"),
    kAudioUnitType_MusicDevice = fourCharCode("aumu"),
    kAudioUnitType_MusicEffect = fourCharCode("aumf"),
    kAudioUnitType_FormatConverter = fourCharCode("aufc"),
    kAudioUnitType_Effect = fourCharCode("aufx"),
    kAudioUnitType_Mixer = fourCharCode("aumx"),
    kAudioUnitType_Panner = fourCharCode("aupn"),
    kAudioUnitType_Generator = fourCharCode("augn"),
    kAudioUnitType_OfflineEffect = fourCharCode("auol"),
    kAudioUnitType_MIDIProcessor = fourCharCode("aumi"),
    kAudioUnitSubType_PeakLimiter = fourCharCode("lmtr"),
    kAudioUnitManufacturer_Apple = fourCharCode("appl"),
};

enum : UInt32 {
    kAudioComponentFlag_Unsearchable = 1,
    kAudioComponentFlag_SandboxSafe = 2,
    kAudioComponentFlag_IsV3AudioUnit = 4,
    kAudioComponentFlag_RequiresAsyncInstantiation = 8,
    kAudioComponentFlag_CanLoadInProcess = 0x10,
};

struct AudioComponentDescription {
    OSType componentType = 0;
    OSType componentSubType = 0;
    OSType componentManufacturer = 0;
    UInt32 componentFlags = 0;
    UInt32 componentFlagsMask = 0;

    bool operator==(const AudioComponentDescription&) const = default;

    // True when a component described by `component` answers this search: type, subtype
    // and manufacturer equal or 0 here, and the flags equal under this mask.
    bool matches(const AudioComponentDescription& component) const;

    // "AudioComponentDescription(componentType: 1635083896, componentSubType: …,
    //  componentManufacturer: …, componentFlags: 0, componentFlagsMask: 0)"
    std::string description() const;
};
