/*
 * Checks the band-split pieces: SVFilter4Pole1's cutoff mapping and coefficients, the three-band
 * BandSplitFilter3, and Interpolator2's stepwise glide. For the crossover it covers split points
 * that clamp against each other, reconstruction when the bands are mixed, tone separation, the
 * 4096-sample limit, reset, and bit-exact agreement with the same filters run one by one. Filter
 * state carries over between split calls, so tests that feed fresh signals in a loop reset the
 * crossover first. noise gives seeded, repeatable samples, and energy sums squares.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "audio/Interpolator2.h"
#include "extension/kernel/dsp/BandSplitFilter3.h"
#include "extension/kernel/dsp/SVFilter4Pole1.h"

namespace {

// Samples lie in [-1, 1); the same seed always gives the same vector.
std::vector<float> noise(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<float> v(n);
    for (float& x : v) x = d(rng);
    return v;
}

// Accumulated in double so sums over thousands of samples keep their precision.
double energy(const float* x, int n) {
    double e = 0;
    for (int i = 0; i < n; ++i) e += double(x[i]) * x[i];
    return e;
}

// Besides the mapping, the frequency coefficient must equal the mapped cutoff, the gain stays at
// 1.65, and damping follows 0.8 / (2 − cutoff): 0.8 at cutoff 1, and about 0.4031 at 0.015625.
TEST(SVFilter4Pole1, CoefficientsFollowTheMappedCutoff) {
    struct Case {
        const char* name;
        float fCutoff;
        float cutoff;
        float tolerance;
    } cases[] = {
        {"0.5", 0.5f, 0.015625f, 0},
        {"sqrt 0.33", std::sqrt(0.33f), 0.0300f, 1e-4f},
        {"sqrt 0.66", std::sqrt(0.66f), 0.2211f, 1e-4f},
        {"1", 1.0f, 1.0f, 0},
        {"0 is floored", 0.0f, 0.0012f, 0},
        {"negative is floored", -0.5f, 0.0012f, 0},
        {"above 1", 3.0f, 1.0f, 0},
    };
    SVFilter4Pole1 filter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        filter.setCutoff(c.fCutoff);
        EXPECT_NEAR(filter.cutoffValue(), c.cutoff, c.tolerance);
        EXPECT_EQ(filter.frequencyCoefficient(), filter.cutoffValue());
        EXPECT_FLOAT_EQ(filter.outputGain(), 1.65f);
        EXPECT_FLOAT_EQ(filter.dampingCoefficient(), 0.8f / (2.0f - filter.cutoffValue()));
    }
}

// Exact equality: the rest buffer is the input minus the high-pass output, sample by sample, with
// no rounding slack.
TEST(SVFilter4Pole1, ThreePointerFormsLeaveInputMinusOutputAsRest) {
    SVFilter4Pole1 filter;
    const auto x = noise(256, 1);
    std::vector<float> out(256), rest(256);
    filter.processBufferHP(const_cast<float*>(x.data()), out.data(), rest.data(), 256);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(rest[i], x[i] - out[i]) << i;
}

struct Crossover : testing::Test {
    std::unique_ptr<BandSplitFilter3> bands = std::make_unique<BandSplitFilter3>();
};

// The low splitters follow cutoff1 and the high splitters follow cutoff2.
TEST_F(Crossover, ConstructionSetsTheDefaultPoints) {
    EXPECT_EQ(bands->cutoff1(), 0.333f);
    EXPECT_EQ(bands->cutoff2(), 0.666f);
    EXPECT_EQ(bands->lowSplitter(1).requestedCutoff(), 0.333f);
    EXPECT_EQ(bands->highSplitter(0).requestedCutoff(), 0.666f);
    EXPECT_EQ(bands->gainLP(), 1.0f);
}

// The cases run in order on one object, each starting from the state the previous case left. A
// cutoff1 of 0.9 stops at cutoff2 (0.666), the next case restores it, and negative, above-one or
// NaN values change nothing.
TEST_F(Crossover, CutoffPointsNeverCrossAndIgnoreValuesOutsideTheRange) {
    struct Case {
        const char* name;
        int point;
        float value;
        float cutoff1, cutoff2;
    } cases[] = {
        {"low above high stops at high", 1, 0.9f, 0.666f, 0.666f},
        {"back to default", 1, 0.333f, 0.333f, 0.666f},
        {"high below low stops at low", 2, 0.1f, 0.333f, 0.333f},
        {"high back", 2, 0.666f, 0.333f, 0.666f},
        {"negative ignored", 1, -0.1f, 0.333f, 0.666f},
        {"above one ignored", 1, 1.5f, 0.333f, 0.666f},
        {"NaN ignored", 2, NAN, 0.333f, 0.666f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.point == 1) bands->setCutoff1(c.value);
        else bands->setCutoff2(c.value);
        EXPECT_EQ(bands->cutoff1(), c.cutoff1);
        EXPECT_EQ(bands->cutoff2(), c.cutoff2);
        // Each case checks the other splitter of each pair from the construction test, so both
        // channels must follow.
        EXPECT_EQ(bands->lowSplitter(0).requestedCutoff(), c.cutoff1);
        EXPECT_EQ(bands->highSplitter(1).requestedCutoff(), c.cutoff2);
    }
}

// Mixing the bands back must return the input within 1e-6 at every sample, across four calls that
// form one stream.
TEST_F(Crossover, SplitThenMixGivesTheInputBack) {
    bands->setCutoff1(std::sqrt(0.2f));
    bands->setCutoff2(std::sqrt(0.7f));
    // Several calls: the filter state carries over, so this is one continuous stream.
    for (int call = 0; call < 4; ++call) {
        // A different seed for each call and channel, so left and right carry unrelated noise.
        auto left = noise(1000, 10 + call), right = noise(1000, 20 + call);
        std::vector<float> outL(1000), outR(1000);
        bands->split(left.data(), right.data(), 1000);
        bands->mix(outL.data(), outR.data(), 1000);
        for (int i = 0; i < 1000; ++i) {
            ASSERT_NEAR(outL[i], left[i], 1e-6f) << call << ":" << i;
            ASSERT_NEAR(outR[i], right[i], 1e-6f) << call << ":" << i;
        }
    }
}

// At 48 kHz, a 50 Hz tone must put more than four times as much energy in the low band as in
// either other band, and 12 kHz must do the same for the high band.
TEST_F(Crossover, BandsTakeLowAndHighTones) {
    bands->setCutoff1(std::sqrt(0.33f));
    bands->setCutoff2(std::sqrt(0.66f));
    struct Case {
        const char* name;
        double hz;
        int dominant;  // 0 low, 1 middle, 2 high
    } cases[] = {{"50 Hz", 50, 0}, {"12 kHz", 12000, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // reset also returns the split points to their defaults, as the reset test shows, so the
        // cutoffs are set again after it.
        bands->reset();
        bands->setCutoff1(std::sqrt(0.33f));
        bands->setCutoff2(std::sqrt(0.66f));
        std::vector<float> tone(4096);
        for (int i = 0; i < 4096; ++i) tone[i] = float(std::sin(2 * M_PI * c.hz * i / 48000));
        bands->split(tone.data(), tone.data(), 4096);
        // Only the second half of the 4096 samples is measured, which leaves the filters' start-up
        // out of the figures; only channel 0 is read, since both channels carry the tone.
        const double e[3] = {energy(bands->bandLP(0) + 2048, 2048), energy(bands->bandBP(0) + 2048, 2048),
                             energy(bands->bandHP(0) + 2048, 2048)};
        for (int b = 0; b < 3; ++b) {
            if (b != c.dominant) {
                EXPECT_GT(e[c.dominant], 4 * e[b]) << "band " << b;
            }
        }
    }
}

// A 5000-sample split must leave the filters in the same state as a 4096-sample split, and mix
// writes only the first 4096 samples, so out[4096] keeps its 7.0.
TEST_F(Crossover, SplitAndMixStopAt4096Samples) {
    auto reference = std::make_unique<BandSplitFilter3>();
    auto long_ = noise(5000, 3);
    bands->split(long_.data(), long_.data(), 5000);
    reference->split(long_.data(), long_.data(), 4096);
    EXPECT_EQ(bands->highSplitter(0).bandState(1), reference->highSplitter(0).bandState(1));
    EXPECT_EQ(bands->lowSplitter(1).lowState(1), reference->lowSplitter(1).lowState(1));

    std::vector<float> out(5000, 7.0f);
    bands->mix(out.data(), out.data(), 5000);
    EXPECT_EQ(out[4096], 7.0f);
    // Left and right share the out buffer, and both channels carried the same noise, so either
    // write leaves the input at 4095.
    EXPECT_NEAR(out[4095], long_[4095], 1e-6f);
}

// After reset, the splitters ask for 0.5, which maps to 0.015625 as in the first test, while the
// crossover itself reports 0.333 and 0.666.
TEST_F(Crossover, ResetClearsBandsAndReturnsFiltersToTheirDefaultCutoff) {
    auto x = noise(512, 4);
    bands->split(x.data(), x.data(), 512);
    bands->reset();
    EXPECT_EQ(bands->bandBP(0)[100], 0.0f);
    EXPECT_EQ(bands->lowSplitter(0).bandState(1), 0.0f);
    EXPECT_EQ(bands->lowSplitter(0).requestedCutoff(), 0.5f);
    EXPECT_EQ(bands->highSplitter(1).cutoffValue(), 0.015625f);
    EXPECT_EQ(bands->cutoff1(), 0.333f);
    EXPECT_EQ(bands->cutoff2(), 0.666f);
}

// The bands equal each filter run on its own through all its stages, bit for bit: from
// the usual identical stage states, and from stages that differ (a fourth stage on, a
// stage state apart).
TEST_F(Crossover, BandsEqualTheFilterByFilterComputation) {
    // Three or four poles, and either a zero or a 0.25 state on stage 2.
    struct Case {
        const char* name;
        float poles;
        float secondStageState;
    } cases[] = {{"identical stages", 3, 0}, {"four identical stages", 4, 0}, {"stages apart", 3, 0.25f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bands->reset();
        bands->setCutoff1(0.4f);
        bands->setCutoff2(0.8f);
        // Reference filters: 0 and 1 are the left and right high splitters at 0.8, and 2 and 3 are
        // the low splitters at 0.4.
        SVFilter4Pole1 filters[4];
        filters[0].setCutoff(0.8f);
        filters[1].setCutoff(0.8f);
        filters[2].setCutoff(0.4f);
        filters[3].setCutoff(0.4f);
        for (auto* f : {&bands->highSplitter(0), &bands->highSplitter(1), &bands->lowSplitter(0),
                        &bands->lowSplitter(1), &filters[0], &filters[1], &filters[2], &filters[3]}) {
            // The splitters and the references get the same poles and stage state, so both start
            // identical.
            f->setPoles(c.poles);
            f->setStageState(2, c.secondStageState, f->lowState(2));
        }
        for (int call = 0; call < 3; ++call) {
            auto left = noise(700, 30 + call), right = noise(700, 40 + call);
            std::vector<float> high[2], low[2], middle[2];
            for (int ch = 0; ch < 2; ++ch) {
                high[ch].resize(700);
                low[ch].resize(700);
                middle[ch].resize(700);
                // High-pass of the input gives the high band and its rest goes to middle; low-pass
                // of middle then gives the low band, with its rest written back into middle in
                // place.
                filters[ch].processBufferHP(ch == 0 ? left.data() : right.data(), high[ch].data(), middle[ch].data(),
                                            700);
                filters[2 + ch].processBufferLP(middle[ch].data(), low[ch].data(), middle[ch].data(), 700);
            }
            bands->split(left.data(), right.data(), 700);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 700; ++i) {
                    ASSERT_EQ(bands->bandHP(ch)[i], high[ch][i]) << call << ":" << ch << ":" << i;
                    ASSERT_EQ(bands->bandLP(ch)[i], low[ch][i]) << call << ":" << ch << ":" << i;
                    ASSERT_EQ(bands->bandBP(ch)[i], middle[ch][i]) << call << ":" << ch << ":" << i;
                }
        }
        // After three calls the inner states agree as well, including stage 4's band state when
        // only three poles run.
        EXPECT_EQ(bands->highSplitter(1).bandState(3), filters[1].bandState(3));
        EXPECT_EQ(bands->lowSplitter(0).lowState(2), filters[2].lowState(2));
        EXPECT_EQ(bands->lowSplitter(1).bandState(4), filters[3].bandState(4));
    }
}

// Each read moves by (destination − start) / steps and then holds at the destination: 0.5 to 1 in
// 4 steps goes up by 0.125 per read.
TEST(Interpolator2, GlidesInTheGivenNumberOfSteps) {
    struct Case {
        const char* name;
        float start, destination;
        long steps;
        std::vector<float> values;
    } cases[] = {
        {"rising", 0.5f, 1.0f, 4, {0.625f, 0.75f, 0.875f, 1.0f, 1.0f}},
        {"falling", 1.0f, 0.0f, 2, {0.5f, 0.0f, 0.0f}},
        {"steps below 1 act as 1", 0.0f, 1.0f, 0, {1.0f, 1.0f}},
        {"tiny change jumps", 0.5f, 0.50005f, 100, {0.50005f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Interpolator2 glide;
        glide.setInitialValue(c.start);
        glide.setDestinationValue(c.destination, c.steps);
        for (float v : c.values) EXPECT_FLOAT_EQ(glide.getValue(), v);
    }
    // With delay 2, the first two reads give 0.5 and the destination comes on the third.
    Interpolator2 delayed;
    delayed.setDestinationValue(1.0f, 1);
    delayed.delay = 2;
    EXPECT_EQ(delayed.getValue(), 0.5f);
    EXPECT_EQ(delayed.getValue(), 0.5f);
    EXPECT_EQ(delayed.getValue(), 1.0f);
}

}  // namespace
