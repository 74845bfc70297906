/*
 * Checks how effect slots and filter parameter sets are written to XML documents and read back,
 * and how the clipboard copies them. writeAndReload turns a slot into text and back into a
 * document entered at its branch, and expectSameFilterState compares two filter sets field by
 * field, including the vowel and sequence tables. The fixture resets presetsstore before and after
 * each test so that clipboard contents never carry over between tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "EffectTestSupport.h"
#include "audio/fx/dsp/FilterState.h"
#include "audio/fx/effects/EffectManager.h"
#include "audio/fx/misc/PresetsStore.h"
#include "audio/fx/misc/XMLwrapper.h"
#include "foundation/Print.h"

using namespace fxtest;

namespace {

struct EffectDocumentFixture : ::testing::Test {
    EngineGlobals globals;
    StdoutCapture capture;  // document reads print trace lines
    void SetUp() override { presetsstore.reset(); }
    void TearDown() override { presetsstore.reset(); }
};

// Writes the slot into a branch "SLOT" and returns a document loaded back from the text,
// entered in that branch.
void writeAndReload(EffectManager& slot, XMLwrapper& loaded) {
    // The ASSERTs return from this helper on failure, so the caller must not rely on loaded being
    // entered unless the test is still running.
    XMLwrapper written;
    written.beginBranch("SLOT");
    slot.add2XML(&written);
    written.endBranch();
    char* text = written.getXMLdata();
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(loaded.putXMLdata(text));
    free(text);
    ASSERT_TRUE(loaded.enterBranch("SLOT"));
}

// Compares every scalar field and every entry of the vowel and sequence tables, so a difference
// anywhere in the set fails.
void expectSameFilterState(const FilterState& a, const FilterState& b) {
    EXPECT_EQ(a.category, b.category);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.frequency, b.frequency);
    EXPECT_EQ(a.q, b.q);
    EXPECT_EQ(a.stages, b.stages);
    EXPECT_EQ(a.frequencyTracking, b.frequencyTracking);
    EXPECT_EQ(a.gain, b.gain);
    EXPECT_EQ(a.formantCount, b.formantCount);
    EXPECT_EQ(a.formantSlowness, b.formantSlowness);
    EXPECT_EQ(a.vowelClearness, b.vowelClearness);
    EXPECT_EQ(a.centerFrequency, b.centerFrequency);
    EXPECT_EQ(a.octavesFrequency, b.octavesFrequency);
    EXPECT_EQ(a.sequenceSize, b.sequenceSize);
    EXPECT_EQ(a.sequenceStretch, b.sequenceStretch);
    EXPECT_EQ(a.sequenceReversed, b.sequenceReversed);
    for (int n = 0; n < FilterState::kVowelCount; ++n)
        for (int i = 0; i < FilterState::kMaxFormants; ++i) {
            EXPECT_EQ(a.vowels[n][i].freq, b.vowels[n][i].freq) << n << "/" << i;
            EXPECT_EQ(a.vowels[n][i].amp, b.vowels[n][i].amp) << n << "/" << i;
            EXPECT_EQ(a.vowels[n][i].q, b.vowels[n][i].q) << n << "/" << i;
        }
    for (int i = 0; i < FilterState::kMaxSequenceSize; ++i) EXPECT_EQ(a.sequence[i], b.sequence[i]) << i;
}

}  // namespace

TEST_F(EffectDocumentFixture, EmptySlotWritesTypeAndAnEmptyEfxBranch) {
    EffectManager slot(-1, 1);
    XMLwrapper doc;
    writeAndReload(slot, doc);
    // An empty slot writes type 0 but no preset; the fallback 99 shows the value is absent.
    EXPECT_EQ(doc.getParameter_Int("type", 99), 0);
    EXPECT_EQ(doc.getParameter_Int("preset", 99), 99);
    // The efx branch is there, with no parameters in it.
    ASSERT_TRUE(doc.enterBranch("efx", 0));
    EXPECT_EQ(doc.getParameter_Int("par", 99), 99);
    doc.exitBranch();

    EffectManager other(-1, 1);
    other.changeEffect(3);
    // Reading the empty slot's document turns a slot holding effect 3 back into an empty one.
    other.getFromXML(&doc);
    EXPECT_EQ(other.getEffect(), 0);
}

TEST_F(EffectDocumentFixture, PhaserWritesOneBranchPerParameterSlot) {
    EffectManager slot(0, 1);
    slot.changeEffect(4);
    slot.changePreset(3);
    XMLwrapper doc;
    writeAndReload(slot, doc);
    EXPECT_EQ(doc.getParameter_Int("type", 0), 4);
    EXPECT_EQ(doc.getParameter_Int("preset", 0), 3);
    ASSERT_TRUE(doc.enterBranch("EFFECT_PARAMETERS"));
    // There is one par_no branch for each of the 128 slots, but the par value is left out when the
    // byte is 0, so the default -1 comes back.
    for (int n = 0; n < 128; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(doc.enterBranch("par_no", n));
        const unsigned char byte = slot.getParameter_Char(n);
        EXPECT_EQ(doc.getParameter_Int("par", -1), byte != 0 ? byte : -1);
        doc.exitBranch();
    }
    // Phaser still writes a FILTER branch, but with no category in it.
    EXPECT_TRUE(doc.enterBranch("FILTER"));
    EXPECT_EQ(doc.getParameter_Int("category", -1), -1);
}

// A slot read back from its document has the same effect, preset byte, byte parameters and
// filter parameter set, whatever effect the reading slot held before.
TEST_F(EffectDocumentFixture, EverySlotEffectSurvivesTheDocumentRoundTrip) {
    for (int effect = 1; effect <= 8; ++effect) {
        SCOPED_TRACE(effect);
        EffectManager source(0, 1);
        source.changeEffect(effect);
        source.changePreset(1);
        source.setParameterChar(0, 77);
        source.setParameterChar(1, 20);
        if (effect == 8) {
            // Preset 3 of effect 8 is a formant filter. A vowel, a sequence entry and the reversed
            // flag are then set to values the preset does not hold, so the round trip must carry
            // them itself.
            source.changePreset(3);  // formant filter
            FilterState* pars = source.loadedEffect()->filterState;
            pars->vowels[4][11].freq = 3;
            pars->sequence[7] = 2;
            pars->sequenceReversed = 1;
        }
        XMLwrapper doc;
        writeAndReload(source, doc);

        EffectManager target(0, 1);
        // The target starts with some other effect, so the read has to replace it.
        target.changeEffect(effect == 1 ? 2 : 1);
        target.getFromXML(&doc);
        EXPECT_EQ(target.getEffect(), effect);
        EXPECT_EQ(target.getPreset(), source.getPreset());
        for (int n = 0; n < 128; ++n) ASSERT_EQ(target.getParameter_Char(n), source.getParameter_Char(n)) << n;
        if (effect == 8)
            expectSameFilterState(*target.loadedEffect()->filterState, *source.loadedEffect()->filterState);
    }
}

TEST_F(EffectDocumentFixture, ClipboardCopiesASlotButNotIntoAFilterSet) {
    EffectManager source(0, 1);
    source.changeEffect(5);
    source.changePreset(2);
    // The copy goes to the clipboard rather than to a file.
    source.setParameterChar(8, 0);  // read back as 0 and run as one entry
    source.copy(nullptr);

    EffectManager target(0, 0);
    target.changeEffect(7);
    target.paste(0);
    EXPECT_EQ(target.getEffect(), 5);
    EXPECT_EQ(target.getPreset(), 2);
    // The first 11 bytes are compared, the number of bytes Alienwah holds.
    for (int n = 0; n < 11; ++n) EXPECT_EQ(target.getParameter_Char(n), source.getParameter_Char(n)) << n;

    FilterState pars(0, 64, 64);
    pars.q = 3;
    // The clipboard holds an effect slot, not a filter set, so the paste leaves q at 3.
    pars.paste(0);
    EXPECT_EQ(pars.q, 3);
}

TEST_F(EffectDocumentFixture, FilterSetDocumentHonoursMinimalOutputAndBoundsCounts) {
    FilterState pars(0, 64, 64);
    XMLwrapper written;
    // With minimal output a default set leaves out the FORMANT_FILTER branch entirely.
    written.minimal = true;
    written.beginBranch("F");
    pars.add2XML(&written);
    written.endBranch();
    char* text = written.getXMLdata();
    XMLwrapper doc;
    ASSERT_TRUE(doc.putXMLdata(text));
    free(text);
    ASSERT_TRUE(doc.enterBranch("F"));
    EXPECT_FALSE(doc.enterBranch("FORMANT_FILTER"));

    const std::string hostile =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><QuoltFX-data><F>"
        "<par name=\"category\" value=\"1\"/>"
        "<FORMANT_FILTER><par name=\"num_formants\" value=\"40\"/><par name=\"sequence_size\" value=\"0\"/>"
        "<SEQUENCE_POS id=\"2\"><par name=\"vowel_id\" value=\"9\"/></SEQUENCE_POS>"
        "</FORMANT_FILTER></F></QuoltFX-data>";
    // The set is named F to match the branch in the strings it reads.
    pars.setName("F");
    pars.setValuesFromString(hostile.c_str());
    EXPECT_EQ(pars.category, 1);
    // Forty formants clamp to 12, a sequence size of 0 becomes 1, and vowel id 9 at position 2 is
    // stored as 5.
    EXPECT_EQ(pars.formantCount, 12);
    EXPECT_EQ(pars.sequenceSize, 1);
    EXPECT_EQ(pars.sequence[2], 5);

    const std::string longSequence =
        "<?xml version=\"1.0\"?><QuoltFX-data><F><FORMANT_FILTER>"
        "<par name=\"sequence_size\" value=\"30\"/></FORMANT_FILTER></F></QuoltFX-data>";
    pars.setValuesFromString(longSequence.c_str());
    // A sequence size of 30 is clamped to 8.
    EXPECT_EQ(pars.sequenceSize, 8);

    // The text form reads back into another set of the same name.
    pars.gain = 99;
    // The string from getValuesAsString is freed with free after it has been read.
    char* own = pars.getValuesAsString();
    FilterState copy(0, 64, 64);
    copy.setName("F");
    copy.setValuesFromString(own);
    free(own);
    expectSameFilterState(copy, pars);
}
