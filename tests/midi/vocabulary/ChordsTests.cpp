/*
 * Checks the EnumMIDIChords catalogue: rows 0 to 102 hold a short name, a long name and the
 * chord's intervals above the root, and any other row gives empty text and an empty rule. It also
 * checks limitToOctave and which raw values init turns into a case.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "midi/vocabulary/Chords.h"

using Ints = std::vector<int64_t>;

// Row 103, one past the last, and row -1 both give empty names and an empty rule.
TEST(EnumMIDIChords, CatalogueRows) {
    struct Case {
        int64_t row;
        const char* shortName;
        const char* longName;
        Ints rule;
    };
    const Case cases[] = {
        {0, "8", "key", {0}},
        {1, "5", "5th", {0, 7}},
        {6, "sus2", "Suspended 2nd", {0, 2, 7}},
        {11, "7", "7th", {0, 4, 7, 10}},
        {13, "o7", "Diminished 7th", {0, 3, 6, 9}},
        {14, "M7", "Major 7th", {0, 4, 7, 11}},
        {15, "m,M7", "Minor, Major 7th", {0, 3, 7, 11}},
        {36, "m9", "Minor 9th", {0, 3, 7, 10, 14}},
        {43, "9sus4", "9th Suspended 4th", {0, 5, 7, 10, 14}},
        {49, "m97", "Minor 9th", {0, 3, 7, 10, 14}},
        {57, "9sus4", "Augmented 9th sus4", {0, 5, 7, 10, 15}},
        {62, "n11", "Minor 11th", {0, 3, 7, 10, 14, 17}},
        {82, "13", "13th", {0, 4, 7, 10, 14, 17, 21}},
        {100, "m13#11-5", "Minor 13th Augmented 11th -5", {0, 3, 8, 10, 14, 18, 21}},
        {102, "m13#11-9", "Minor 13th Augmented 11th -9", {0, 3, 7, 10, 13, 18, 21}},
        {103, "", "", {}},
        {-1, "", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(EnumMIDIChords::getShortName(c.row), c.shortName);
        EXPECT_EQ(EnumMIDIChords::getLongName(c.row), c.longName);
        EXPECT_EQ(EnumMIDIChords::getRule(c.row), c.rule);
    }
}

// Every row starts on 0, never falls, and stays within 21 semitones above the root.
TEST(EnumMIDIChords, EveryRowStartsAtTheRootAndRises) {
    for (int64_t row = 0; row <= 102; ++row) {
        SCOPED_TRACE(row);
        const Ints rule = EnumMIDIChords::getRule(row);
        ASSERT_FALSE(rule.empty());
        EXPECT_EQ(rule.front(), 0);
        EXPECT_TRUE(std::is_sorted(rule.begin(), rule.end()));
        EXPECT_LE(rule.back(), 21);
        EXPECT_FALSE(EnumMIDIChords::getShortName(row).empty());
        EXPECT_GE(EnumMIDIChords::getLongName(row).size(), 3u);
    }
}

// Takes 12 off each interval of 12 or more only once, so 24 becomes 12, not 0; negative values are
// dropped, so {-1, 3} gives {3}.
TEST(EnumMIDIChords, LimitToOctaveTakesOneOctaveOff) {
    struct Case {
        Ints in, out;
    };
    const Case cases[] = {
        {{0, 4, 7, 14}, {0, 4, 7, 2}},
        {{0, 3, 7, 10, 14, 17, 21}, {0, 3, 7, 10, 2, 5, 9}},
        {{24}, {12}},
        {{12, 23}, {0, 11}},
        {{-1, 3}, {3}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(EnumMIDIChords::limitToOctave(c.in), c.out);
}

// init accepts raw values 0 to 14, where 14 is the NUMBEROFCHORDSINKEY case itself, and gives
// nothing for 15 or -1.
TEST(EnumMIDIChords, CasesUpToTheChordsInAKey) {
    EXPECT_EQ(EnumMIDIChords::init(14), EnumMIDIChords(EnumMIDIChords::NUMBEROFCHORDSINKEY));
    EXPECT_EQ(EnumMIDIChords::init(0), EnumMIDIChords(EnumMIDIChords::C8));
    EXPECT_EQ(EnumMIDIChords(EnumMIDIChords::C7).rawValue(), 6);
    EXPECT_FALSE(EnumMIDIChords::init(15));
    EXPECT_FALSE(EnumMIDIChords::init(-1));
}
