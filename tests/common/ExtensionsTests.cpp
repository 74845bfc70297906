/*
 * Checks small helpers: stringValue turns a 32-bit code into text, reading the most significant
 * byte first and treating bytes as Mac Roman, so high bytes become multi-byte UTF-8 while NUL and
 * control bytes are kept as they are. It also checks the fixed capitals list, a few MIDI
 * constants, and the byte layout that MyMetaEvent hands to its callback.
 */
#include <gtest/gtest.h>

#include "common/Extensions.h"
#include "common/MIDIConstants.h"

TEST(FourCharCode, DecodesMostSignificantByteFirstAsMacRoman) {
    struct Case {
        const char* name;
        uint32_t code;
        std::string text;
    };
    const Case cases[] = {
        {"music effect", 0x61756D66, "aumf"},
        {"subtype", 0x71427270, "qBrp"},
        {"zero", 0, std::string(4, '\0')},
        {"NUL inside", 0x61006200, std::string("a\0b\0", 4)},
        {"e acute", 0x418E4242,
         "A\xC3\xA9"
         "BB"},
        {"bullet", 0xA5202020, "\xE2\x80\xA2   "},
        {"first and last high bytes", 0x80FF8081, "\xC3\x84\xCB\x87\xC3\x84\xC3\x85"},
        {"euro, no-break space, logo", 0xDBCAF041,
         "\xE2\x82\xAC\xC2\xA0\xEF\xA3\xBF"
         "A"},
        {"control codes kept", 0x01097F0A, "\x01\t\x7F\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stringValue(c.code), c.text);
    }
}

TEST(Capitals, HasTheListedEntriesInOrder) {
    const auto& list = capitals();
    // The list has 197 entries; the entries at index 29 and 44 are checked as they stand.
    ASSERT_EQ(list.size(), 197u);
    EXPECT_EQ(list.front(), "Kabul");
    EXPECT_EQ(list.back(), "Harare");
    EXPECT_EQ(list[44], "Copenagen");
    EXPECT_EQ(list[29], "Yaoundé");
    // The same object comes back on every call, so the list is built once.
    EXPECT_EQ(&list, &capitals());
}

TEST(MIDIConstants, ProgramOwnValues) {
    EXPECT_EQ(STATUS_META, STATUS_RESERVED4);
    EXPECT_EQ(STATUS_META, 0xFD);
    EXPECT_NE(CONTROLLER_NOTES_OFF, CONTROLLER_SOUNDS_OFF);
    EXPECT_EQ(META_EXTENDEDNOTE, 0xF1);
    EXPECT_EQ(META_AUPARAMETER, 0xF2);
    EXPECT_EQ(META_AUPRESET, 0xF3);
}

TEST(MyMetaEvent, HoldsTheRecordWithItsDataFromByteEight) {
    struct Case {
        const char* name;
        uint8_t type;
        std::vector<uint8_t> data;
    };
    const Case cases[] = {
        {"tempo without data", 0x51, {}},
        {"three bytes", 0x7F, {0x11, 0x22, 0x33}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto event = std::make_shared<MyMetaEvent>(c.type, c.data);
        int calls = 0;
        // The callback runs exactly once, receiving the record built from the type and data.
        event->withMIDIMetaEventPtr([&](const MIDIMetaEvent* record) {
            ++calls;
            EXPECT_EQ(record->metaEventType, c.type);
            // The three unused fields are ORed together so a single check covers all of them.
            EXPECT_EQ(record->unused1 | record->unused2 | record->unused3, 0);
            EXPECT_EQ(record->dataLength, c.data.size());
            const auto* bytes = reinterpret_cast<const uint8_t*>(record);
            // The data bytes begin at offset 8 of the record and span dataLength bytes.
            EXPECT_EQ(std::vector<uint8_t>(bytes + 8, bytes + 8 + c.data.size()), c.data);
        });
        EXPECT_EQ(calls, 1);
    }
    test_MyMetaEvent();
}
