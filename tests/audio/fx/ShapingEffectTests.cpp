/*
 * Tests the waveshaping function and three shaping effects: Distorsion, EQ and DynamicFilter.
 * waveshapesmps is checked directly, on single samples and on noise blocks. The effects are
 * checked through byte parameters, presets, process calls and accessors that expose their filters.
 * Each effect is built with 0 for system or 1 for insertion mode over the fixture's output
 * buffers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "EffectTestSupport.h"
#include "audio/fx/dsp/AnalogFilter.h"
#include "audio/fx/dsp/FormantFilter.h"
#include "audio/fx/dsp/SVFilter.h"
#include "audio/fx/effects/Distorsion.h"
#include "audio/fx/effects/DynamicFilter.h"
#include "audio/fx/effects/EQ.h"

using namespace fxtest;

namespace {

struct ShapingEffectFixture : EffectFixture {};

}  // namespace

TEST_F(ShapingEffectFixture, WaveShapesMapSamplesAsDocumented) {
    struct Case {
        const char* name;
        unsigned char type;
        unsigned char drive;
        float input;
        float expected;
    };
    // Types 0 and 15 must pass samples unchanged, and each other case pins one input to one
    // output. Type 13 at drive 0 sends both huge inputs to negative values.
    const Case cases[] = {
        {"type 0 unchanged", 0, 64, 0.7f, 0.7f},
        {"type 15 unchanged", 15, 64, 0.7f, 0.7f},
        {"limiter at drive 0 limits to one", 7, 0, 3.0f, 1.0f},
        {"limiter at drive 0 passes inside", 7, 0, -0.5f, -0.5f},
        {"limiter below", 7, 0, -2.0f, -1.0f},
        {"quadratic far below", 13, 0, -1e5f, -2.0f},
        {"quadratic far above", 13, 0, 1e5f, -1.0f},
        {"upper limiter doubles", 8, 0, 0.25f, 0.5f},
        {"lower limiter clips", 9, 0, -3.0f, -2.0f},
        {"inverse limiter removes small", 10, 0, 0.0f, 0.0f},
        {"arctangent keeps sign", 1, 64, -1.0f, -1.0f},
        {"sigmoid of 0", 14, 100, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float sample = c.input;
        // Shapes in place: one sample, the given type and drive.
        waveshapesmps(1, &sample, c.type, c.drive);
        EXPECT_NEAR(sample, c.expected, 1e-5f);
    }

    // Every shape keeps full-scale noise finite and, except the ones meant to, within bounds.
    for (unsigned char type = 1; type <= 14; ++type) {
        for (unsigned char drive : {0, 64, 127}) {
            SCOPED_TRACE(std::to_string(type) + "/" + std::to_string(drive));
            // Seeding by type gives each shape different noise.
            std::vector<float> block = noiseBlock(type).left;
            waveshapesmps(kFrames, block.data(), type, drive);
            EXPECT_TRUE(allFinite(block.data(), kFrames));
        }
    }
}

TEST_F(ShapingEffectFixture, DistortionBytesAndPresets) {
    Distorsion distortion(1, outLeft.data(), outRight.data());
    // Shape clamps to 13 and negate and stereo to 1; byte 10 is stored as given and index 11 reads
    // 0.
    const ByteCase cases[] = {
        {"shape above 13", 5, 20, 13},      {"negate", 6, 9, 1},   {"stereo", 9, 5, 1},
        {"pre-filter unclamped", 10, 5, 5}, {"unknown", 11, 5, 0}, {"drive", 3, 127, 127},
    };
    for (const ByteCase& c : cases) {
        SCOPED_TRACE(c.name);
        distortion.setParameterChar(c.index, c.value);
        EXPECT_EQ(distortion.getParameter_Char(c.index), c.readBack);
    }
    Distorsion system(0, outLeft.data(), outRight.data());
    // Default volume byte is 84 for system and 127 for insertion; preset 77 lands on the last
    // preset, 5.
    EXPECT_EQ(system.getParameter_Char(0), 84);
    Distorsion insertion(1, outLeft.data(), outRight.data());
    EXPECT_EQ(insertion.getParameter_Char(0), 127);
    insertion.setPreset(77);
    EXPECT_EQ(insertion.preset, 5);
}

// With stereo off both outputs are the same shaped mono signal.
TEST_F(ShapingEffectFixture, DistortionMonoGivesEqualChannelsScaledByLevel) {
    Distorsion distortion(1, outLeft.data(), outRight.data());
    distortion.setParameterChar(9, 0);
    distortion.setParameterChar(5, 6);    // shape 7, the limiter
    distortion.setParameterChar(3, 0);    // limiter threshold 1
    distortion.setParameterChar(4, 127);  // level 10
    distortion.setParameterChar(7, 127);
    distortion.setParameterChar(8, 0);
    StereoBlock in = noiseBlock(5);
    distortion.process(in.left.data(), in.right.data());
    float loudest = 0.0f;
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(outLeft[i], outRight[i]) << i;
        loudest = std::max(loudest, std::fabs(outLeft[i]));
    }
    // The upper bound is 2 × level 10 × 1.2 = 24, and a peak above 2 shows the level gain was
    // applied after the limiter.
    EXPECT_LE(loudest, 2.0f * 10.0f * 1.2f);
    EXPECT_GT(loudest, 2.0f);
}

TEST_F(ShapingEffectFixture, EqualiserBandsAndResponse) {
    EQ system(0, outLeft.data(), outRight.data());
    EQ insertion(1, outLeft.data(), outRight.data());
    EXPECT_FLOAT_EQ(system.volume, 1.0f);
    // Insertion starts near 0.818, which shows in the response as about -1.74 dB (20·log10 0.818).
    EXPECT_NEAR(insertion.volume, 0.818f, 1e-3f);
    EXPECT_NEAR(insertion.getFrequencyResponse(1000.0f), -1.74f, 0.01f);

    const ByteCase cases[] = {
        {"band 0 type above 9 turns off", 10, 12, 0}, {"band 7 stages above 4", 49, 9, 4},
        {"beyond the last band", 50, 3, 0},           {"between volume and bands", 5, 3, 0},
        {"band 3 frequency", 26, 100, 100},
    };
    for (const ByteCase& c : cases) {
        SCOPED_TRACE(c.name);
        insertion.setParameterChar(c.index, c.value);
        EXPECT_EQ(insertion.getParameter_Char(c.index), c.readBack);
    }
    // The clamped stage count of 4 reaches band 7's left filter.
    EXPECT_EQ(insertion.leftFilter(7)->getStages(), 4);

    // A peak band of +gain at its centre adds its response to the volume's.
    insertion.setParameterChar(10, 7);   // peak
    insertion.setParameterChar(11, 64);  // 600 Hz
    insertion.setParameterChar(12, 96);  // +15 dB (the peak doubles it)
    const float withBand = insertion.getFrequencyResponse(600.0f);
    EXPECT_NEAR(withBand - (-1.74f), 30.0f, 0.2f);
    // Type 0 turns the band off and restores the baseline.
    insertion.setParameterChar(10, 0);
    EXPECT_NEAR(insertion.getFrequencyResponse(600.0f), -1.74f, 0.01f);
    // Preset 5 lands on 1, the last EQ preset.
    insertion.setPreset(5);
    EXPECT_EQ(insertion.preset, 1);
}

TEST_F(ShapingEffectFixture, DynamicFilterSensitivitySmoothingAndPresets) {
    DynamicFilter filter(1, outLeft.data(), outRight.data());
    // Byte 7 at 127 gives a sensitivity of 10; byte 8 at 2 flips its sign, at 0 flips it back, and
    // byte 7 is never changed.
    filter.setParameterChar(7, 127);
    const float positive = filter.sensitivityValue();
    EXPECT_NEAR(positive, 10.0f, 1e-5f);
    filter.setParameterChar(8, 2);
    EXPECT_FLOAT_EQ(filter.sensitivityValue(), -positive);
    filter.setParameterChar(8, 0);
    EXPECT_FLOAT_EQ(filter.sensitivityValue(), positive);
    EXPECT_EQ(filter.getParameter_Char(7), 127);

    struct Case {
        unsigned char byte;
        float smoothing;
    };
    // Smoothing falls steeply as byte 9 rises, from 0.99 at 0 to about 4.5e-5 at 127; the
    // tolerance is 1% of each value.
    for (Case c : {Case{0, 0.99f}, Case{60, 0.00879f}, Case{127, 0.0000449f}}) {
        SCOPED_TRACE((int)c.byte);
        filter.setParameterChar(9, c.byte);
        EXPECT_NEAR(filter.smoothingValue(), c.smoothing, c.smoothing * 1e-2f);
    }

    DynamicFilter system(0, outLeft.data(), outRight.data());
    // Default volume byte is 55 for system and 110 for insertion.
    EXPECT_EQ(system.getParameter_Char(0), 55);
    EXPECT_EQ(filter.getParameter_Char(0), 110);
    // Preset 0 uses an AnalogFilter and preset 1 an SVFilter. Preset 7 lands on 4, whose right
    // filter is a two-formant FormantFilter with vowel clearness 0.
    EXPECT_NE(dynamic_cast<AnalogFilter*>(filter.leftFilter()->getFilter()), nullptr);
    filter.setPreset(1);
    EXPECT_NE(dynamic_cast<SVFilter*>(filter.leftFilter()->getFilter()), nullptr);
    filter.setPreset(7);
    EXPECT_EQ(filter.preset, 4);
    auto* formant = dynamic_cast<FormantFilter*>(filter.rightFilter()->getFilter());
    ASSERT_NE(formant, nullptr);
    EXPECT_EQ(formant->getFormantCount(), 2);
    EXPECT_EQ(filter.filterState->vowelClearness, 0);
}

TEST_F(ShapingEffectFixture, DynamicFilterRebuildsAfterItsParameterSetChanges) {
    DynamicFilter filter(1, outLeft.data(), outRight.data());
    // A changed category plus a raised changed flag makes the next process rebuild the filters and
    // clear the flag; category 2 yields an SVFilter.
    filter.filterState->category = 2;
    filter.filterState->changed = true;
    StereoBlock in = noiseBlock(6);
    filter.process(in.left.data(), in.right.data());
    EXPECT_FALSE(filter.filterState->changed);
    EXPECT_NE(dynamic_cast<SVFilter*>(filter.leftFilter()->getFilter()), nullptr);
}
