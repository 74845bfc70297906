/*
 * Tests the Reverb effect through byte parameters, presets and accessors that expose its delay
 * line lengths, filters and gains. Each Reverb is built with 0 for system or 1 for insertion mode
 * over the fixture's output buffers. The expected figures are fixed values, and where the sample
 * rate matters they are computed for 48000 Hz.
 */
#include <gtest/gtest.h>

#include <vector>

#include "EffectTestSupport.h"
#include "audio/fx/effects/Reverb.h"

using namespace fxtest;

namespace {

struct ReverbFixture : EffectFixture {};

}  // namespace

TEST_F(ReverbFixture, BytesAreClampedOrIgnoredAsDocumented) {
    // Type clamps to 1; room size 0 and damping below 64 both read 64; bytes 5 and 6 are inert,
    // and index 12 reads 0.
    const ByteCase cases[] = {
        {"inert byte 5", 5, 99, 0},   {"inert byte 6", 6, 99, 0},      {"type above 1", 10, 7, 1},
        {"room size 0", 11, 0, 64},   {"damping below 64", 9, 20, 64}, {"damping", 9, 100, 100},
        {"unknown index", 12, 50, 0}, {"low-pass", 7, 126, 126},       {"initial delay", 3, 3, 3},
    };
    for (const ByteCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reverb reverb(0, outLeft.data(), outRight.data());
        reverb.setParameterChar(c.index, c.value);
        EXPECT_EQ(reverb.getParameter_Char(c.index), c.readBack);
    }
}

// Room size 64 and type 1 fix the line lengths. In each group every right-channel line except the
// first is 25 samples longer than its left partner, e.g. comb 1293 against 1318.
TEST_F(ReverbFixture, LinesFollowTypeRoomSizeAndSampleRate) {
    Reverb reverb(0, outLeft.data(), outRight.data());
    reverb.setParameterChar(11, 64);
    reverb.setParameterChar(10, 1);
    const int combs[16] = {1214, 1293, 1389, 1475, 1547, 1622, 1694, 1760,
                           1214, 1318, 1414, 1500, 1572, 1647, 1719, 1785};
    const int allPasses[8] = {244, 371, 480, 605, 244, 396, 505, 630};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(reverb.combLength(i), combs[i]) << i;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(reverb.allPassLength(i), allPasses[i]) << i;
    EXPECT_FLOAT_EQ(reverb.roomGainValue(), 1.0f);
}

TEST_F(ReverbFixture, InitialDelayAndFiltersAppearAndDisappear) {
    Reverb reverb(0, outLeft.data(), outRight.data());
    struct Case {
        unsigned char value;
        int samples;
    };
    // Bytes 0 to 2 give no delay; from 3 the delay length grows, reaching 119952 samples at 127.
    for (Case c : {Case{0, 0}, Case{1, 0}, Case{2, 0}, Case{3, 18}, Case{127, 119952}}) {
        SCOPED_TRACE((int)c.value);
        reverb.setParameterChar(3, c.value);
        EXPECT_EQ(reverb.initialDelayLength(), c.samples);
    }
    // Low-pass is off only at 127 and high-pass only at 0.
    reverb.setParameterChar(7, 127);
    EXPECT_FALSE(reverb.hasLowPass());
    reverb.setParameterChar(7, 126);
    EXPECT_TRUE(reverb.hasLowPass());
    reverb.setParameterChar(8, 0);
    EXPECT_FALSE(reverb.hasHighPass());
    reverb.setParameterChar(8, 1);
    EXPECT_TRUE(reverb.hasHighPass());
}

TEST_F(ReverbFixture, PresetsVolumeAndTimeFollowTheFamilyRules) {
    struct Case {
        int insertion;
        unsigned char requested;
        unsigned char preset;
        unsigned char volume;
    };
    // Preset 0 gives insertion half the system volume byte (40 against 80), and requests past the
    // last preset land on 12 in both modes.
    const Case cases[] = {{1, 0, 0, 40}, {0, 0, 0, 80}, {0, 200, 12, 90}, {1, 12, 12, 45}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.insertion) + "/" + std::to_string(c.requested));
        Reverb reverb(c.insertion, outLeft.data(), outRight.data());
        reverb.setPreset(c.requested);
        EXPECT_EQ(reverb.preset, c.preset);
        EXPECT_EQ(reverb.getParameter_Char(0), c.volume);
    }

    Reverb system(0, outLeft.data(), outRight.data());
    system.setParameterChar(0, 0);
    // System mode keeps volume at 1, and byte 0 still gives an outputVolume of 0.04, not silence.
    EXPECT_FLOAT_EQ(system.outputVolume, 0.04f);
    EXPECT_FLOAT_EQ(system.volume, 1.0f);

    // Each comb decays by 60 dB over the reverb time.
    system.setParameterChar(2, 64);
    // Reverb time for byte 64 in seconds: 60^(64/127) - 0.97 ≈ 6.90.
    const double t = std::pow(60.0, 64 / 127.0) - 0.97;
    // Passes around comb 0 during that time; the feedback magnitude raised to this count must come
    // out at 0.001.
    const double loops = t * 48000.0 / system.combLength(0);
    EXPECT_NEAR(std::pow(std::fabs(system.combFeedback(0)), loops), 0.001, 1e-5);
}

TEST_F(ReverbFixture, SilentInsertionAtVolumeZeroLeavesOutputsUntouched) {
    Reverb reverb(1, outLeft.data(), outRight.data());
    reverb.setParameterChar(0, 0);
    StereoBlock in = noiseBlock(1);
    reverb.process(in.left.data(), in.right.data());
    for (int i = 0; i < kFrames; i += 7) ASSERT_EQ(outLeft[i], 0.0f);

    // Unlike the insertion case, a system Reverb at byte 0 still produces wet output, since its
    // outputVolume stays 0.04.
    Reverb system(0, outLeft.data(), outRight.data());
    system.setParameterChar(0, 0);
    system.setParameterChar(3, 0);  // no initial delay, so the first block already rings
    system.process(in.left.data(), in.right.data());
    const float energy = sumOfMagnitudes(outLeft);
    EXPECT_GT(energy, 0.0f);
}
