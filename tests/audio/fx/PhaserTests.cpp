/*
 * Exercises the Phaser effect only through its byte parameters, presets and process calls, with
 * output written into the fixture's outLeft and outRight buffers. Each test builds its own Phaser
 * and passes 1 for insertion or 0 for system mode. It then either reads bytes back or processes
 * blocks of noise and silence. Those outputs are compared against values traced by hand through an
 * all-pass chain of two sections per stage. The case names give the byte indices: 0 is volume, 1
 * panning, 2 LFO frequency, 6 depth, 7 feedback, 8 stages, 9 cross, 10 subtract and 11 phase.
 */
#include <gtest/gtest.h>

#include <vector>

#include "EffectTestSupport.h"
#include "audio/fx/effects/Phaser.h"

using namespace fxtest;

namespace {

// Reuses EffectFixture's buffers and setup unchanged; the own name only groups these tests.
struct PhaserFixture : EffectFixture {};

}  // namespace

// Each case gets a fresh Phaser, so an earlier write cannot leak into a later read-back. Stage
// counts outside 1..11 (0, 12, 200) are not clamped; the default of 1 stays.
TEST_F(PhaserFixture, ByteParametersStoreClampOrIgnoreAsDocumented) {
    const ByteCase cases[] = {
        {"volume", 0, 100, 100},
        {"panning", 1, 3, 3},
        {"lfo frequency", 2, 127, 127},
        {"lfo randomness", 3, 90, 90},
        {"lfo shape above 1 stored as 1", 4, 5, 1},
        {"lfo stereo", 5, 0, 0},
        {"depth", 6, 127, 127},
        {"feedback", 7, 0, 0},
        {"stages 11 accepted", 8, 11, 11},
        {"stages 0 ignored", 8, 0, 1},
        {"stages 12 ignored", 8, 12, 1},
        {"stages 200 ignored", 8, 200, 1},
        {"cross", 9, 64, 64},
        {"subtract above 1 stored as 1", 10, 7, 1},
        {"phase", 11, 0, 0},
    };
    for (const ByteCase& c : cases) {
        SCOPED_TRACE(c.name);
        Phaser phaser(1, outLeft.data(), outRight.data());
        phaser.setParameterChar(c.index, c.value);
        EXPECT_EQ(phaser.getParameter_Char(c.index), c.readBack);
    }

    // Indices 12 and -1 must be no-ops: every in-range byte is snapshotted first and compared
    // afterwards, and reading index 12 yields 0.
    Phaser phaser(1, outLeft.data(), outRight.data());
    std::vector<unsigned char> before;
    for (int i = 0; i < Phaser::kParameterCount; ++i) before.push_back(phaser.getParameter_Char(i));
    phaser.setParameterChar(12, 99);
    phaser.setParameterChar(-1, 99);
    for (int i = 0; i < Phaser::kParameterCount; ++i)
        EXPECT_EQ(phaser.getParameter_Char(i), before[i]) << "index " << i;
    EXPECT_EQ(phaser.getParameter_Char(12), 0);
}

TEST_F(PhaserFixture, PresetsLoadTheirRowsAndLargeNumbersTakeTheLastRow) {
    // Expected twelve bytes for presets 0 through 5, in parameter index order.
    const unsigned char rows[6][12] = {
        {64, 64, 36, 0, 0, 64, 110, 64, 1, 0, 0, 20},  {64, 64, 35, 0, 0, 88, 40, 64, 3, 0, 0, 20},
        {64, 64, 31, 0, 0, 66, 68, 107, 2, 0, 0, 20},  {39, 64, 22, 0, 0, 66, 67, 10, 5, 0, 1, 20},
        {64, 64, 20, 0, 1, 110, 67, 78, 10, 0, 0, 20}, {64, 64, 53, 100, 0, 58, 37, 78, 3, 0, 0, 20},
    };
    Phaser phaser(1, outLeft.data(), outRight.data());
    EXPECT_EQ(phaser.preset, 0);
    for (int requested : {0, 1, 2, 3, 4, 5, 9, 255}) {
        SCOPED_TRACE(requested);
        // Requests above 5 land on the last row, so 9 and 255 both expect row 5.
        const int row = requested > 5 ? 5 : requested;
        // One object is reused across requests, so every preset must overwrite all twelve bytes,
        // not only those that differ from the previous row.
        phaser.setPreset((unsigned char)requested);
        EXPECT_EQ(phaser.preset, row);
        for (int i = 0; i < 12; ++i) EXPECT_EQ(phaser.getParameter_Char(i), rows[row][i]) << "index " << i;
    }
}

