/*
 * Checks EffectManager slots: their names and paths, registration, loading each effect, and how
 * dry and wet signals are mixed in insertion and system modes. It also covers processing in pieces
 * when the wet rows are shorter than the block, denormal offsets, and forwarding presets and bytes
 * to the loaded effect. Most tests compare one slot against a twin fed the same input, so the
 * expected output can be built from the twin's samples.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EffectTestSupport.h"
#include "audio/fx/effects/EffectManager.h"

using namespace fxtest;

namespace {

struct EffectManagerFixture : ::testing::Test {
    EngineGlobals globals;
};

struct EffectDefaults {
    int number;
    int parameterIndex;      // a byte whose preset-0 value identifies the effect
    unsigned char expected;  // its value in an insertion slot
};

// Preset 0 bytes of each effect, as an insertion slot loads them.
const EffectDefaults kEffects[] = {
    {1, 2, 63},   // Reverb time
    {2, 2, 35},   // Echo delay
    {3, 7, 85},   // Chorus delay
    {4, 6, 110},  // Phaser depth
    {5, 8, 25},   // Alienwah delay
    {6, 3, 56},   // Distorsion drive
    {7, 0, 67},   // EQ volume
    {8, 7, 90},   // DynamicFilter sensitivity
};

}  // namespace

TEST_F(EffectManagerFixture, NamesAndPathsFollowThePart) {
    struct Case {
        int part;
        const char* name;
        const char* path;
    };
    // Parts 0 and above are instrument slots, -1 is the insertion slot and -2 the system slot; -3
    // gets neither a name nor a path.
    const Case cases[] = {
        {0, "INSTRUMENT_EFFECTS", "MASTER/PART 0/INSTRUMENT/INSTRUMENT_EFFECTS/"},
        {12, "INSTRUMENT_EFFECTS", "MASTER/PART 12/INSTRUMENT/INSTRUMENT_EFFECTS/"},
        {-1, "INSERTION_EFFECTS", "MASTER/INSERTION_EFFECTS/"},
        {-2, "SYSTEM_EFFECTS", "MASTER/SYSTEM_EFFECTS/"},
        {-3, "*", "*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        EffectManager slot(c.part, 1);
        EXPECT_STREQ(slot.getName(), c.name);
        EXPECT_TRUE(slot.path == c.path) << slot.path.c_str();
        EXPECT_EQ(slot.getEffect(), 0);
        EXPECT_EQ(slot.getPreset(), 0);
        EXPECT_FLOAT_EQ(slot.getVolume(), 1.0f);
        EXPECT_STREQ(slot.presetType, "Peffect");
    }
}

TEST_F(EffectManagerFixture, NamedSlotsAreRegisteredForTheirLifetime) {
    // Counts how often the object appears in BaseClass::objectList, so that a duplicate
    // registration would also fail.
    auto registered = [](BaseClass* object) {
        int found = 0;
        for (uint32_t i = 0; i < BaseClass::objectList.Count(); ++i)
            found += BaseClass::objectList.At((int)i) == object ? 1 : 0;
        return found;
    };
    // The named slot is on the heap so that reset() can destroy it while the test is still
    // running.
    auto named = std::make_unique<EffectManager>(0, 1);
    EffectManager unnamed(-3, 1);
    EXPECT_EQ(registered(named.get()), 1);
    EXPECT_EQ(registered(&unnamed), 0);
    BaseClass* gone = named.get();
    named.reset();
    // The destroyed slot is no longer in the list.
    EXPECT_EQ(registered(gone), 0);
}

TEST_F(EffectManagerFixture, ChangeEffectLoadsEachOfTheEightEffects) {
    EffectManager slot(0, 1);
    for (const EffectDefaults& e : kEffects) {
        SCOPED_TRACE(e.number);
        slot.changeEffect(e.number);
        EXPECT_EQ(slot.getEffect(), e.number);
        EXPECT_EQ(slot.getPreset(), 0);
        EXPECT_EQ(slot.getParameter_Char(e.parameterIndex), e.expected);
        StereoBlock in = noiseBlock(e.number);
        slot.process(in.left.data(), in.right.data());
        EXPECT_TRUE(allFinite(in.left.data(), kFrames));
        EXPECT_TRUE(allFinite(in.right.data(), kFrames));
    }
    // Number 9 is stored as the effect, but no effect is loaded: byte 0 reads 0 and the volume
    // stays 1.
    slot.changeEffect(9);
    EXPECT_EQ(slot.getEffect(), 9);
    EXPECT_EQ(slot.getParameter_Char(0), 0);
    EXPECT_EQ(slot.getPreset(), 0);
    EXPECT_FLOAT_EQ(slot.getVolume(), 1.0f);
}

TEST_F(EffectManagerFixture, ReloadingTheSameEffectKeepsItAndOnlyCleansUp) {
    EffectManager slot(0, 1);
    slot.changeEffect(4);
    slot.setParameterChar(0, 127);
    slot.setParameterChar(6, 17);
    StereoBlock in = noiseBlock(1);
    slot.process(in.left.data(), in.right.data());
    const float wet = slot.wetLeft()[100];
    // Loading the effect the slot already holds keeps its bytes and leaves the wet rows as they
    // were.
    slot.changeEffect(4);
    EXPECT_EQ(slot.getParameter_Char(6), 17);
    EXPECT_EQ(slot.wetLeft()[100], wet);
    slot.changeEffect(0);
    // Changing to the empty effect clears the wet rows.
    EXPECT_EQ(slot.wetLeft()[100], 0.0f);
}

TEST_F(EffectManagerFixture, EmptySlotsPassOrSilenceAudio) {
    for (int insertion : {1, 0}) {
        SCOPED_TRACE(insertion);
        EffectManager slot(0, insertion);
        slot.changeEffect(4);
        slot.changeEffect(0);
        const StereoBlock original = noiseBlock(2);
        StereoBlock in = original;
        slot.process(in.left.data(), in.right.data());
        for (int i = 0; i < kFrames; ++i) {
            // An empty insertion slot passes the input through unchanged, while an empty system
            // slot silences it.
            ASSERT_EQ(in.left[i], insertion ? original.left[i] : 0.0f) << i;
            ASSERT_EQ(in.right[i], insertion ? original.right[i] : 0.0f) << i;
        }
    }
}

// Two identical effects fed the same input give the same wet signal, so a slot at full volume
// shows the wet signal that another slot blends with the dry input.
TEST_F(EffectManagerFixture, InsertionSlotBlendsDryAndWetByVolume) {
    struct Case {
        int effect;
        unsigned char volumeByte;
    };
    const Case cases[] = {{4, 0}, {4, 32}, {4, 100}, {1, 32}, {2, 40}, {3, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.effect) + " volume " + std::to_string(c.volumeByte));
        EffectManager wetSlot(0, 1);
        EffectManager mixSlot(0, 1);
        wetSlot.changeEffect(c.effect);
        mixSlot.changeEffect(c.effect);
        // The reverb skips its work at volume 0 and the echo clears itself, so compare against
        // a full-volume twin with identical state.
        wetSlot.setParameterChar(0, 127);
        mixSlot.setParameterChar(0, c.volumeByte);

        const StereoBlock dry = noiseBlock(11);
        StereoBlock wet = dry;
        StereoBlock mixed = dry;
        wetSlot.process(wet.left.data(), wet.right.data());
        mixSlot.process(mixed.left.data(), mixed.right.data());

        // Below v = 0.5 the dry gain stays 1 and the wet gain is 2v; from 0.5 up the wet gain is 1
        // and the dry gain is 2(1 - v). E.g. byte 100 gives v = 0.787, a dry gain of 0.425 and a
        // wet gain of 1.
        const double v = c.volumeByte / 127.0;
        float dryGain = v < 0.5 ? 1.0f : (float)(2.0 * (1.0 - v));
        float wetGain = v < 0.5 ? (float)(2.0 * v) : 1.0f;
        // Reverb and Echo square the wet gain, and Reverb at volume 0 gives no wet signal at all.
        if (c.effect == 1 || c.effect == 2) wetGain *= wetGain;
        if (c.effect == 1 && c.volumeByte == 0) wetGain = 0.0f;
        for (int i = 0; i < kFrames; i += 61) {
            const float expectedLeft = dry.left[i] * dryGain + wet.left[i] * wetGain;
            ASSERT_NEAR(mixed.left[i], expectedLeft, 1e-5f) << i;
        }
    }
}

TEST_F(EffectManagerFixture, DryOnlyLeavesTheWetShareInTheSlot) {
    EffectManager slot(0, 1);
    slot.changeEffect(4);
    slot.setParameterChar(0, 32);
    slot.setDryOnly(true);
    const StereoBlock dry = noiseBlock(5);
    StereoBlock in = dry;
    slot.process(in.left.data(), in.right.data());
    // With dry only set the input is left untouched, and the wet share stays in the slot's rows.
    for (int i = 0; i < kFrames; i += 101) EXPECT_EQ(in.left[i], dry.left[i]) << i;
    // defaults() empties the slot again.
    slot.defaults();
    EXPECT_EQ(slot.getEffect(), 0);
}

TEST_F(EffectManagerFixture, SystemSlotDoublesTheWetSignalAndEqualiserReplacesTheInput) {
    EffectManager system(-2, 0);
    EffectManager twin(-2, 1);
    system.changeEffect(4);
    twin.changeEffect(4);
    twin.setParameterChar(0, 127);
    const StereoBlock dry = noiseBlock(6);
    StereoBlock a = dry;
    StereoBlock b = dry;
    system.process(a.left.data(), a.right.data());
    twin.process(b.left.data(), b.right.data());
    // The system slot gives twice the wet signal of a full-volume insertion twin.
    for (int i = 0; i < kFrames; i += 53) ASSERT_NEAR(a.left[i], 2.0f * b.left[i], 1e-5f) << i;

    EffectManager eq(0, 1);
    eq.changeEffect(7);
    StereoBlock c = dry;
    eq.process(c.left.data(), c.right.data());
    // The equaliser replaces the input with the input times this gain, which comes from its volume
    // byte 67.
    const float volume = (float)(10.0 * std::pow(0.005, 1.0 - 67 / 127.0));
    for (int i = 0; i < kFrames; i += 53) ASSERT_NEAR(c.left[i], dry.left[i] * volume, 1e-5f) << i;
    // The response at 1 kHz is that gain in decibels; the phaser in the system slot reports 0.
    EXPECT_NEAR(eq.getFrequencyResponse(1000.0f), 20.0 * std::log10(volume), 1e-4);
    EXPECT_EQ(system.getFrequencyResponse(1000.0f), 0.0f);
}

// Wet rows sized below the block: the slot runs the effect over pieces that fit them, which
// is what a caller handing it those pieces one by one gets (and nothing is written past
// the rows, which the sanitizers would see).
TEST_F(EffectManagerFixture, ABlockLongerThanTheWetRowsIsProcessedInPiecesThatFit) {
    constexpr int kRows = 1000;
    struct Case {
        int effect;
        int insertion;
        bool sizedBeforeTheEffect;
    };
    const Case cases[] = {{4, 1, false}, {4, 1, true}, {2, 1, false}, {3, 0, false}, {7, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.effect) + (c.insertion ? " insertion" : " system") +
                     (c.sizedBeforeTheEffect ? ", sized first" : ""));
        EffectManager sized(0, c.insertion);
        EffectManager whole(0, c.insertion);
        if (c.sizedBeforeTheEffect) sized.setMaximumFrames(kRows);
        sized.changeEffect(c.effect);
        whole.changeEffect(c.effect);
        if (!c.sizedBeforeTheEffect) sized.setMaximumFrames(kRows);
        // The size holds whether it was set before or after the effect was loaded.
        ASSERT_EQ(sized.maximumFrames(), kRows);

        const StereoBlock dry = noiseBlock(13);
        StereoBlock a = dry;
        StereoBlock b = dry;
        sized.process(a.left.data(), a.right.data());
        for (int done = 0; done < kFrames; done += kRows) {
            // The whole slot is fed pieces of at most kRows frames, with the block length set to
            // each piece in turn.
            EngineScope piece(SAMPLE_RATE, std::min(kRows, kFrames - done));
            whole.process(b.left.data() + done, b.right.data() + done);
        }
        ASSERT_EQ(0, std::memcmp(a.left.data(), b.left.data(), sizeof(float) * kFrames));
        ASSERT_EQ(0, std::memcmp(a.right.data(), b.right.data(), sizeof(float) * kFrames));
        // Only the last piece, kFrames % kRows frames long, is still in the wet rows, so only that
        // many samples can be compared.
        ASSERT_EQ(0, std::memcmp(sized.wetLeft(), whole.wetLeft(), sizeof(float) * (kFrames % kRows)));
    }
    EffectManager held(0, 1);
    // The size is clamped into the range 1 to kFrames.
    held.setMaximumFrames(0);
    EXPECT_EQ(held.maximumFrames(), 1);
    held.setMaximumFrames(kFrames * 2);
    EXPECT_EQ(held.maximumFrames(), kFrames);

    // Sized again to the length it has, after rendering: the rows it keeps are cleared, and
    // the effect goes on writing into them.
    EffectManager again(0, 1);
    again.changeEffect(4);
    again.setMaximumFrames(kRows);
    StereoBlock first = noiseBlock(5);
    again.process(first.left.data(), first.right.data());
    const float* left = again.wetLeft();
    again.setMaximumFrames(kRows);
    // Sizing again to the same length keeps the same rows but clears them.
    EXPECT_EQ(again.wetLeft(), left);
    for (int i = 0; i < kRows; ++i) ASSERT_EQ(again.wetLeft()[i], 0.0f) << i;
    for (int i = 0; i < kRows; ++i) ASSERT_EQ(again.wetRight()[i], 0.0f) << i;
    StereoBlock second = noiseBlock(5);
    again.process(second.left.data(), second.right.data());
    // After that the effect writes into the cleared rows again, so the block's output differs from
    // its input.
    EXPECT_NE(0, std::memcmp(second.left.data(), noiseBlock(5).left.data(), sizeof(float) * kFrames));
}

TEST_F(EffectManagerFixture, DenormalValuesAreAddedToTheCallersBuffers) {
    std::vector<float> denormals(kFrames, 1e-17f);
    // denormalkillbuf is global; it is set back to nullptr at the end so that later tests do not
    // use this vector.
    denormalkillbuf = denormals.data();
    EffectManager slot(0, 1);
    slot.changeEffect(4);
    slot.setParameterChar(0, 0);
    StereoBlock in;
    slot.process(in.left.data(), in.right.data());
    // With silent input and volume 0 only the added denormal values reach the buffers.
    EXPECT_EQ(in.left[10], 1e-17f);
    EXPECT_EQ(in.right[4000], 1e-17f);
    denormalkillbuf = nullptr;
}

TEST_F(EffectManagerFixture, PresetsAndParametersForwardToTheEffect) {
    EffectManager slot(0, 1);
    slot.changePreset(3);
    slot.setParameterChar(0, 5);
    // An empty slot ignores both the preset and the byte, which still reads 0.
    EXPECT_EQ(slot.getParameter_Char(0), 0);
    slot.changeEffect(4);
    // Phaser presets clamp: preset 9 becomes 5.
    slot.changePreset_nolock(9);
    EXPECT_EQ(slot.getPreset(), 5);
    slot.setParameter_nolock(8, 7);
    EXPECT_EQ(slot.getParameter_Char(8), 7);
    slot.setParameterChar(0, 127);
    // Volume byte 127 gives a slot volume of exactly 1.
    EXPECT_FLOAT_EQ(slot.getVolume(), 1.0f);
}
