#pragma once
// Fixed-capacity records for meta, raw and user event payloads.
//
// Each record is the header of its platform twin (MIDIMetaEvent, MIDIRawData,
// MusicEventUserData) followed by 1024 payload bytes held inline, so one event of up to
// 1024 bytes lives in one plain value that is made zeroed, filled field by field, copied
// and handed to the platform as the twin. The length field is a plain number that no
// record sets, clamps or checks.

#include <array>
#include <cstddef>
#include <cstdint>

#include "music/MusicEvents.h"
#include "music/MusicTypes.h"

struct MIDIRawDataExtension {
    static constexpr std::size_t capacity = 1024;
    std::array<uint8_t, capacity> bytes{};
};
static_assert(sizeof(MIDIRawDataExtension) == 1024);
static_assert(alignof(MIDIRawDataExtension) == 1);

struct alignas(4) MIDIMetaEventEx {
    uint8_t metaEventType = 0;
    uint8_t unused1 = 0;
    uint8_t unused2 = 0;
    uint8_t unused3 = 0;
    uint32_t dataLength = 0;
    MIDIRawDataExtension data;

    MIDIRawDataExtension* ptr() { return &data; }
    const MIDIRawDataExtension* ptr() const { return &data; }
    MIDIMetaEvent* asMIDIMetaEvent() { return reinterpret_cast<MIDIMetaEvent*>(this); }
    const MIDIMetaEvent* asMIDIMetaEvent() const { return reinterpret_cast<const MIDIMetaEvent*>(this); }
};
static_assert(offsetof(MIDIMetaEventEx, metaEventType) == offsetof(MIDIMetaEvent, metaEventType));
static_assert(offsetof(MIDIMetaEventEx, unused3) == 3);
static_assert(offsetof(MIDIMetaEventEx, dataLength) == offsetof(MIDIMetaEvent, dataLength));
static_assert(offsetof(MIDIMetaEventEx, data) == offsetof(MIDIMetaEvent, data));
static_assert(sizeof(MIDIMetaEventEx) == 1032);
static_assert(alignof(MIDIMetaEventEx) >= alignof(MIDIMetaEvent));

struct alignas(4) MIDIRawDataEx {
    uint32_t length = 0;
    MIDIRawDataExtension data;

    MIDIRawDataExtension* ptr() { return &data; }
    const MIDIRawDataExtension* ptr() const { return &data; }
    MIDIRawData* asMIDIRawData() { return reinterpret_cast<MIDIRawData*>(this); }
    const MIDIRawData* asMIDIRawData() const { return reinterpret_cast<const MIDIRawData*>(this); }
};
static_assert(offsetof(MIDIRawDataEx, length) == offsetof(MIDIRawData, length));
static_assert(offsetof(MIDIRawDataEx, data) == offsetof(MIDIRawData, data));
static_assert(sizeof(MIDIRawDataEx) == 1028);
static_assert(alignof(MIDIRawDataEx) >= alignof(MIDIRawData));

struct alignas(4) MusicEventUserDataEx {
    uint32_t length = 0;
    MIDIRawDataExtension data;

    MIDIRawDataExtension* ptr() { return &data; }
    const MIDIRawDataExtension* ptr() const { return &data; }
    MusicEventUserData* asMusicEventUserData() { return reinterpret_cast<MusicEventUserData*>(this); }
    const MusicEventUserData* asMusicEventUserData() const {
        return reinterpret_cast<const MusicEventUserData*>(this);
    }
};
static_assert(offsetof(MusicEventUserDataEx, length) == offsetof(MusicEventUserData, length));
static_assert(offsetof(MusicEventUserDataEx, data) == offsetof(MusicEventUserData, data));
static_assert(sizeof(MusicEventUserDataEx) == 1028);
static_assert(alignof(MusicEventUserDataEx) >= alignof(MusicEventUserData));
