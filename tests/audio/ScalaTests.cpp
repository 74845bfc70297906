/*
 * Tests Scala's fixed table of tones: each tone's note, octave, group, name and key colour;
 * equal-tempered frequency bands whose edges touch; and the Names lookup. It also covers per-tone
 * sums of Bin records and the chromatic arrays that average those sums between reads. The fixture
 * builds a fresh Scala per test, and addBin appends a Bin to a tone's list for the sums to find.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "audio/Scala.h"

namespace {

struct ScaleBuilt : testing::Test {
    std::unique_ptr<Scala> scala = std::make_unique<Scala>();

    // The Bin is made with new, and the list's owner, through clear, is what must delete it; the
    // magnitude is the value getSum adds.
    void addBin(int tone, float magnitude) { scala->tones[tone].bins.Add(new Bin{magnitude, 0, 0}); }
};

TEST_F(ScaleBuilt, TonesCarryNoteOctaveGroupNameAndKeyColour) {
    // Tone index is note + 3, so tone 72 is note 69, "A 4". Octave is floor(note / 12) − 1, and
    // group is note mod 12 + 1: note −3 gives group 10, and note 127 gives group 8. Notes outside
    // 0…127 get the name "-" and colour −1.
    struct Case {
        int tone, note, octave, group, white;
        const char* name;
    } cases[] = {
        {0, -3, -2, 10, -1, "-"},   {2, -1, -2, 12, -1, "-"},  {3, 0, -1, 1, 1, "C -1"},
        {4, 1, -1, 2, 0, "C#-1"},   {63, 60, 4, 1, 1, "C 4"},  {72, 69, 4, 10, 1, "A 4"},
        {130, 127, 9, 8, 1, "G 9"}, {131, 128, 9, 9, -1, "-"}, {139, 136, 10, 5, -1, "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tone);
        const Tone& t = scala->tones[c.tone];
        EXPECT_EQ(t.index, c.tone);
        EXPECT_EQ(t.note, c.note);
        EXPECT_EQ(t.octave, c.octave);
        EXPECT_EQ(t.group, c.group);
        EXPECT_EQ(t.white, c.white);
        EXPECT_EQ(std::string(t.name), c.name);
    }
}

// Centres follow 440 · 2^((note − 69) / 12): tone 0 is note −3, giving 440 / 64 = 6.875 Hz. Upper
// edges sit half a semitone above, giving 6.875 · 2^(1/24) ≈ 7.0765 Hz.
TEST_F(ScaleBuilt, FrequenciesAreEqualTemperedWithSharedBounds) {
    struct Case {
        int tone;
        float lower, center, upper, tolerance;
    } cases[] = {
        {0, 0.0f, 6.875f, 7.0765f, 1e-4f},
        {3, -1, 8.1758f, -1, 1e-4f},
        {72, -1, 440.0f, 452.893f, 1e-3f},
        {139, -1, 21096.2f, 21714.3f, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tone);
        const Tone& t = scala->tones[c.tone];
        if (c.lower >= 0) {
            EXPECT_EQ(t.lowerfreq, c.lower);
        }
        EXPECT_NEAR(t.centerfreq, c.center, c.tolerance);
        if (c.upper >= 0) {
            EXPECT_NEAR(t.upperfreq, c.upper, c.tolerance);
        }
    }
    // Every band's lower edge equals the previous band's upper edge exactly, so the bands tile
    // without gaps or overlaps.
    for (int k = 1; k < Scala::kTones; ++k) ASSERT_EQ(scala->tones[k].lowerfreq, scala->tones[k - 1].upperfreq) << k;
}

TEST(Names, OutsideTheMidiRangeIsADash) {
    Names names;
    EXPECT_STREQ(names.getName(-1, 0), "-");
    EXPECT_STREQ(names.getName(128, 9), "-");
    EXPECT_STREQ(names.getName(61, 4), "C#4");
    // Note 128 is outside the range, 66 (F#) is a black key, and 65 (F) is a white one.
    EXPECT_EQ(Names::getWhite(128), -1);
    EXPECT_EQ(Names::getWhite(66), 0);
    EXPECT_EQ(Names::getWhite(65), 1);
}

TEST_F(ScaleBuilt, ToneSumsAndClearDeleteTheBinRecords) {
    addBin(10, 1.5f);
    addBin(10, 2.0f);
    EXPECT_EQ(scala->tones[10].getSum(), 3.5f);
    scala->clear();
    EXPECT_EQ(scala->tones[10].bins.Count(), 0u);
    EXPECT_EQ(scala->tones[10].getSum(), 0.0f);
}

TEST_F(ScaleBuilt, ChromaticSumsAverageOverSummationsUntilRead) {
    float* before = scala->getChromatic(0, 127, false);
    EXPECT_EQ(before, scala->average);
    EXPECT_EQ(before[60], 0.0f);

    addBin(63, 1.0f);  // note 60
    // Two summations of 1 read back as 1, so a read divides the accumulated values by the number
    // of summations.
    scala->chromaticScaleSums(0, 127);
    scala->chromaticScaleSums(0, 127);
    EXPECT_EQ(scala->getChromatic(0, 127, false)[60], 1.0f);
    EXPECT_EQ(scala->getChromatic(0, 127, false)[60], 1.0f) << "a second read does not divide again";

    scala->clear();
    addBin(63, 3.0f);
    scala->chromaticScaleSums(0, 127);
    EXPECT_EQ(scala->getChromatic(0, 127, false)[60], 3.0f);

    addBin(64, 1.5f);  // note 61, beside the 3.0 of note 60
    scala->chromaticScaleSums(0, 127);
    // Normalising divides by the largest value, 3: note 60 gives 1 and note 61 gives 1.5 / 3 =
    // 0.5.
    float* normalised = scala->getChromatic(0, 127, true);
    EXPECT_EQ(normalised[60], 1.0f);
    EXPECT_EQ(normalised[61], 0.5f);
}

TEST_F(ScaleBuilt, ChromaticAverageCoversEveryFrameSinceTheLastRead) {
    addBin(63, 2.0f);
    scala->chromaticScaleSums(0, 127);
    // This read empties the accumulator, so the first frame is left out of the later average; the
    // bins are not cleared, so the tone's sum keeps growing.
    scala->getChromatic(0, 127, false);
    // Three frames after the read: 2, 4, 6 average to 4, not to the last frame's 6.
    for (float extra : {0.0f, 2.0f, 2.0f}) {
        addBin(63, extra);
        scala->chromaticScaleSums(0, 127);
    }
    EXPECT_EQ(scala->getChromatic(0, 127, false)[60], 4.0f);
    EXPECT_EQ(scala->chromaticCount, 0);
    EXPECT_EQ(scala->chromatic[60], 0.0f);
}

}  // namespace
