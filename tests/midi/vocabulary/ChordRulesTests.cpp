/*
 * Checks ChordRules, which builds 168 chord rules from fourteen chord types on twelve roots. It
 * finds which rules contain a set of notes, folds notes into pitch classes and moves notes onto
 * the free tones of a rule. findMatches stores which found rule is the last exact match, and
 * getExactMatch reads that stored index back from a list, so it belongs after findMatches on the
 * same result. transpose leaves a 128-key map readable through getCurrentKeys.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "foundation/Print.h"
#include "midi/vocabulary/ChordRules.h"
#include "support/TextLines.h"

namespace {

using Ints = std::vector<int64_t>;

// Turns found rules into their index fields, so lists compare as plain numbers.
Ints indexesOf(const std::vector<ChordRulePtr>& rules) {
    Ints out;
    for (const auto& r : rules) out.push_back(r->index);
    return out;
}

class ChordRulesTest : public ::testing::Test {
protected:
    std::shared_ptr<ChordRules> chords = ChordRules::create();
};

}  // namespace

// Rule index is type × 12 + root, and each interval is folded into 0 to 11 from the root: 65 = 5 ×
// 12 + 5 is F Augmented, and F at 5 plus 0, 4 and 8 gives 5, 9 and 13, which folds to 1.
TEST_F(ChordRulesTest, RuleSetHoldsFourteenTypesOnTwelveRoots) {
    ASSERT_EQ(chords->rules.size(), 168u);
    for (size_t i = 0; i < 168; ++i) EXPECT_EQ(chords->rules[i]->index, int64_t(i));
    struct Case {
        size_t index;
        const char* shortName;
        const char* longName;
        Ints rule;
    };
    const Case cases[] = {
        {0, "C8", "C key", {0}},
        {13, "C#5", "C# 5th", {1, 8}},
        {65, "F+", "F Augmented", {5, 9, 1}},
        {145, "C#m7", "C# Minor 7th", {1, 4, 8, 11}},
        {167, "Bo7", "B Diminished 7th", {11, 2, 5, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shortName);
        const auto& rule = *chords->rules[c.index];
        EXPECT_EQ(rule.shortName, c.shortName);
        EXPECT_EQ(rule.longName, c.longName);
        EXPECT_EQ(rule.rule, c.rule);
        EXPECT_EQ(rule.inversion, 0);
    }
}

// A second makeRules appends instead of replacing, and its index restarts at 0, so indexes repeat
// across the two halves.
TEST_F(ChordRulesTest, MakeRulesAppendsAnotherSetNumberedFromZero) {
    chords->makeRules();
    ASSERT_EQ(chords->rules.size(), 336u);
    EXPECT_EQ(chords->rules[168]->index, 0);
    EXPECT_EQ(chords->rules[335]->index, 167);
}

// Matches are rules holding every given pitch class, in index order; matchingIndex is the position
// in that list of the last rule with exactly those tones. C E G A fits 108 and 153 (A minor 7th,
// 12 × 12 + 9), so position 1 wins, and one key fits all fourteen rules rooted on C.
TEST_F(ChordRulesTest, FindMatchesListsRulesAndTheLastExactOne) {
    struct Case {
        const char* name;
        Ints notes;
        Ints rules;
        int64_t matchingIndex;
    };
    const Case cases[] = {
        {"major triad", {60, 64, 67}, {24, 108, 132}, 0},
        {"sixth or minor seventh", {60, 64, 67, 69}, {108, 153}, 1},
        {"diminished seventh", {60, 63, 66, 69}, {156, 159, 162, 165}, 3},
        {"fifth", {60, 67}, {12, 91}, 0},
        {"single key", {48}, {0, 12, 24, 36, 48, 60, 72, 84, 96, 108, 120, 132, 144, 156}, 0},
        {"five pitch classes", {60, 64, 67, 70, 74}, {}, -1},
        {"no notes", {}, {}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = chords->findMatches(c.notes);
        EXPECT_EQ(indexesOf(found), c.rules);
        EXPECT_EQ(chords->getMatchingIndex(), c.matchingIndex);
        const auto exact = chords->getExactMatch(found);
        if (c.matchingIndex < 0) EXPECT_EQ(exact, nullptr);
        else EXPECT_EQ(exact, found[c.matchingIndex]);
    }
}

// getExactMatch uses the stored index on whatever list it gets and returns null when that list has
// no entry at that position.
TEST_F(ChordRulesTest, ExactMatchNeedsAListLongEnough) {
    const auto found = chords->findMatches({60, 63, 66, 69});
    ASSERT_EQ(chords->getMatchingIndex(), 3);
    EXPECT_EQ(chords->getExactMatch(found)->shortName, "Ao7");
    EXPECT_EQ(chords->getExactMatch({}), nullptr);
    EXPECT_EQ(chords->getExactMatch({found[0], found[1], found[2]}), nullptr);
}

TEST_F(ChordRulesTest, ReduceToOctaveCountsPitchClasses) {
    // The result is the distinct pitch classes in rising order, while getOctavePattern counts
    // every note: 60 and 72 both give class 0, counted twice.
    EXPECT_EQ(chords->reduceToOctave({60, 72, 64}), (Ints{0, 4}));
    auto pattern = chords->getOctavePattern();
    EXPECT_EQ(pattern[0], 2);
    EXPECT_EQ(pattern[4], 1);
    EXPECT_EQ(std::accumulate(pattern.begin(), pattern.end(), int64_t(0)), 3);

    // Notes outside the key range fold in steps of 127.
    EXPECT_EQ(chords->reduceToOctave({128}), (Ints{1}));
    // -1 + 127 = 126, and 126 mod 12 = 6; 254 − 127 = 127 gives 7, and −128 takes two steps to
    // reach 126, giving 6, so the output comes back sorted as {6, 7}.
    EXPECT_EQ(chords->reduceToOctave({-1}), (Ints{6}));
    EXPECT_EQ(chords->reduceToOctave({254, -128}), (Ints{6, 7}));

    // An empty list warns and keeps the last counters.
    chords->reduceToOctave({60, 72, 64});
    StdoutCapture capture;
    EXPECT_EQ(chords->reduceToOctave({}), Ints{});
    EXPECT_EQ(capture.take(), "Warning: The notes array is empty.\n");
    EXPECT_EQ(chords->getOctavePattern()[0], 2);
}

TEST_F(ChordRulesTest, TransposeMovesNotesOntoFreeTonesOfTheRule) {
    // Rules 24 and 29 are the Major type on C and on F; 132 is another type rooted on C.
    const ChordRule& cMajor = *chords->rules[24];
    const ChordRule& fMajor = *chords->rules[29];
    const ChordRule& cSeventh = *chords->rules[132];
    ASSERT_EQ(fMajor.rule, (Ints{5, 9, 0}));
    struct Case {
        const char* name;
        const ChordRule& rule;
        Ints notes, result;
    };
    // In the triad case 62 is lifted to 64 and 65 to 67, and a repeated 60 is pushed on to 64
    // because 60 is already taken.
    const Case cases[] = {
        {"onto the triad", cMajor, {60, 62, 65}, {60, 64, 67}},
        {"equal notes take two tones", cMajor, {60, 60}, {60, 64}},
        {"one note marks only the root", cMajor, {126}, {}},
        {"seventh", cSeventh, {60, 67}, {60, 72}},
        {"rule on F", fMajor, {60, 62, 64}, {60, 65, 69}},
        {"no notes", cMajor, {}, {}},
        {"above the key range", cMajor, {128, 60}, {60}},
        // A negative note searches from key 0.
        {"below the key range", cMajor, {-5, 60, 62}, {0, 60, 64}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chords->transpose(c.rule, c.notes), c.result);
        // Keys in the result read 2 in the map and every other key reads less than 2.
        const auto keys = chords->getCurrentKeys();
        for (int64_t k = 0; k < 128; ++k) {
            const bool taken = std::find(c.result.begin(), c.result.end(), k) != c.result.end();
            EXPECT_EQ(keys[k] == 2, taken) << k;
            EXPECT_LE(keys[k], 2) << k;
        }
    }
    // Two notes on the Major rule mark C and E in every octave, but not G.
    chords->transpose(cMajor, {0, 1});
    const auto keys = chords->getCurrentKeys();
    EXPECT_EQ(keys[0], 2);
    EXPECT_EQ(keys[4], 2);
    EXPECT_EQ(keys[12], 1);
    EXPECT_EQ(keys[16], 1);
    EXPECT_EQ(keys[7], 0);
    EXPECT_EQ(keys[124], 1);
}

// An empty rule gives no notes and clears the whole key map, even after an earlier transpose had
// filled it.
TEST_F(ChordRulesTest, TransposeOntoAnEmptyRuleYieldsNothing) {
    chords->transpose(*chords->rules[24], {60, 62, 65});
    ChordRule empty;
    EXPECT_EQ(chords->transpose(empty, {60, 62}), Ints{});
    const auto keys = chords->getCurrentKeys();
    EXPECT_TRUE(std::all_of(keys.begin(), keys.end(), [](int64_t k) { return k == 0; }));
}

// One header line with the count, then one line for each of the 168 rules as index, short name and
// long name: 169 lines in all.
TEST_F(ChordRulesTest, DumpoutPrintsTheCountAndOneLinePerRule) {
    StdoutCapture capture;
    chords->dumpout();
    const auto lines = splitLines(capture.take());
    ASSERT_EQ(lines.size(), 169u);
    EXPECT_EQ(lines[0], "The count of chord rules is: 168");
    EXPECT_EQ(lines[1], "0: C8, C key");
    EXPECT_EQ(lines[2], "1: C#8, C# key");
    EXPECT_EQ(lines[146], "145: C#m7, C# Minor 7th");
    EXPECT_EQ(lines[168], "167: Bo7, B Diminished 7th");
}
