/*
 * Checks the AUMIDIEventEx record, which keeps a render-event header and its data bytes together
 * in one block of memory, and the AUMIDIEventStack pool that hands such records out. The
 * constructors are checked for what they copy and when they warn, and the accessors for how header
 * and data line up inside the block. InitializeWith is checked for refilling a record in place
 * without letting it outgrow its room. Output is captured through logged, so messages that go out
 * through the main queue are counted too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>

#include "dispatch/Dispatch.h"
#include "foundation/Print.h"
#include "midi/records/AUMIDIEventEx.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs `f` and returns what it logged once the main queue has run.
template <class F>
std::string logged(F&& f) {
    StdoutCapture capture;
    f();
    // Draining before take brings output that was queued on the main queue into the capture;
    // without it a queued warning would be missed.
    DispatchQueue::main().drain();
    return capture.take();
}

// A render event whose data bytes run on past its header, as hosts lay out long messages.
struct LongEvent {
    // The block is zero-filled and aligned like the header, with 400 spare bytes so data longer
    // than the header's own three-byte field can follow it in one block.
    alignas(AUMIDIEvent) uint8_t block[sizeof(AUMIDIEvent) + 400] = {};
    AUMIDIEvent& header() { return *reinterpret_cast<AUMIDIEvent*>(block); }
    LongEvent(AURenderEventType type, const Bytes& bytes, AUEventSampleTime time = 0) {
        header().eventType = type;
        header().eventSampleTime = time;
        header().length = static_cast<uint16_t>(bytes.size());
        // Cable 2 differs from the 0 that a built record gets, so tests can see whether the header
        // was copied.
        header().cable = 2;
        // Copying from the data field's offset lets bytes past its fixed array run on into the
        // spare space, so callers keep their bytes within the field plus those 400 bytes.
        std::memcpy(block + offsetof(AUMIDIEvent, data), bytes.data(), bytes.size());
    }
};

}  // namespace

TEST(AUMIDIEventEx, BuildsBlockFromBytesAndWarnsOnlyWhenShorterThanLength) {
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t length;
        const char* log;
    };
    // The long case shows that the count follows the bytes, not the length argument: five bytes
    // with length 3 give length() 5 and size 29. Only a length above the byte count warns.
    const Case cases[] = {
        {"exact", {0x90, 0x3C, 0x64}, 3, ""},
        {"short", {0x90, 0x3C}, 3, "WARNING: The length parameter 3 is not equal to the data length 2.\n"},
        {"long", {0xF0, 1, 2, 3, 0xF7}, 3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<AUMIDIEventEx> e;
        EXPECT_EQ(logged([&] { e = std::make_shared<AUMIDIEventEx>(AURenderEventMIDI, c.bytes, c.length, 42); }),
                  c.log);
        EXPECT_EQ(e->size, int64_t(c.bytes.size() + 24));
        EXPECT_EQ(e->length(), c.bytes.size());
        EXPECT_EQ(e->event().length, c.bytes.size());
        EXPECT_EQ(e->event().eventSampleTime, 42);
        EXPECT_EQ(e->event().eventType, AURenderEventMIDI);
        EXPECT_EQ(e->event().next, nullptr);
        EXPECT_EQ(e->event().cable, 0);
        EXPECT_EQ(e->array(), c.bytes);
        // The header starts at mem and the data bytes start 21 bytes in, at the header's data
        // field, so longer data simply continues past it.
        EXPECT_EQ(e->data(), e->mem + 21);
        EXPECT_EQ(static_cast<void*>(e->pEvent()), static_cast<void*>(e->mem));
        EXPECT_EQ(e->id, 0);
        EXPECT_EQ(e->beats, 0.0);
        EXPECT_EQ(e->duration, 0.0);
        EXPECT_EQ(e->meta, 127);
    }
}

TEST(AUMIDIEventEx, OtherInitialisersCopyHeaderAndData) {
    const Bytes sysex{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    AUMIDIEventEx source(AURenderEventMIDISysEx, sysex.data(), uint32_t(sysex.size()), 7);
    source.id = 5;
    source.beats = 2.5;
    // Copying takes the header and the data bytes but leaves id and beats at their starting
    // values.
    AUMIDIEventEx copy(source);
    EXPECT_EQ(copy.array(), sysex);
    EXPECT_EQ(std::memcmp(copy.pEvent(), source.pEvent(), sizeof(AUMIDIEvent)), 0);
    EXPECT_EQ(copy.id, 0);
    EXPECT_EQ(copy.beats, 0.0);

    // A record built from bytes alone is typed SysEx, with time 0.
    AUMIDIEventEx empty(Bytes{});
    EXPECT_EQ(empty.event().eventType, AURenderEventMIDISysEx);
    EXPECT_EQ(empty.event().eventSampleTime, 0);
    EXPECT_EQ(empty.event().length, 0);
    EXPECT_TRUE(empty.array().empty());
    EXPECT_EQ(empty.toHex(), "");

    LongEvent ev(AURenderEventMIDI, {0x80, 0x40, 0x00});
    // The explicit count 2 wins over the header's length 3, so only the first two bytes are taken
    // and data[2] reads 0. The cable still comes from the header.
    AUMIDIEventEx two(ev.header(), 2);
    EXPECT_EQ(two.length(), 2u);
    EXPECT_EQ(two.event().length, 2);
    EXPECT_EQ(two.event().cable, 2);
    EXPECT_EQ(two.event().data[2], 0x00);
    EXPECT_EQ(two.event().data[0], 0x80);
}

TEST(AUMIDIEventEx, RefusesDataLongerThanTheHeaderCanDescribe) {
    std::shared_ptr<AUMIDIEventEx> e;
    // 70000 bytes exceed what the header's 16-bit length can hold, so the record logs the count
    // and keeps no data.
    const std::string log =
        logged([&] { e = std::make_shared<AUMIDIEventEx>(AURenderEventMIDISysEx, Bytes(70000, 1), 70000, 0); });
    EXPECT_NE(log.find("70000"), std::string::npos);
    EXPECT_EQ(e->length(), 0u);
    EXPECT_EQ(e->event().length, 0);
}

TEST(AUMIDIEventEx, TextForms) {
    AUMIDIEventEx e(AURenderEventMIDI, Bytes{0x90, 0x3C, 0x05}, 3, 0);
    // Each byte takes two hex characters padded with a space and has no separator, so 0x05 appears
    // as " 5".
    EXPECT_EQ(e.toHex(), "903C 5");
    AUMIDIEventEx t(Bytes{'H', 'i'});
    EXPECT_EQ(t.toText(), "Hi");
}

TEST(AUMIDIEventEx, WritingTheHeaderKeepsTheDataCount) {
    AUMIDIEventEx e(AURenderEventMIDI, Bytes{0x90, 0x3C, 0x05}, 3, 0);
    AUMIDIEvent h = e.event();
    h.length = 9;
    h.data[0] = 0x91;
    // setEvent writes the whole header, length field included, but the record's own data count
    // stays 3. The changed data byte shows in array() and through with().
    e.setEvent(h);
    EXPECT_EQ(e.event().length, 9);
    EXPECT_EQ(e.length(), 3u);
    EXPECT_EQ(e.array(), (Bytes{0x91, 0x3C, 0x05}));
    int seen = 0;
    e.with([&](const AUMIDIEvent* p) { seen = p->data[0]; });
    EXPECT_EQ(seen, 0x91);
}

TEST(AUMIDIEventEx, RefillInPlaceFollowsEachEventAndDropsOversizedOnes) {
    AUMIDIEventStack pool;
    auto record = pool.next();
    LongEvent noteOn(AURenderEventMIDI, {0x90, 0x3C, 0x64}, 11);
    // Refilling copies the header and the bytes that follow it, so the ten-byte SysEx below fits
    // within the pooled record's room.
    record->InitializeWith(noteOn.header());
    EXPECT_EQ(record->length(), 3u);
    EXPECT_EQ(record->array(), (Bytes{0x90, 0x3C, 0x64}));
    EXPECT_EQ(record->event().eventSampleTime, 11);

    Bytes ten{0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 0xF7};
    LongEvent sysex(AURenderEventMIDISysEx, ten);
    record->InitializeWith(sysex.header());
    EXPECT_EQ(record->length(), 10u);
    EXPECT_EQ(record->array(), ten);

    record->InitializeWith(noteOn.header());
    EXPECT_EQ(record->length(), 3u);

    // 300 bytes exceed the 256 each pooled record holds, so InitializeWith leaves the header and
    // the count exactly as they were.
    LongEvent tooLong(AURenderEventMIDISysEx, Bytes(300, 0x11));
    const AUMIDIEvent before = record->event();
    record->InitializeWith(tooLong.header());
    EXPECT_EQ(std::memcmp(&before, record->pEvent(), sizeof before), 0);
    EXPECT_EQ(record->length(), 3u);

    // A record smaller than the pool's never gets a header claiming more than it holds.
    AUMIDIEventEx small(AURenderEventMIDI, Bytes{0x90, 0x3C, 0x64}, 3, 0);
    // The small record holds 3 bytes, so the ten-byte event leaves its header length at 3.
    small.InitializeWith(sysex.header());
    EXPECT_EQ(small.event().length, 3);
    EXPECT_EQ(small.length(), 3u);
}

TEST(AUMIDIEventStack, HandsOutItsRecordsInRotation) {
    struct Case {
        std::optional<int64_t> asked;
        int64_t records;
    };
    // A default pool has 512 records; one built with a count has that many.
    for (const Case c : {Case{std::nullopt, 512}, Case{16, 16}}) {
        SCOPED_TRACE(c.records);
        auto pool = c.asked ? AUMIDIEventStack(*c.asked) : AUMIDIEventStack();
        EXPECT_EQ(pool.count(), c.records);
        std::set<AUMIDIEventEx*> seen;
        AUMIDIEventExPtr first;
        for (int64_t i = 0; i < c.records; ++i) {
            auto r = pool.next();
            if (i == 0) first = r;
            // Every pooled record starts with room for 256 bytes.
            EXPECT_EQ(r->length(), 256u);
            seen.insert(r.get());
        }
        EXPECT_EQ(int64_t(seen.size()), c.records);
        // After count calls, the rotation wraps back to the first record.
        EXPECT_EQ(pool.next(), first);
    }
}
