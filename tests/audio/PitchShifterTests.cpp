/*
 * Checks PitchShifter from four sides: a ratio of one passes audio through untouched, setShift
 * glides the applied ratio over twelve frames, shiftPitch maps each output bin to a source bin and
 * silences bins above a frequency limit, and whole sines come out moved by the ratio. The bin
 * tests fill the internal magnitudes and frequencies arrays directly. They then set the ratio with
 * no glide and call shiftPitch themselves, bypassing process. Hops are the frame size divided by
 * the second constructor argument, so 1024 and 4 give 256-sample hops.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ProcessorTestSupport.h"
#include "audio/PitchShifter.h"

namespace {

using SPECTRO::PitchShifter;
using namespace spectral_test;

// Matches the rate given to every constructor, so generated and measured frequencies agree with
// the processor's.
constexpr double kRate = 48000;

TEST(PitchShifter, RatioOneLeavesTheBufferUntouched) {
    PitchShifter p(4096, 4, 48000);
    std::vector<float> x = sines({440}, kRate, 8192), y = x;
    p.process(y.data(), 8192);
    EXPECT_EQ(y, x);
    EXPECT_EQ(p.iterator, p.inFifoLatency);  // nothing entered the FIFO
    // A null buffer on the ratio-one path passes only if process never reads through it.
    p.process(nullptr, 16);
}

TEST(PitchShifter, RatioGlidesOverTwelveFrames) {
    PitchShifter p(1024, 4, 48000);
    p.setShift(2.0f);
    // getShift reports the target at once, while the applied ratio still glides.
    EXPECT_EQ(p.getShift(), 2.0f);
    std::vector<float> x = sines({440}, kRate, 256);
    for (int frame = 1; frame <= 13; ++frame) {
        p.process(x.data(), 256);  // one hop, one frame
        SCOPED_TRACE(frame);
        // Worked values: frame 6 expects 1 + 6/12 = 1.5, and frames 12 and 13 both expect 2, so
        // the glide stops at its target.
        EXPECT_NEAR(p.shiftInterpolator.currentValue, frame < 12 ? 1 + frame / 12.0 : 2.0, 1e-5);
    }
}

TEST(PitchShifter, OutputBinsReadSourceBinsAtTheRatio) {
    struct Case {
        float ratio;
        // Output bin b reads source bin b / ratio rounded to nearest: 11 / 2 = 5.5 reads 6, and 3
        // / 1.5 reads 2. Bins above 512 are skipped by the loop.
        int bin, source;  // source −1: silent
    } cases[] = {{2, 10, 5}, {2, 11, 6}, {2, 1024, 512}, {0.5f, 200, 400}, {0.5f, 600, -1}, {1.5f, 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ratio << " bin " << c.bin);
        PitchShifter p(1024, 4, 48000);
        for (int k = 0; k <= 512; ++k) {
            // A magnitude equal to the bin index makes synMagn show which source bin each output
            // bin read.
            p.magnitudes[k] = float(k);
            p.frequencies[k] = float(k) * p.freqPerBin;
        }
        // Sets the ratio without a glide, so this single shiftPitch call already uses it.
        p.shiftInterpolator.setInitialValue(c.ratio);
        p.frequencyLimit = 1e9f;
        p.shiftPitch();
        if (c.bin > 512) {
            continue;
        } else if (c.source < 0) {
            EXPECT_EQ(p.synMagn[c.bin], 0.0f);
            EXPECT_EQ(p.synFreq[c.bin], 0.0f);
        } else {
            EXPECT_EQ(p.synMagn[c.bin], float(c.source));
            EXPECT_FLOAT_EQ(p.synFreq[c.bin], float(c.source) * p.freqPerBin * c.ratio);
        }
    }
}

TEST(PitchShifter, FrequenciesAboveTheLimitAreSilent) {
    PitchShifter p(1024, 4, 48000);
    for (int k = 0; k <= 512; ++k) {
        p.magnitudes[k] = 1;
        p.frequencies[k] = float(k) * p.freqPerBin;
    }
    p.shiftInterpolator.setInitialValue(2);
    p.shiftPitch();  // limit: half the sample rate
    EXPECT_EQ(p.synMagn[400], 1.0f);
    EXPECT_EQ(p.synMagn[512], 1.0f);  // 24000 Hz is not above
    // freqPerBin is 48000 / 1024 = 46.875 Hz, so the limit is tested against the source frequency
    // times the ratio.
    p.frequencyLimit = 1000;
    p.shiftPitch();
    EXPECT_EQ(p.synMagn[20], 1.0f);  // source 10: 937.5 Hz
    EXPECT_EQ(p.synMagn[21], 0.0f);  // source 11 (10.5 rounds up): 1031.25 Hz
}

TEST(PitchShifter, MovesASineByTheRatio) {
    struct Case {
        float ratio;
        double input;
    } cases[] = {{1.5f, 440}, {0.75f, 1000}, {1.0594631f, 261.63}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        PitchShifter p(4096, 4, 48000);
        p.setShift(c.ratio);
        std::vector<float> x = sines({c.input}, kRate, 48000);
        // One second of input, processed in place, so x becomes the output.
        p.process(x.data(), 48000);
        const double target = c.input * c.ratio;
        // After the glide (12 hops of 1024 samples) and the frame delay.
        const double found = peakFrequency(x, 24000, 16384, kRate, target * 0.8, target * 1.25);
        // Within 2 cents of the target, at least 0.2 of level against the 0.25 input amplitude,
        // and the original pitch below 1e-3.
        EXPECT_NEAR(cents(found, target), 0, 2);
        EXPECT_GT(toneLevel(x, 24000, 16384, target, kRate), 0.2);
        EXPECT_LT(toneLevel(x, 24000, 16384, c.input, kRate), 1e-3);
    }
}

}  // namespace