// Byte 0 sets outputVolume to value/127 in both modes, e.g. 32 gives 32/127 ≈ 0.252, while a
// system instance keeps its mix volume at 1.
TEST_F(PhaserFixture, VolumeSetsMixVolumeOnlyForInsertion) {
    Phaser insertion(1, outLeft.data(), outRight.data());
    Phaser system(0, outLeft.data(), outRight.data());
    insertion.setParameterChar(0, 127);
    system.setParameterChar(0, 127);
    EXPECT_FLOAT_EQ(insertion.outputVolume, 1.0f);
    EXPECT_FLOAT_EQ(insertion.volume, 1.0f);
    system.setParameterChar(0, 32);
    EXPECT_FLOAT_EQ(system.outputVolume, (float)(32 / 127.0));
    EXPECT_FLOAT_EQ(system.volume, 1.0f);
    // This effect reports a response of exactly 0 at 1000 Hz.
    EXPECT_EQ(insertion.getFrequencyResponse(1000.0f), 0.0f);
}

// Depth 0 and phase 0 hold every coefficient at 1: each section negates, so a pair of
// sections per stage passes the panned input straight through (and subtract inverts it).
TEST_F(PhaserFixture, FullCoefficientPassesPannedInputAndSubtractInvertsIt) {
    for (unsigned char subtract : {0, 1}) {
        SCOPED_TRACE((int)subtract);
        Phaser phaser(1, outLeft.data(), outRight.data());
        phaser.setParameterChar(6, 0);
        phaser.setParameterChar(11, 0);
        phaser.setParameterChar(8, 3);
        phaser.setParameterChar(10, subtract);
        StereoBlock in = noiseBlock(3);
        phaser.process(in.left.data(), in.right.data());  // glides from the cleared 0.0 to 1.0
        in = noiseBlock(4);
        // Only this second block is checked, after the coefficient has settled at 1.
        phaser.process(in.left.data(), in.right.data());
        const float sign = subtract ? -1.0f : 1.0f;
        // Panning 64 scales left by 64/127 ≈ 0.504 and right by the remaining ≈ 0.496.
        const float panning = (float)(64 / 127.0);
        for (int i = 0; i < kFrames; i += 97) {
            EXPECT_NEAR(outLeft[i], sign * in.left[i] * panning, 1e-5f) << i;
            EXPECT_NEAR(outRight[i], sign * in.right[i] * (1.0f - panning), 1e-5f) << i;
        }
    }
}

TEST_F(PhaserFixture, ResendingTheStageCountClearsTheState) {
    Phaser phaser(1, outLeft.data(), outRight.data());
    phaser.setParameterChar(7, 110);  // strong feedback keeps the chain ringing
    StereoBlock noise = noiseBlock(7);
    phaser.process(noise.left.data(), noise.right.data());

    StereoBlock silence;
    phaser.process(silence.left.data(), silence.right.data());
    const float ringing = sumOfMagnitudes(outLeft);
    EXPECT_GT(ringing, 0.0f);

    phaser.process(noise.left.data(), noise.right.data());
    // Writing back the same count is enough to reset: the clear happens on any accepted stage
    // write, even when the count does not change.
    phaser.setParameterChar(8, phaser.getParameter_Char(8));
    phaser.process(silence.left.data(), silence.right.data());
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(outLeft[i], 0.0f) << i;
        ASSERT_EQ(outRight[i], 0.0f) << i;
    }
}

// Rejected stage writes (0 and 12) must not reset anything, so the ringing carries into the silent
// block, unlike the accepted rewrite above.
TEST_F(PhaserFixture, IgnoredStageCountKeepsTheState) {
    Phaser phaser(1, outLeft.data(), outRight.data());
    phaser.setParameterChar(7, 110);
    StereoBlock noise = noiseBlock(8);
    phaser.process(noise.left.data(), noise.right.data());
    phaser.setParameterChar(8, 0);
    phaser.setParameterChar(8, 12);
    StereoBlock silence;
    phaser.process(silence.left.data(), silence.right.data());
    const float ringing = sumOfMagnitudes(outLeft);
    EXPECT_GT(ringing, 0.0f);
}

TEST_F(PhaserFixture, ShorterBlocksWriteOnlyTheirLength) {
    // Constructed with 48000 and 64. While it lives, process writes only frames 0..63, and the 9.0
    // fill marks frames that were left alone.
    EngineGlobals shortBlocks(48000, 64);
    Phaser phaser(1, outLeft.data(), outRight.data());
    std::fill(outLeft.begin(), outLeft.end(), 9.0f);
    StereoBlock noise = noiseBlock(9);
    phaser.process(noise.left.data(), noise.right.data());
    EXPECT_NE(outLeft[63], 9.0f);
    EXPECT_EQ(outLeft[64], 9.0f);
}

