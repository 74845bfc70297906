/*
 * Checks the enums for MIDI status bytes, controller numbers and meta tags: which raw bytes init
 * turns into a case, what text getName gives for a byte, the hex text and hashing. getName works
 * from the raw byte, so whether a byte has a case and what name it gets are checked apart.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "midi/vocabulary/MIDIEnums.h"

// Only whole bytes with a case convert: 0x90 does, but 0x91, the same message on the next channel,
// does not. 23 of the 256 bytes have a case, and each keeps its byte as its raw value.
TEST(MIDIStatus, CasesExistOnlyForChannelOneAndSystemBytes) {
    EXPECT_EQ(MIDIStatus::init(0x90), MIDIStatus(MIDIStatus::NoteOn));
    EXPECT_EQ(MIDIStatus::init(0xF4), MIDIStatus(MIDIStatus::_0x4F));
    EXPECT_EQ(MIDIStatus::init(0xFD), MIDIStatus(MIDIStatus::_0xFD));
    EXPECT_EQ(MIDIStatus::init(0xFF), MIDIStatus(MIDIStatus::SystemReset));
    for (uint8_t absent : {0x00, 0x7F, 0x81, 0x91, 0xEF}) EXPECT_FALSE(MIDIStatus::init(absent)) << int(absent);
    int count = 0;
    for (int b = 0; b < 256; ++b) {
        if (auto s = MIDIStatus::init(uint8_t(b))) {
            ++count;
            EXPECT_EQ(s->rawValue(), b);
        }
    }
    EXPECT_EQ(count, 23);
    // Status bytes compare with the cases' raw values.
    const uint8_t status = 0xF7;
    EXPECT_TRUE(status == MIDIStatus::EOX);
}

// 0xF4 and 0xFD have cases yet get the unknown text, and 0x91 is unknown because the channel bits
// are not masked off. Called through an instance, getName names the byte passed, here Start for
// 0xFA, not the instance, Stop.
TEST(MIDIStatus, NamesCompareTheWholeByte) {
    struct Case {
        uint8_t number;
        const char* text;
    };
    const Case cases[] = {
        // clang-format off
        {0x80, "Note Off"},         {0xA0, "Polyphonic Pressure"},     {0xE0, "Pitch Bend"},
        {0xF0, "System Exclusive"}, {0xF2, "Song Position Pointer"},   {0xF7, "End Of System Exclusive"},
        {0xF8, "MIDI Clock"},       {0xFF, "System Reset"},            {0xF4, "Unknown MIDI Status"},
        {0xFD, "Unknown MIDI Status"}, {0x00, "Unknown MIDI Status"},  {0x91, "Unknown MIDI Status"},
        // clang-format on
    };
    for (const auto& c : cases) EXPECT_EQ(MIDIStatus::getName(c.number), c.text) << int(c.number);
    const MIDIStatus any = MIDIStatus::Stop;
    EXPECT_EQ(any.getName(0xFA), "Start");
}

// getHex writes 0x and two upper-case hex digits, padded with a zero, so controller 0 is 0x00.
TEST(MIDIEnums, HexIsTwoUpperCaseDigits) {
    EXPECT_EQ(MIDIStatus::getHex(MIDIStatus::SystemReset), "0xFF");
    EXPECT_EQ(MIDIStatus::getHex(MIDIStatus::NoteOn), "0x90");
    EXPECT_EQ(MIDIControllers::getHex(MIDIControllers::BankSelectMSB), "0x00");
    EXPECT_EQ(MIDIControllers::getHex(MIDIControllers::_0x3A), "0x3A");
    EXPECT_EQ(MIDIControllers::getHex(MIDIControllers::Hold1), "0x40");
    EXPECT_EQ(MIDIControllers::getHex(MIDIControllers::PolyOn), "0x7F");
}

// 112 = 128 − 16: every controller from 0 to 127 has a case except 42 to 57, and none above 127
// has one.
TEST(MIDIControllers, HasNoCasesFor42To57OrAbove127) {
    EXPECT_EQ(MIDIControllers::init(41), MIDIControllers(MIDIControllers::_0x29));
    EXPECT_EQ(MIDIControllers::init(58), MIDIControllers(MIDIControllers::_0x3A));
    EXPECT_EQ(MIDIControllers::init(64), MIDIControllers(MIDIControllers::Hold1));
    EXPECT_EQ(MIDIControllers::init(127), MIDIControllers(MIDIControllers::PolyOn));
    EXPECT_EQ(MIDIControllers::init(3), MIDIControllers(MIDIControllers::_0x03));
    for (int n = 42; n <= 57; ++n) EXPECT_FALSE(MIDIControllers::init(uint8_t(n))) << n;
    for (int n = 128; n < 256; ++n) EXPECT_FALSE(MIDIControllers::init(uint8_t(n))) << n;
    int count = 0;
    for (int n = 0; n < 256; ++n) count += MIDIControllers::init(uint8_t(n)).has_value();
    EXPECT_EQ(count, 112);
    EXPECT_EQ(MIDIControllers(MIDIControllers::SoundController10).rawValue(), 79);
    EXPECT_EQ(MIDIControllers(MIDIControllers::Effect5Depth).rawValue(), 95);
    EXPECT_EQ(MIDIControllers(MIDIControllers::RPN_MSB).rawValue(), 101);
    EXPECT_EQ(MIDIControllers(MIDIControllers::_0x77).rawValue(), 119);
}

// Only 57 of the 256 numbers get a name of their own; the rest, including numbers with a case such
// as 3 and every number past 127, fall back to Controller followed by the number.
TEST(MIDIControllers, NamesAndTheDefaultText) {
    struct Case {
        uint8_t number;
        const char* text;
    };
    const Case cases[] = {
        {0, "Bank Select MSB"},     {6, "Data Entry"},
        {32, "Bank Select LSB"},    {64, "Hold 1"},
        {68, "Legato Footswitch"},  {79, "Sound Controller 10"},
        {83, "General Purpose 8"},  {95, "Effect 5 Depth"},
        {121, "Controller Reset"},  {122, "Local Control On/Off"},
        {126, "Mono On/ Poly Off"}, {127, "Poly On / Mono Off"},
        {3, "Controller 3"},        {33, "Controller 33"},
        {42, "Controller 42"},      {85, "Controller 85"},
        {119, "Controller 119"},    {255, "Controller 255"},
    };
    for (const auto& c : cases) EXPECT_EQ(MIDIControllers::getName(c.number), c.text) << int(c.number);
    int named = 0;
    // Counts the numbers whose name differs from that fallback text.
    for (int n = 0; n < 256; ++n) named += MIDIControllers::getName(uint8_t(n)) != "Controller " + std::to_string(n);
    EXPECT_EQ(named, 57);
}

// 23 tags convert, among them 0xF1 and 0xF3, while 0x0A and 0xFF get the unknown text; names are
// checked exactly as the table spells them.
TEST(METATags, CasesAndNamesKeepTheirOwnValuesAndTexts) {
    EXPECT_EQ(METATags::init(0xF1), METATags(METATags::META_EXTENDEDNOTE));
    EXPECT_EQ(METATags::init(0xF3), METATags(METATags::META_AUPRESET));
    EXPECT_EQ(METATags::init(0x01), METATags(METATags::META_TEXTf));
    EXPECT_FALSE(METATags::init(0x0A));
    EXPECT_FALSE(METATags::init(0x7E));
    int count = 0;
    for (int b = 0; b < 256; ++b) count += METATags::init(uint8_t(b)).has_value();
    EXPECT_EQ(count, 23);
    struct Case {
        uint8_t number;
        const char* text;
    };
    const Case cases[] = {
        {0x00, "Meta Sequencer Number"},
        {0x01, "Meta Text"},
        {0x20, "Meta Channel Preix"},
        {0x2F, "Meta End Of Track"},
        {0x54, "Meta SMTPE Offset"},
        {0x59, "Meta Kex"},
        {0x7F, "Meta Sequencer Specific"},
        {0xF0, "Meta SysEx"},
        {0xF3, "Meta AU Preset"},
        {0x0A, "Meta Unknown"},
        {0xFF, "Meta Unknown"},
    };
    for (const auto& c : cases) EXPECT_EQ(METATags::getName(c.number), c.text) << int(c.number);
}

// Hashing goes by the byte, so a case and the same value from init make one set entry.
TEST(MIDIEnums, CasesHashByTheirByte) {
    std::unordered_set<MIDIStatus> seen{MIDIStatus::NoteOn, MIDIStatus::NoteOn, MIDIStatus::SysEx};
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen.count(*MIDIStatus::init(0xF0)), 1u);
    std::unordered_set<METATags> tags{METATags::META_EOT, *METATags::init(0x2F)};
    EXPECT_EQ(tags.size(), 1u);
}
