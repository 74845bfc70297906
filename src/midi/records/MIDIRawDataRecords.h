#pragma once
// Fixed-capacity records for meta, raw and user event payloads.
//
// Each record is the header of its platform twin (MIDIMetaEvent, MIDIRawData,
// MusicEventUserData in music/MusicTypes.h) followed by `MIDIRawDataExtension::capacity`
// (1024) payload bytes held inline, so one event up to that size lives in one plain value
// that is made zeroed, filled field by field, copied and handed to the platform as the
// twin. The capacity is the product's one payload limit: every wrapper, copier and reader
// takes it from there. The length field is a plain number that no record sets, clamps or
// checks: whoever fills a record sets it, whoever hands one to the platform keeps it
// within the capacity, and `payloadBytes` and `copyPayload` move at most that many bytes.
// No record allocates, locks or refers to storage outside itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "music/MusicSequence.h"
#include "music/MusicTypes.h"

struct MIDIRawDataExtension {
    static constexpr std::size_t capacity = 1024;
    std::array<uint8_t, capacity> bytes{};
};
static_assert(sizeof(MIDIRawDataExtension) == MIDIRawDataExtension::capacity);
// A full record must be one the platform takes.
static_assert(MIDIRawDataExtension::capacity <= kMusicEventMaxPayloadBytes);
static_assert(alignof(MIDIRawDataExtension) == 1);

struct alignas(4) MIDIMetaEventEx {
    uint8_t metaEventType = 0;
    uint8_t unused1 = 0;
    uint8_t unused2 = 0;
    uint8_t unused3 = 0;
    uint32_t dataLength = 0;
    MIDIRawDataExtension data;

    // This record's own payload, for reading and writing in place.
    MIDIRawDataExtension* ptr() { return &data; }
    const MIDIRawDataExtension* ptr() const { return &data; }
    // The record as the platform's structure; valid while `dataLength` ≤ capacity.
    MIDIMetaEvent* asPlatformEvent() { return reinterpret_cast<MIDIMetaEvent*>(this); }
    const MIDIMetaEvent* asPlatformEvent() const { return reinterpret_cast<const MIDIMetaEvent*>(this); }
};
static_assert(offsetof(MIDIMetaEventEx, metaEventType) == offsetof(MIDIMetaEvent, metaEventType));
static_assert(offsetof(MIDIMetaEventEx, unused3) == 3);
static_assert(offsetof(MIDIMetaEventEx, dataLength) == offsetof(MIDIMetaEvent, dataLength));
static_assert(offsetof(MIDIMetaEventEx, data) == offsetof(MIDIMetaEvent, data));
static_assert(offsetof(MIDIMetaEventEx, data) == 8);
static_assert(sizeof(MIDIMetaEventEx) == 8 + MIDIRawDataExtension::capacity);
static_assert(alignof(MIDIMetaEventEx) >= alignof(MIDIMetaEvent));

// The layout shared by `MIDIRawDataEx` and `MusicEventUserDataEx`: the byte count at
// offset 0, the payload from offset 4 on, as in their platform twins.
template <class Twin>
struct alignas(4) LengthAndPayloadRecord {
    uint32_t length = 0;
    MIDIRawDataExtension data;

    MIDIRawDataExtension* ptr() { return &data; }
    const MIDIRawDataExtension* ptr() const { return &data; }
    // The record as the platform's structure; valid while `length` ≤ capacity.
    Twin* asPlatformEvent() { return reinterpret_cast<Twin*>(this); }
    const Twin* asPlatformEvent() const { return reinterpret_cast<const Twin*>(this); }
};

struct MIDIRawDataEx : LengthAndPayloadRecord<MIDIRawData> {};
struct MusicEventUserDataEx : LengthAndPayloadRecord<MusicEventUserData> {};

static_assert(offsetof(MIDIRawDataEx, length) == offsetof(MIDIRawData, length));
static_assert(offsetof(MIDIRawDataEx, data) == offsetof(MIDIRawData, data));
static_assert(offsetof(MIDIRawDataEx, data) == 4);
static_assert(sizeof(MIDIRawDataEx) == 4 + MIDIRawDataExtension::capacity);
static_assert(alignof(MIDIRawDataEx) >= alignof(MIDIRawData));
static_assert(offsetof(MusicEventUserDataEx, length) == offsetof(MusicEventUserData, length));
static_assert(offsetof(MusicEventUserDataEx, data) == offsetof(MusicEventUserData, data));
static_assert(sizeof(MusicEventUserDataEx) == 4 + MIDIRawDataExtension::capacity);
static_assert(alignof(MusicEventUserDataEx) >= alignof(MusicEventUserData));

// Queues the truncation line when `count` payload bytes do not fit one record.  [any]
void logPayloadCut(std::size_t count);

// The valid payload: the first min(length, capacity) bytes. A longer length queues a
// truncation line.                                                             [any]
std::vector<uint8_t> payloadBytes(const MIDIRawDataExtension& payload, uint32_t length);
std::vector<uint8_t> payloadBytes(const MIDIMetaEventEx& record);
template <class Twin>
std::vector<uint8_t> payloadBytes(const LengthAndPayloadRecord<Twin>& record) {
    return payloadBytes(record.data, record.length);
}

// Writes the first min(count, capacity) of `bytes` to the front of `payload` and returns
// the number written; more than the capacity queues a truncation line. The record's
// length field is left to the caller.                                          [any]
uint32_t copyPayload(MIDIRawDataExtension& payload, const uint8_t* bytes, std::size_t count);
inline uint32_t copyPayload(MIDIRawDataExtension& payload, const std::vector<uint8_t>& bytes) {
    return copyPayload(payload, bytes.data(), bytes.size());
}

// Hands every byte of a byte container to `body`, first to last; a single byte has no
// parts and makes no call. Only byte containers are walked: anything else does not
// compile.
inline void iterate(uint8_t, const std::function<void(uint8_t)>&) {}
template <std::size_t N>
void iterate(const std::array<uint8_t, N>& bytes, const std::function<void(uint8_t)>& body) {
    for (uint8_t byte : bytes) body(byte);
}
template <std::size_t N>
void iterate(const uint8_t (&bytes)[N], const std::function<void(uint8_t)>& body) {
    for (uint8_t byte : bytes) body(byte);
}
