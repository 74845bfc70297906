#pragma once
// Event records of the music-sequence interface, in the platform's memory layout.
//
// A track stores each event as one of these records; the event iterator hands out a
// pointer to the stored record. The variable-length records (MIDIRawData,
// MusicEventUserData and MIDIMetaEvent in MusicTypes.h) are heads of larger blocks whose
// `data` runs on for the declared length.

#include <cstddef>
#include <cstdint>

#include "music/MusicTypes.h"

using MusicTimeStamp = double;  // beats
using MusicEventType = uint32_t;
using Boolean = uint8_t;

enum : MusicEventType {
    kMusicEventType_NULL = 0,
    kMusicEventType_ExtendedNote = 1,
    kMusicEventType_ExtendedTempo = 3,
    kMusicEventType_User = 4,
    kMusicEventType_Meta = 5,
    kMusicEventType_MIDINoteMessage = 6,
    kMusicEventType_MIDIChannelMessage = 7,
    kMusicEventType_MIDIRawData = 8,
    kMusicEventType_Parameter = 9,
    kMusicEventType_AUPreset = 10,
};

struct MIDINoteMessage {
    uint8_t channel;
    uint8_t note;
    uint8_t velocity;
    uint8_t releaseVelocity;  // velocity of the note-off
    float duration;           // beats
};
static_assert(offsetof(MIDINoteMessage, duration) == 4);
static_assert(sizeof(MIDINoteMessage) == 8);

struct MIDIChannelMessage {
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
    uint8_t reserved;
};
static_assert(sizeof(MIDIChannelMessage) == 4);

// MIDIRawData and MusicEventUserData are in MusicTypes.h.

struct ExtendedTempoEvent {
    double bpm;
};
static_assert(sizeof(ExtendedTempoEvent) == 8);

struct NoteParamsControlValue {
    uint32_t mID;
    float mValue;
};

struct MusicDeviceNoteParams {
    uint32_t argCount;
    float mPitch;
    float mVelocity;
    NoteParamsControlValue mControls[1];  // argCount - 2 entries
};
static_assert(sizeof(MusicDeviceNoteParams) == 20);

struct ExtendedNoteOnEvent {
    uint32_t instrumentID;
    uint32_t groupID;
    float duration;  // beats
    MusicDeviceNoteParams extendedParams;
};
static_assert(offsetof(ExtendedNoteOnEvent, extendedParams) == 12);
static_assert(sizeof(ExtendedNoteOnEvent) == 32);

struct ParameterEvent {
    uint32_t parameterID;
    uint32_t scope;
    uint32_t element;
    float value;
};
static_assert(sizeof(ParameterEvent) == 16);

// The preset is a reference the track keeps as it is; it is never read through.
struct AUPresetEvent {
    uint32_t scope;
    uint32_t element;
    const void* preset;
};
static_assert(offsetof(AUPresetEvent, preset) == 8);
static_assert(sizeof(AUPresetEvent) == 16);