// Depth 127 and phase 0 give a coefficient of 1 - a'; a still LFO at cosine phase 0 gives
// a' = 1, so every section becomes a one-sample delay.
TEST_F(PhaserFixture, FullDepthAtTheLfoPeakDelaysBySections) {
    Phaser phaser(1, outLeft.data(), outRight.data());
    phaser.setParameterChar(2, 0);  // the LFO stands still at phase 0
    phaser.setParameterChar(6, 127);
    phaser.setParameterChar(11, 0);
    phaser.setParameterChar(8, 3);
    StereoBlock in = noiseBlock(12);
    phaser.process(in.left.data(), in.right.data());
    const float panning = (float)(64 / 127.0);
    // The target coefficient is 0, the same as the cleared start, so there is no glide and the
    // first block can be checked. Three stages give six one-sample sections, so output i is panned
    // input i-6, checked from i = 6 onwards.
    for (int i = 6; i < kFrames; i += 89) ASSERT_NEAR(outLeft[i], in.left[i - 6] * panning, 1e-6f) << i;
}

// With the LFO held at cosine phase 0 (control value 1, shaped to 1) every target coefficient
// is 1 - phase * (1 - depth) - (1 - phase) * depth. Two blocks with feedback and cross-mix
// follow the all-pass chain sample for sample (cross-mix in double precision) to within
// 1e-6 of full scale: the phaser may order the same operations differently.
TEST_F(PhaserFixture, BlocksFollowTheAllPassChainWithFeedbackAndCrossMix) {
    // LFO frequency 0 freezes the LFO; 4 stages give the eight sections per channel modelled
    // below.
    const unsigned char bytes[Phaser::kParameterCount] = {64, 30, 0, 0, 0, 64, 90, 100, 4, 40, 0, 30};
    Phaser phaser(1, outLeft.data(), outRight.data());
    for (int i = 0; i < Phaser::kParameterCount; ++i) phaser.setParameterChar(i, bytes[i]);

    const float panning = (float)(30 / 127.0);
    const float depth = (float)(90 / 127.0);
    // Feedback maps bytes around 64 to a signed gain: (100-64)/64.1 ≈ 0.562.
    const float feedback = (float)((100 - 64.0) / 64.1);
    const float cross = (float)(40 / 127.0);
    const float phase = (float)(30 / 127.0);
    // With phase ≈ 0.236 and depth ≈ 0.709: 1 - 0.236·0.291 - 0.764·0.709 ≈ 0.390.
    const float target = (float)(1.0 - (double)phase * (1.0 - depth) - (1.0 - (double)phase) * depth);
    float historyLeft[8] = {}, historyRight[8] = {};
    // lastGain starts at 0 to match the cleared coefficient the phaser glides from in block 0.
    float feedbackLeft = 0.0f, feedbackRight = 0.0f, lastGain = 0.0f;

    for (uint32_t block = 0; block < 2; ++block) {
        SCOPED_TRACE(block);
        StereoBlock in = noiseBlock(20 + block);
        phaser.process(in.left.data(), in.right.data());
        for (int i = 0; i < kFrames; ++i) {
            const float x = (float)i / (float)kFrames;
            // Linear glide from the previous block's target to this one across the block; in block
            // 1 both ends equal target, so g is constant.
            const float g = target * x + lastGain * (1.0f - x);
            float l = in.left[i] * panning + feedbackLeft;
            float r = in.right[i] * (1.0f - panning) + feedbackRight;
            for (int j = 0; j < 8; ++j) {
                float t = historyLeft[j];
                // Each section stores g·t plus its input and outputs t minus g times the stored
                // value. Coefficient 1 turns this into the negation used above, and coefficient 0
                // into a one-sample delay.
                historyLeft[j] = g * t + l;
                l = t - g * historyLeft[j];
                t = historyRight[j];
                historyRight[j] = g * t + r;
                r = t - g * historyRight[j];
            }
            const float outL = (float)((double)l * (1.0 - cross) + (double)r * cross);
            const float outR = (float)((double)r * (1.0 - cross) + (double)l * cross);
            // Feedback is taken from the cross-mixed outputs and enters the chain on the next
            // sample.
            feedbackLeft = outL * feedback;
            feedbackRight = outR * feedback;
            ASSERT_NEAR(outLeft[i], outL, 1e-6f) << i;
            ASSERT_NEAR(outRight[i], outR, 1e-6f) << i;
        }
        lastGain = target;
    }
}
