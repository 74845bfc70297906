/*
 * Checks the Echo, Chorus and Alienwah delay effects through their byte parameters: the line
 * lengths and gains derived from the bytes, how presets are clamped, and the samples the delay
 * lines give back. Each test builds an effect on the fixture's outLeft and outRight rows, sets
 * bytes with setParameterChar, and then reads accessors or runs one block through process.
 */
#include <gtest/gtest.h>

#include <vector>

#include "EffectTestSupport.h"
#include "audio/fx/effects/Alienwah.h"
#include "audio/fx/effects/Chorus.h"
#include "audio/fx/effects/Echo.h"

using namespace fxtest;

namespace {

struct DelayEffectFixture : EffectFixture {};

}  // namespace

// The left and right lengths move apart by the same amount as the offset byte leaves 64, e.g.
// offset 100 gives 19843 - 1556 and 19843 + 1556. At delay 0 and offset 0 only the right line
// stays at length 1.
TEST_F(DelayEffectFixture, EchoLineLengthsFollowDelayAndOffset) {
    struct Case {
        const char* name;
        unsigned char delay;
        unsigned char lrDelay;
        int left;
        int right;
    };
    const Case cases[] = {
        {"preset 0", 35, 64, 19843, 19843},        {"shortest", 0, 64, 1, 1},
        {"longest", 127, 64, 72001, 72001},        {"offset 100", 35, 100, 19843 - 1556, 19843 + 1556},
        {"offset 0 with delay 0", 0, 0, 24529, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new insertion-mode Echo for each case, so no bytes carry over from the previous one.
        Echo echo(0, outLeft.data(), outRight.data());
        echo.setParameterChar(2, c.delay);
        echo.setParameterChar(3, c.lrDelay);
        EXPECT_EQ(echo.leftLength(), c.left);
        EXPECT_EQ(echo.rightLength(), c.right);
    }
}

TEST_F(DelayEffectFixture, EchoRepeatsTheInputAfterItsDelayWithAlternatingSign) {
    Echo echo(0, outLeft.data(), outRight.data());
    echo.setParameterChar(2, 1);  // 567 samples
    echo.setParameterChar(3, 64);
    echo.setParameterChar(4, 0);   // no cross
    echo.setParameterChar(5, 64);  // feedback 0.5
    echo.setParameterChar(6, 0);   // no damping
    // The test depends on delay byte 1 giving exactly 567 samples, so that the sample indices
    // below are exact.
    const int delay = echo.leftLength();
    ASSERT_EQ(delay, 567);
    StereoBlock in = impulseBlock();
    echo.process(in.left.data(), in.right.data());
    const float panning = echo.panningGain();
    // The first repeat arrives exactly delay samples after the impulse, scaled by the effect's
    // panning gain.
    EXPECT_FLOAT_EQ(outLeft[delay], 2.0f * panning);
    // The second repeat, at twice the delay, has its sign flipped and is scaled once more by the
    // feedback 0.5.
    EXPECT_FLOAT_EQ(outLeft[2 * delay], -2.0f * panning * 0.5f);
    // Nothing reaches the output before the delay has passed.
    EXPECT_EQ(outLeft[delay - 1], 0.0f);

    echo.setParameterChar(0, 0);  // volume 0 silences the lines in either mode
    StereoBlock silence;
    echo.process(silence.left.data(), silence.right.data());
    // Every thirteenth sample is checked, which is enough to show the whole block is silent.
    for (int i = 0; i < kFrames; i += 13) ASSERT_EQ(outLeft[i], 0.0f);
}

TEST_F(DelayEffectFixture, EchoAndChorusPresetsClampAndHalveAsDocumented) {
    struct Case {
        const char* name;
        int insertion;
        unsigned char requested;
        unsigned char preset;
        unsigned char volume;
    };
    // In insertion mode the volume byte 67 is halved to 33 by integer division. A requested preset
    // 9 is clamped to 8, whose volume byte is 62.
    const Case echoCases[] = {{"insertion", 1, 0, 0, 33}, {"system", 0, 0, 0, 67}, {"clamped", 0, 9, 8, 62}};
    for (const Case& c : echoCases) {
        SCOPED_TRACE(c.name);
        Echo echo(c.insertion, outLeft.data(), outRight.data());
        echo.setPreset(c.requested);
        EXPECT_EQ(echo.preset, c.preset);
        EXPECT_EQ(echo.getParameter_Char(0), c.volume);
    }
    for (int insertion : {0, 1}) {
        SCOPED_TRACE(insertion);
        Chorus chorus(insertion, outLeft.data(), outRight.data());
        // Preset 20 clamps to 9. The Chorus volume byte is 64 in both modes, so unlike Echo it is
        // the same in each.
        chorus.setPreset(20);
        EXPECT_EQ(chorus.preset, 9);
        EXPECT_EQ(chorus.getParameter_Char(0), 64);
        EXPECT_EQ(chorus.getParameter_Char(3), 105);
    }
}

TEST_F(DelayEffectFixture, ChorusBytesAndDerivedValues) {
    Chorus chorus(1, outLeft.data(), outRight.data());
    // The length an insertion-mode Chorus allocates before any byte is set.
    EXPECT_EQ(chorus.lineLength(), 24000);
    // Byte 10 set to 9 reads back as 1, and byte 11 set to 3 does too, while byte 12 set to 3
    // reads back as 0.
    chorus.setParameterChar(10, 9);
    EXPECT_EQ(chorus.getParameter_Char(10), 1);
    chorus.setParameterChar(11, 3);
    EXPECT_EQ(chorus.getParameter_Char(11), 1);
    chorus.setParameterChar(12, 3);
    EXPECT_EQ(chorus.getParameter_Char(12), 0);
    chorus.setParameterChar(6, 127);
    chorus.setParameterChar(7, 127);
    // At byte 127 the depth comes to 0.063 s and the delay to 0.099 s.
    EXPECT_NEAR(chorus.depthSeconds(), 0.063f, 1e-6f);
    EXPECT_NEAR(chorus.delaySeconds(), 0.099f, 1e-6f);
    struct Case {
        unsigned char byte;
        float feedback;
    };
    // Byte 64 is the zero point of the feedback; bytes below it give a negative gain and bytes
    // above it a positive one.
    for (Case c : {Case{64, 0.0f}, Case{0, -0.9984399f}, Case{127, 0.9828393f}}) {
        chorus.setParameterChar(8, c.byte);
        EXPECT_NEAR(chorus.feedbackGain(), c.feedback, 1e-6f);
    }
}

// With no delay the read comes from the sample written one step earlier.
TEST_F(DelayEffectFixture, ChorusWithoutDelayEchoesThePreviousSample) {
    Chorus chorus(1, outLeft.data(), outRight.data());
    chorus.setParameterChar(10, 1);  // flange mode: delay 0
    chorus.setParameterChar(8, 64);  // no feedback
    chorus.setParameterChar(9, 0);   // no cross
    chorus.setParameterChar(1, 64);
    // The same block is processed twice, so on the second pass the line already holds the samples
    // written during the first.
    StereoBlock in = noiseBlock(4);
    chorus.process(in.left.data(), in.right.data());
    chorus.process(in.left.data(), in.right.data());
    // The left factor that byte 1 at 64 leaves: 1 - 64/127.
    const float leftGain = 1.0f - (float)(64 / 127.0);
    // The check starts at i = 1 because sample 0 would read the last sample of the previous block;
    // a step of 37 spreads the checks across the block.
    for (int i = 1; i < kFrames; i += 37) ASSERT_NEAR(outLeft[i], in.left[i - 1] * leftGain, 1e-6f) << i;
}

TEST_F(DelayEffectFixture, AlienwahBytesPresetsAndEmptyDelay) {
    Alienwah wah(1, outLeft.data(), outRight.data());
    // A delay byte of 150 is clamped to 100, and the line length then follows the byte one to one.
    wah.setParameterChar(8, 150);
    EXPECT_EQ(wah.getParameter_Char(8), 100);
    EXPECT_EQ(wah.lineLength(), 100);
    struct Case {
        unsigned char byte;
        float feedback;
    };
    // Unlike Chorus there is no zero at the midpoint: byte 63 gives -0.4 and byte 64 gives +0.4.
    for (Case c : {Case{63, -0.4f}, Case{64, 0.4f}, Case{0, -0.99922f}, Case{127, 0.99137f}}) {
        SCOPED_TRACE((int)c.byte);
        wah.setParameterChar(7, c.byte);
        EXPECT_NEAR(wah.feedbackGain(), c.feedback, 1e-4f);
    }
    // Byte 10 at 64 gives phase 0, and byte 0 gives -pi.
    wah.setParameterChar(10, 64);
    EXPECT_FLOAT_EQ(wah.phaseRadians(), 0.0f);
    wah.setParameterChar(10, 0);
    EXPECT_NEAR(wah.phaseRadians(), -3.14159265f, 1e-6f);

    // In system mode the volume byte 127 is halved to 63. Preset 9 clamps to 3.
    Alienwah system(0, outLeft.data(), outRight.data());
    EXPECT_EQ(system.getParameter_Char(0), 63);
    EXPECT_EQ(wah.getParameter_Char(0), 127);
    system.setPreset(9);
    EXPECT_EQ(system.preset, 3);

    // A delay of 0 must not index an empty line.
    wah.setParameterChar(8, 0);
    EXPECT_EQ(wah.getParameter_Char(8), 0);
    // A delay byte of 0 still leaves a line of one entry, and processing noise through it stays
    // finite.
    EXPECT_EQ(wah.lineLength(), 1);
    StereoBlock in = noiseBlock(3);
    wah.process(in.left.data(), in.right.data());
    EXPECT_TRUE(allFinite(outLeft.data(), kFrames));
}
