/*
 * Checks ConvertTempo, which turns beats per minute into the microseconds-per-quarter number of a
 * MIDI set-tempo event and back, as number = 60,000,000 / tempo. It also writes that number as
 * four bytes, most significant first, and reads it back. The byte conversions are built on the two
 * virtual number steps, so overriding those changes them too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "midi/vocabulary/ConvertTempo.h"

namespace {
using Bytes = std::vector<uint8_t>;
}  // namespace

TEST(ConvertTempo, BetweenBeatsPerMinuteAndMicroseconds) {
    ConvertTempo convert;
    EXPECT_EQ(convert.numberToTempo(500000), 120.0);
    EXPECT_EQ(convert.numberToTempo(1000000), 60.0);
    EXPECT_EQ(convert.tempoToNumber(120.0), 500000u);
    // 60,000,000 / 7 = 8,571,428.57, kept as 8,571,428.
    EXPECT_EQ(convert.tempoToNumber(7.0), 8571428u);  // truncated, not rounded
    EXPECT_EQ(convert.tempoToNumber(60000000.0), 1u);
}

TEST(ConvertTempo, NumbersAsFourBytesMostSignificantFirst) {
    ConvertTempo convert;
    struct Case {
        uint32_t number;
        Bytes bytes;
    };
    const Case cases[] = {
        {500000, {0x00, 0x07, 0xA1, 0x20}},
        {UINT32_MAX, {0xFF, 0xFF, 0xFF, 0xFF}},
        {0, {0, 0, 0, 0}},
        {0x01020304, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(convert.numberToBytes(c.number), c.bytes);
        EXPECT_EQ(convert.bytesToNumber(c.bytes), c.number);
    }
    EXPECT_EQ(convert.tempoToBytes(120.0), Bytes({0x00, 0x07, 0xA1, 0x20}));
    EXPECT_EQ(convert.bytesToTempo({0x00, 0x07, 0xA1, 0x20}), 120.0);
}

// Fewer than four bytes are padded with zeros in front, so the three-byte set-tempo payload reads
// as 500,000; past four bytes only the first four count.
TEST(ConvertTempo, ShortListsArePaddedOnTheLeftAndExtraBytesIgnored) {
    ConvertTempo convert;
    struct Case {
        const char* name;
        Bytes bytes;
        uint32_t number;
    };
    const Case cases[] = {
        {"set tempo payload", {0x07, 0xA1, 0x20}, 500000},
        {"one byte", {0x20}, 0x20},
        {"empty", {}, 0},
        {"five bytes", {0x00, 0x07, 0xA1, 0x20, 0xFF}, 500000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(convert.bytesToNumber(c.bytes), c.number);
    }
    EXPECT_EQ(convert.bytesToTempo({0x07, 0xA1, 0x20}), 120.0);
}

// A tempo that is zero, negative or NaN, or whose number would pass UINT32_MAX, gives UINT32_MAX:
// 60,000,000 / 0.01 = 6e9 is too big, while 0.014 gives about 4.286e9, just under 4,294,967,295.
TEST(ConvertTempo, TempiOutsideTheRangeClampToTheSlowestNumber) {
    ConvertTempo convert;
    struct Case {
        const char* name;
        double tempo;
    };
    const Case cases[] = {
        {"zero", 0.0},
        {"negative", -120.0},
        {"not a number", std::numeric_limits<double>::quiet_NaN()},
        {"too slow", 0.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(convert.tempoToNumber(c.tempo), UINT32_MAX);
        EXPECT_EQ(convert.tempoToBytes(c.tempo), Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    }
    EXPECT_LT(convert.tempoToNumber(0.014), UINT32_MAX);
    // Number 0 is no tempo: read as 1, the fastest.
    EXPECT_EQ(convert.numberToTempo(0), 60000000.0);
}

// Doubling shows that bytesToTempo and tempoToBytes call the overridable steps: 500,000 reads as
// 120 and doubles to 240, and any tempo becomes 7, written as {0, 0, 0, 7}.
TEST(ConvertTempo, CompositeConversionsUseTheOverriddenSteps) {
    struct Doubling : ConvertTempo {
        double numberToTempo(uint32_t number) override { return 2.0 * ConvertTempo::numberToTempo(number); }
        uint32_t tempoToNumber(double) override { return 7; }
    } convert;
    EXPECT_EQ(convert.bytesToTempo({0x00, 0x07, 0xA1, 0x20}), 240.0);
    EXPECT_EQ(convert.tempoToBytes(120.0), Bytes({0, 0, 0, 7}));
}
