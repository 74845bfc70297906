/*
 * Checks the wrappers that hold a MIDI meta event, a raw-data record, a user-data record or a
 * packet in a fixed block and show it through a platform structure pointer. Each wrapper copies at
 * most its capacity of input bytes, writes the kept count into the record's length field and
 * zero-fills the rest. ext returns a copy of the record, setExt writes one back in place and
 * extInPlace edits it directly, so pointers taken earlier stay valid. One test hands a meta event
 * to a platform music track and reads it back.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "midi/records/MIDIPayloadRecords.h"
#include "midi/records/MyMIDIPacket.h"
#include "music/MusicSequence.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each byte is i*7+1 cut to eight bits (1, 8, 15, and so on), so a byte copied to the wrong place
// shows up. For example, i = 37 gives 260, which is stored as 4.
Bytes counting(std::size_t n) {
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return bytes;
}

// Reads a native-order word with memcpy, which works at any alignment.
uint32_t word(const void* at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Checks a wrapper of the family made from `n` bytes, seen through its platform view:
// the length word at `lengthAt`, the payload from `payloadAt`, zeros after it.
template <class Wrapper, class View>
void checkFamilyMember(View* (Wrapper::*platformView)() const, std::size_t lengthAt, std::size_t payloadAt) {
    // The sizes fall below, at and above the 1024-byte capacity; 3000 keeps 1024 bytes and drops
    // the rest.
    for (std::size_t n : {0u, 3u, 1024u, 1025u, 3000u}) {
        SCOPED_TRACE(n);
        Bytes data = counting(n);
        Wrapper wrapper(data);
        const auto* record = reinterpret_cast<const uint8_t*>((wrapper.*platformView)());
        std::size_t kept = std::min<std::size_t>(n, 1024);
        EXPECT_EQ(word(record + lengthAt), kept);
        EXPECT_EQ(wrapper.dataPtr(), record + payloadAt);
        EXPECT_EQ(Bytes(record + payloadAt, record + payloadAt + kept), Bytes(data.begin(), data.begin() + kept));
        // Everything after the kept bytes, up to the capacity, must be zero: 1021 zeros for n = 3.
        EXPECT_EQ(Bytes(record + payloadAt + kept, record + payloadAt + 1024), Bytes(1024 - kept, 0));
        // Header bytes other than the length word, such as the meta type and its padding, must be
        // zero.
        for (std::size_t i = 0; i < payloadAt; ++i) {
            if (i >= lengthAt && i < lengthAt + 4) continue;  // the length word
            EXPECT_EQ(record[i], 0) << "header byte " << i;
        }
    }
    Wrapper empty{};
    const auto* record = reinterpret_cast<const uint8_t*>((empty.*platformView)());
    EXPECT_EQ(word(record + lengthAt), 0u);
    EXPECT_EQ(empty.dataPtr(), record + payloadAt);
}

}  // namespace

TEST(MIDIPayloadWrapper, EachMemberHoldsAtMost1024BytesBehindItsLength) {
    // Meta events keep four bytes of type and padding before the length, so the length sits at 4
    // and the data at 8. Raw and user data start with the length.
    checkFamilyMember(&MyMIDIMetaEvent::MIDIMetaEventPtr, 4, 8);
    checkFamilyMember(&MyMIDIRawData::MIDIRawDataPtr, 0, 4);
    checkFamilyMember(&MyMusicEventUserData::MusicEventUserDataPtr, 0, 4);
}

TEST(MIDIPayloadWrapper, MetaTypeSetInPlaceShowsThroughThePlatformView) {
    MyMIDIMetaEvent meta(Bytes{'a', 'b', 'c'});
    meta.extInPlace().metaEventType = 0x03;
    const auto* record = reinterpret_cast<const uint8_t*>(meta.MIDIMetaEventPtr());
    // The length 3 reads as 3, 0, 0, 0, so this comparison assumes a little-endian machine.
    EXPECT_EQ(Bytes(record, record + 12), (Bytes{0x03, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c', 0}));
    EXPECT_EQ(meta.MIDIMetaEventPtr()->dataLength, 3u);
}

TEST(MIDIPayloadWrapper, WritingTheRecordKeepsTheViewsAndACopyChangesNothing) {
    MyMIDIRawData raw(Bytes{1, 2, 3});
    MIDIRawData* view = raw.MIDIRawDataPtr();
    uint8_t* payload = raw.dataPtr();

    // ext() returns a copy, so edits to it reach neither the view nor the payload until setExt.
    MIDIRawDataEx copy = raw.ext();
    copy.length = 2000;  // stored as given, not checked
    copy.data.bytes[0] = 9;
    EXPECT_EQ(view->length, 3u);
    EXPECT_EQ(payload[0], 1);

    // setExt writes in place, so the view and payload pointers taken before still point at the
    // live record.
    raw.setExt(copy);
    EXPECT_EQ(raw.MIDIRawDataPtr(), view);
    EXPECT_EQ(raw.dataPtr(), payload);
    EXPECT_EQ(view->length, 2000u);
    EXPECT_EQ(payload[0], 9);
}

TEST(MIDIPayloadWrapper, PlatformStoresAMetaEventReadInPlace) {
    MusicSequence sequence;
    MusicTrack track;
    ASSERT_EQ(NewMusicSequence(&sequence), noErr);
    ASSERT_EQ(MusicSequenceNewTrack(sequence, &track), noErr);
    Bytes text = counting(1024);
    {
        // The wrapper is destroyed at the closing brace, before the track is read back, so the
        // read-back checks data the track holds after the wrapper is gone.
        MyMIDIMetaEvent meta(text);
        meta.extInPlace().metaEventType = 0x01;
        ASSERT_EQ(MusicTrackNewMetaEvent(track, 2.0, meta.MIDIMetaEventPtr()), noErr);
    }
    MusicEventIterator it;
    ASSERT_EQ(NewMusicEventIterator(track, &it), noErr);
    MusicTimeStamp time;
    MusicEventType type;
    const void* data;
    UInt32 size;
    ASSERT_EQ(MusicEventIteratorGetEventInfo(it, &time, &type, &data, &size), noErr);
    const auto* stored = static_cast<const MIDIMetaEvent*>(data);
    EXPECT_EQ(type, kMusicEventType_Meta);
    EXPECT_EQ(stored->metaEventType, 0x01);
    // All 1024 bytes, the full capacity, come back in order.
    ASSERT_EQ(stored->dataLength, 1024u);
    EXPECT_EQ(Bytes(stored->data, stored->data + 1024), text);
    DisposeMusicEventIterator(it);
    DisposeMusicSequence(sequence);
}

TEST(MyMIDIPacket, HoldsAtMostFourBytesFromRecordByteTen) {
    // A packet keeps at most four bytes, starting at record byte 10 after the 8-byte time stamp
    // and 2-byte length; six input bytes keep the first four.
    struct Case {
        Bytes data;
        uint16_t length;
        Bytes recordBytes10To13;
    } cases[] = {
        {{}, 0, {0, 0, 0, 0}},
        {{0x90, 0x3C, 0x64}, 3, {0x90, 0x3C, 0x64, 0}},
        {{0xF0, 1, 2, 0xF7}, 4, {0xF0, 1, 2, 0xF7}},
        {{1, 2, 3, 4, 5, 6}, 4, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.size());
        MyMIDIPacket packet(c.data);
        const auto* record = reinterpret_cast<const uint8_t*>(packet.MIDIPacketPtr());
        EXPECT_EQ(packet.MIDIPacketPtr()->timeStamp, 0u);
        EXPECT_EQ(packet.MIDIPacketPtr()->length, c.length);
        EXPECT_EQ(Bytes(record + 10, record + 14), c.recordBytes10To13);
        EXPECT_EQ(packet.dataPtr(), record + 10);
    }

    MyMIDIPacket packet(Bytes{1});
    MIDIPacket* view = packet.MIDIPacketPtr();
    // setExt stores length 9 as given even though the data holds four bytes, and it keeps the view
    // pointer.
    packet.setExt(MIDIPacketEx(77, 9, {5, 6, 7, 8}));
    EXPECT_EQ(packet.MIDIPacketPtr(), view);
    EXPECT_EQ(view->timeStamp, 77u);
    EXPECT_EQ(view->length, 9);  // stored as given
    EXPECT_EQ(packet.dataPtr()[3], 8);
    // extInPlace edits the stored record, so a later ext() copy sees time stamp 5.
    packet.extInPlace().timeStamp = 5;
    EXPECT_EQ(packet.ext().timeStamp, 5u);
}
