/*
 * Checks the fixed-capacity records for meta events, raw MIDI data and user data, each a length
 * field beside a 1024-byte payload laid out like its platform structure. Length and payload are
 * plain independent fields. copyPayload fills the payload up to capacity and reports a cut, and
 * payloadBytes reads back the first length bytes, also capped at 1024. Records copy by value, and
 * iterate walks a payload byte by byte.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "midi/EventTestSupport.h"
#include "midi/records/MIDIRawDataRecords.h"

namespace {
using Bytes = std::vector<uint8_t>;

// The record's memory as bytes.
template <class Record>
Bytes memoryOf(const Record& record, std::size_t count) {
    // Copies the first count bytes of the record so that layout can be compared byte by byte;
    // count must not exceed the record's size.
    Bytes bytes(count);
    std::memcpy(bytes.data(), &record, count);
    return bytes;
}

// Reads in native byte order, using memcpy so any offset works.
uint32_t nativeUInt32(const Bytes& bytes, std::size_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

template <class Record>
bool payloadIsZero(const Record& record) {
    for (uint8_t b : record.data.bytes)
        if (b) return false;
    return true;
}
}  // namespace

TEST(MIDIRawDataRecords, FreshRecordsAreZero) {
    MIDIMetaEventEx meta;
    EXPECT_EQ(Bytes({meta.metaEventType, meta.unused1, meta.unused2, meta.unused3}), Bytes(4, 0));
    EXPECT_EQ(meta.dataLength, 0u);
    EXPECT_TRUE(payloadIsZero(meta));
    MIDIRawDataEx raw;
    EXPECT_EQ(raw.length, 0u);
    EXPECT_TRUE(payloadIsZero(raw));
    MusicEventUserDataEx user;
    EXPECT_EQ(user.length, 0u);
    EXPECT_TRUE(payloadIsZero(user));
    // The shared payload type holds 1024 bytes.
    EXPECT_EQ(MIDIRawDataExtension().bytes.size(), 1024u);
}

TEST(MIDIRawDataRecords, PayloadAndLengthAreIndependentFields) {
    MIDIRawDataExtension payload;
    for (uint8_t i = 0; i < 5; ++i) payload.bytes[i] = uint8_t(i + 1);
    MIDIMetaEventEx meta;
    meta.data = payload;
    // Assigning a payload leaves the length at 0; payloadBytes returns the five bytes only once
    // dataLength says 5.
    EXPECT_EQ(meta.dataLength, 0u);
    meta.dataLength = 5;
    EXPECT_EQ(payloadBytes(meta), Bytes({1, 2, 3, 4, 5}));

    MIDIRawDataEx raw;
    // A length above capacity is stored unchecked, and the payload stays at 1024 bytes.
    raw.length = 2000;
    EXPECT_EQ(raw.length, 2000u);
    EXPECT_EQ(raw.data.bytes.size(), 1024u);
}

TEST(MIDIRawDataRecords, MetaRecordReadsAsThePlatformStructure) {
    MIDIMetaEventEx meta;
    meta.metaEventType = 3;
    meta.dataLength = 4;
    copyPayload(meta.data, {0x41, 0x42, 0x43, 0x44});
    const Bytes memory = memoryOf(meta, 16);
    // The type is at byte 0 with three padding bytes, the length word at 4 and the payload from 8.
    // This matches MIDIMetaEvent, so asPlatformEvent is just the record's own address.
    EXPECT_EQ(Bytes(memory.begin(), memory.begin() + 4), Bytes({3, 0, 0, 0}));
    EXPECT_EQ(nativeUInt32(memory, 4), 4u);
    EXPECT_EQ(Bytes(memory.begin() + 8, memory.end()), Bytes({0x41, 0x42, 0x43, 0x44, 0, 0, 0, 0}));
    const MIDIMetaEvent* view = meta.asPlatformEvent();
    EXPECT_EQ(static_cast<const void*>(view), static_cast<const void*>(&meta));
    EXPECT_EQ(view->metaEventType, 3);
    EXPECT_EQ(view->dataLength, 4u);
}

TEST(MIDIRawDataRecords, RawAndUserRecordsPutThePayloadAfterTheLength) {
    MIDIRawDataEx raw;
    raw.length = 2;
    raw.ptr()->bytes[0] = 0xF0;
    raw.ptr()->bytes[1] = 0xF7;
    Bytes memory = memoryOf(raw, 8);
    EXPECT_EQ(nativeUInt32(memory, 0), 2u);
    // Raw and user records put the payload straight after the 4-byte length.
    EXPECT_EQ(Bytes(memory.begin() + 4, memory.end()), Bytes({0xF0, 0xF7, 0, 0}));
    EXPECT_EQ(raw.asPlatformEvent()->length, 2u);

    MusicEventUserDataEx user;
    user.length = 1;
    user.ptr()->bytes[0] = 0x7E;
    memory = memoryOf(user, 5);
    EXPECT_EQ(nativeUInt32(memory, 0), 1u);
    EXPECT_EQ(memory[4], 0x7E);
}

TEST(MIDIRawDataRecords, CopiesAreIndependent) {
    MIDIMetaEventEx source;
    source.dataLength = 1;
    source.ptr()->bytes[0] = 1;
    MIDIMetaEventEx copy = source;
    // ptr() points into the copy itself, so copies share no payload storage.
    EXPECT_EQ(copy.ptr(), &copy.data);
    EXPECT_EQ(copy.ptr()->bytes[0], 1);
    copy.ptr()->bytes[0] = 2;
    copy.ptr()->bytes[1023] = 3;
    EXPECT_EQ(source.data.bytes[0], 1);
    EXPECT_EQ(source.data.bytes[1023], 0);

    MIDIRawDataEx raw;
    raw.ptr()->bytes[10] = 9;
    MIDIRawDataEx rawCopy = raw;
    rawCopy.ptr()->bytes[10] = 8;
    EXPECT_EQ(raw.data.bytes[10], 9);
}

TEST(MIDIRawDataRecords, PayloadCopiesStopAtTheCapacityAndSayWhy) {
    const Bytes big(2000, 0xAB);
    MIDIRawDataEx raw;
    uint32_t written = 0;
    auto lines = outputLines([&] { written = copyPayload(raw.data, big); });
    // copyPayload returns how many bytes it wrote: 2000 input bytes give 1024 and one line naming
    // both counts.
    EXPECT_EQ(written, 1024u);
    EXPECT_EQ(lines, std::vector<std::string>({"MIDI payload of 2000 bytes cut to 1024 bytes."}));
    raw.length = 2000;
    Bytes read;
    // payloadBytes with length 2000 returns the 1024 stored bytes, prints one line and leaves the
    // length unchanged.
    lines = outputLines([&] { read = payloadBytes(raw); });
    EXPECT_EQ(read, Bytes(1024, 0xAB));
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_EQ(raw.length, 2000u);

    MusicEventUserDataEx user;
    user.length = 3;
    // A length within capacity reads quietly, here giving three zero bytes from a fresh payload.
    EXPECT_TRUE(outputLines([&] { read = payloadBytes(user); }).empty());
    EXPECT_EQ(read, Bytes(3, 0));
}

TEST(MIDIRawDataRecords, IterateWalksEveryByteInOrder) {
    MIDIRawDataExtension payload;
    for (std::size_t i = 0; i < payload.bytes.size(); ++i) payload.bytes[i] = uint8_t(i % 256);
    Bytes seen;
    iterate(payload.bytes, [&](uint8_t b) { seen.push_back(b); });
    ASSERT_EQ(seen.size(), 1024u);
    for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i % 256);

    int calls = 0;
    // A single byte, not a container, gets no calls.
    iterate(uint8_t(7), [&](uint8_t) { ++calls; });
    EXPECT_EQ(calls, 0);
}
