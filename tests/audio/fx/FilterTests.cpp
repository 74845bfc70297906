/*
 * Tests the filter layer: biquad coefficients, clamps and passbands, the one-block crossfade that
 * large frequency jumps trigger, the state-variable filter, the byte-to-value conversions of
 * FilterState, the bounds of the formant filter, and the Filter front that builds a filter from a
 * parameter set's category. Every test runs inside FilterFixture, so the engine globals sit at
 * 48000 Hz and kFrames-sample blocks for its whole length. The local helpers make a probe sine at
 * that rate and measure a filtered block by its RMS level or its peak.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "EffectTestSupport.h"
#include "audio/fx/dsp/AnalogFilter.h"
#include "audio/fx/dsp/Filter.h"
#include "audio/fx/dsp/FilterState.h"
#include "audio/fx/dsp/FormantFilter.h"
#include "audio/fx/dsp/SVFilter.h"

using namespace fxtest;

namespace {

// Holds only EngineGlobals, so each test sees a sample rate of 48000 and a block size of kFrames,
// and the previous globals and denormal buffer pointer come back when the test ends.
struct FilterFixture : ::testing::Test {
    EngineGlobals globals;
};

// The phase uses a fixed 48000, matching the fixture's sample rate; each call starts again at
// phase 0, so two calls give identical blocks.
std::vector<float> sine(float frequency, float amplitude = 1.0f) {
    std::vector<float> block(kFrames);
    for (int i = 0; i < kFrames; ++i) block[i] = amplitude * (float)std::sin(2.0 * M_PI * frequency * i / 48000.0);
    return block;
}

// Level of the second half relative to a unit sine (1.0 for a unit sine itself).
float sineLevel(const std::vector<float>& block) {
    // Measures only the second half so the filter's start-up transient is left out.
    double sum = 0.0;
    for (int i = kFrames / 2; i < kFrames; ++i) sum += (double)block[i] * block[i];
    // The mean square is doubled before the root: a unit sine has mean square 0.5, so 0.5·2 = 1
    // and the root gives 1.
    return (float)std::sqrt(sum / (kFrames / 2) * 2.0);
}

// Defaults to the second half like sineLevel; passing 0 scans the whole block.
float peak(const std::vector<float>& block, int from = kFrames / 2) {
    float m = 0.0f;
    for (int i = from; i < kFrames; ++i) m = std::max(m, std::fabs(block[i]));
    return m;
}

}  // namespace

// With Q 1, w = 2π·1000/48000 ≈ 0.1309 and alpha = sin(w)/2; every coefficient is divided by t = 1
// + alpha, the back coefficients carry the sign already folded in, and back[0] stays 0.
TEST_F(FilterFixture, BiquadLowPassCoefficientsFollowTheCookbookForm) {
    AnalogFilter filter(2, 1000.0f, 1.0f, 0);
    const double w = 6.2831853072 * 1000.0 / 48000.0;
    const double alpha = std::sin(w) / 2.0;
    const double t = 1.0 + alpha;
    const double k = std::cos(w);
    EXPECT_NEAR(filter.getForwardCoefs()[0], (1.0 - k) / 2.0 / t, 1e-6);
    EXPECT_NEAR(filter.getForwardCoefs()[1], (1.0 - k) / t, 1e-6);
    EXPECT_NEAR(filter.getForwardCoefs()[2], (1.0 - k) / 2.0 / t, 1e-6);
    EXPECT_NEAR(filter.getBackCoefs()[1], 2.0 * k / t, 1e-6);
    EXPECT_NEAR(filter.getBackCoefs()[2], -(1.0 - alpha) / t, 1e-6);
    EXPECT_EQ(filter.getBackCoefs()[0], 0.0f);
    EXPECT_TRUE(filter.isInitialized());
    EXPECT_FLOAT_EQ(filter.outputGain, 1.0f);
}

TEST_F(FilterFixture, BiquadClampsTypeStagesAndQ) {
    // The constructor clamps a negative Q up to 0 and stages 9 down to 5, while setStages below
    // clamps 9 to 4 and setType maps 12 to type 0.
    AnalogFilter filter(2, 1000.0f, -2.0f, 9);
    EXPECT_EQ(filter.getStages(), 5);
    EXPECT_EQ(filter.getQ(), 0.0f);
    filter.setStages(9);
    EXPECT_EQ(filter.getStages(), 4);
    filter.setType(12);
    EXPECT_EQ(filter.getType(), 0);

    AnalogFilter onePole(0, 1000.0f, 1.0f, 0);
    // Type 0 is the one-pole filter, with unity gain at 0 Hz.
    EXPECT_NEAR(onePole.H(0.0f), 1.0f, 1e-6f);
}

TEST_F(FilterFixture, BiquadResponsesPassAndStopWhereExpected) {
    struct Case {
        const char* name;
        unsigned char type;
        float cutoff;
        float probe;
        float minGain;
        float maxGain;
    };
    const Case cases[] = {
        {"low-pass passes low", 2, 2000.0f, 100.0f, 0.9f, 1.1f},
        {"low-pass stops high", 2, 200.0f, 8000.0f, 0.0f, 0.01f},
        {"high-pass stops low", 3, 4000.0f, 100.0f, 0.0f, 0.01f},
        {"high-pass passes high", 3, 200.0f, 8000.0f, 0.9f, 1.1f},
        {"band-pass centre", 4, 1000.0f, 1000.0f, 0.5f, 2.0f},
        {"notch centre", 5, 1000.0f, 1000.0f, 0.0f, 0.05f},
        {"one-pole low-pass stops high", 0, 100.0f, 10000.0f, 0.0f, 0.05f},
        {"high-pass above the guard is silent", 3, 23600.0f, 1000.0f, 0.0f, 0.0f},
        {"low-pass above the guard passes", 2, 23600.0f, 1000.0f, 0.99f, 1.01f},
    };
    // Each case filters two blocks of the same sine and measures only the second, so the state
    // left by the first block has settled the response.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // At 23600 Hz the cutoff is past the guard, and the cases show the high-pass giving total
        // silence while the low-pass passes the sine at unity.
        AnalogFilter filter(c.type, c.cutoff, 1.0f, 0);
        std::vector<float> block = sine(c.probe);
        filter.process(block.data());
        block = sine(c.probe);
        filter.process(block.data());
        const float gain = sineLevel(block);
        EXPECT_GE(gain, c.minGain);
        EXPECT_LE(gain, c.maxGain);
        EXPECT_TRUE(allFinite(block.data(), kFrames));
    }
}

TEST_F(FilterFixture, ShelfAndPeakTakeGainInDecibels) {
    AnalogFilter shelf(7, 1000.0f, 1.0f, 0);
    // The shelf and peak take the linear gain itself as their A, so the boost in dB doubles.
    shelf.setGain(12.0f);
    // The low shelf lifts 20 Hz by 24 dB for a gain of 12 and leaves 15 kHz at 0 dB.
    EXPECT_NEAR(20.0 * std::log10(shelf.H(20.0f)), 24.0, 0.2);
    EXPECT_NEAR(20.0 * std::log10(shelf.H(15000.0f)), 0.0, 0.2);
    AnalogFilter peakFilter(6, 1000.0f, 1.0f, 0);
    peakFilter.setGain(-6.0f);
    // A gain of −6 at the peak's own centre frequency reads −12 dB.
    EXPECT_NEAR(20.0 * std::log10(peakFilter.H(1000.0f)), -12.0, 0.1);
}

TEST_F(FilterFixture, LargeFrequencyJumpsCrossfadeOneBlock) {
    struct Case {
        const char* name;
        float from;
        float to;
        bool crossfades;
    };
    // A jump crossfades only when the ratio exceeds 3 in either direction, and crossing the guard
    // crossfades even at a ratio near 1.03; 0.1 to 0 does not, as 0 is taken as the frequency
    // floor.
    const Case cases[] = {
        {"ratio exactly 3", 1000.0f, 3000.0f, false},  {"ratio above 3", 1000.0f, 3001.0f, true},
        {"downwards above 3", 3001.0f, 1000.0f, true}, {"across the guard", 23000.0f, 23600.0f, true},
        {"zero acts as the floor", 0.1f, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnalogFilter biquad(2, c.from, 1.0f, 0);
        SVFilter sv(0, c.from, 1.0f, 0);
        // The first change after a biquad's construction never crossfades.
        biquad.setFrequency(c.from);
        biquad.setFrequency(c.to);
        sv.setFrequency(c.to);
        EXPECT_EQ(biquad.crossfadePending(), c.crossfades);
        EXPECT_EQ(sv.crossfadePending(), c.crossfades);
    }

    AnalogFilter first(2, 1000.0f, 1.0f, 0);
    // Although 1000 to 4000 is a ratio of 4, this is the first change after construction, so
    // nothing is pending.
    first.setFrequency(4000.0f);
    EXPECT_FALSE(first.crossfadePending());
    // Built above the guard, a biquad fades in from silence over its first block.
    AnalogFilter aboveGuard(2, 23600.0f, 1.0f, 0);
    EXPECT_TRUE(aboveGuard.crossfadePending());
    std::vector<float> ones(kFrames, 1.0f);
    aboveGuard.process(ones.data());
    // The fade starts at zero weight on the new filter, so a constant 1 input gives 0 first and
    // nearly 1 by the last sample.
    EXPECT_EQ(ones[0], 0.0f);
    EXPECT_NEAR(ones[kFrames - 1], 1.0f, 1e-3f);

    // The crossfaded block starts with the old filter's output.
    AnalogFilter jumping(2, 200.0f, 1.0f, 0);
    AnalogFilter old(2, 200.0f, 1.0f, 0);
    // These calls use up the first-change exemption, so the later jump from 200 to 5000 (a ratio
    // of 25) really crossfades.
    jumping.setFrequency(200.0f);
    old.setFrequency(200.0f);
    std::vector<float> a = sine(300.0f);
    std::vector<float> b = a;
    jumping.process(a.data());
    old.process(b.data());
    jumping.setFrequency(5000.0f);
    a = sine(300.0f);
    b = a;
    jumping.process(a.data());
    old.process(b.data());
    // At sample 0 the old filter's weight is 1, so the crossfaded output matches a filter that
    // never jumped.
    EXPECT_FLOAT_EQ(a[0], b[0]);
    // One processed block finishes the crossfade and clears the pending flag.
    EXPECT_FALSE(jumping.crossfadePending());
}

TEST_F(FilterFixture, StateVariableCoefficientsAndClamps) {
    struct Case {
        float q;
        unsigned char stages;
        float expectedQ;
    };
    // A Q of 0 becomes 1; a Q of 1 becomes 0.5 with stages 0 and sqrt(0.5) with stages 1, and
    // qSqrt is always checked as the square root of that q.
    const Case cases[] = {{0.0f, 0, 1.0f}, {1.0f, 0, 0.5f}, {1.0f, 1, (float)std::sqrt(0.5)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.q);
        SVFilter filter(0, 1000.0f, c.q, c.stages);
        EXPECT_NEAR(filter.getParams().q, c.expectedQ, 1e-6f);
        EXPECT_NEAR(filter.getParams().qSqrt, std::sqrt(c.expectedQ), 1e-6f);
    }
    SVFilter filter(0, 1000.0f, 1.0f, 7);
    // As with the biquad, the constructor clamps stages to 5 but setStages clamps to 4.
    EXPECT_EQ(filter.getStages(), 5);
    filter.setStages(7);
    EXPECT_EQ(filter.getStages(), 4);
    SVFilter high(0, 20000.0f, 1.0f, 0);
    // At 20 kHz the frequency coefficient is capped at 0.99999.
    EXPECT_NEAR(high.getParams().f, 0.99999f, 1e-7f);
}

TEST_F(FilterFixture, StateVariableGainChangesNothingAndUnknownTypesGiveLowPass) {
    SVFilter plain(0, 500.0f, 1.0f, 0);
    SVFilter withGain(0, 500.0f, 1.0f, 0);
    SVFilter unknown(9, 500.0f, 1.0f, 0);
    withGain.setGain(12.0f);
    const std::vector<float> input = noiseBlock(1).left;
    std::vector<float> a = input, b = input, c = input;
    plain.process(a.data());
    withGain.process(b.data());
    unknown.process(c.data());
    // Exact equality: setGain leaves the state-variable output bit-identical, and type 9 gives the
    // same output as type 0.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
}

TEST_F(FilterFixture, ParameterSetDefaultsAndConversions) {
    // The constructor's first argument sets the type, and the third shows up as the gain of 64;
    // the remaining fields take the defaults checked below.
    FilterState pars(2, 64, 64);
    EXPECT_EQ(pars.category, 0);
    EXPECT_EQ(pars.type, 2);
    EXPECT_EQ(pars.stages, 0);
    EXPECT_EQ(pars.gain, 64);
    EXPECT_EQ(pars.formantCount, 3);
    EXPECT_EQ(pars.sequenceSize, 3);
    const unsigned char sequence[8] = {0, 1, 2, 3, 4, 5, 0, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pars.sequence[i], sequence[i]);
    for (int n = 0; n < FilterState::kVowelCount; ++n)
        for (int i = 0; i < FilterState::kMaxFormants; ++i) {
            EXPECT_EQ(pars.vowels[n][i].amp, 127);
            EXPECT_EQ(pars.vowels[n][i].q, 64);
            EXPECT_LE(pars.vowels[n][i].freq, 126);
        }

    // At the default bytes the frequency and gain conversions read 0, and the centre frequency is
    // about 1018 Hz.
    EXPECT_FLOAT_EQ(pars.getfreq(), 0.0f);
    EXPECT_NEAR(pars.getq(), 4.879f, 1e-3f);
    EXPECT_FLOAT_EQ(pars.getgain(), 0.0f);
    EXPECT_NEAR(pars.getcenterfreq(), 1018.0f, 1.0f);
    // getfreqx clamps positions above 1 but not below 0, and getfreqpos inverts it (0.5
    // round-trips within 1e-4).
    EXPECT_FLOAT_EQ(pars.getfreqx(2.0f), pars.getfreqx(1.0f));
    EXPECT_LT(pars.getfreqx(-1.0f), pars.getfreqx(0.0f));
    EXPECT_NEAR(pars.getfreqpos(pars.getfreqx(0.5f)), 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(pars.getfreqtracking(880.0f), 0.0f);

    struct Case {
        const char* name;
        float value;
        float expected;
        float tolerance;
    };
    // These assignments must come before the cases array, because each case's value is computed
    // when the array is built.
    pars.frequency = 0;
    pars.q = 127;
    pars.gain = 127;
    const Case cases[] = {
        {"lowest frequency", pars.getfreq(), -5.0f, 0.0f},
        {"highest q", pars.getq(), 999.1f, 0.01f},
        {"highest gain", pars.getgain(), 29.53125f, 0.0f},
        {"formant amp 0", pars.getformantamp(0), 0.0001f, 1e-8f},
        {"formant amp 127", pars.getformantamp(127), 1.0f, 0.0f},
        {"formant q 0", pars.getformantq(0), 0.2f, 1e-6f},
        {"formant q 64", pars.getformantq(64), 5.0f, 1e-5f},
        {"octaves 127", (pars.octavesFrequency = 127, pars.getoctavesfreq()), 10.25f, 1e-6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.value, c.expected, c.tolerance);
    }
}

TEST_F(FilterFixture, VowelResponseIsSilentWhenEveryFormantIsAboveNyquist) {
    FilterState pars(0, 64, 64);
    pars.centerFrequency = 127;
    pars.octavesFrequency = 127;
    // With the centre, the octaves and every formant of vowel 0 at 127, every formant lies above
    // Nyquist, and each response bin reads the floor of −90.
    for (int i = 0; i < FilterState::kMaxFormants; ++i) pars.vowels[0][i].freq = 127;
    std::vector<float> response(64, 1.0f);
    pars.formantfilterH(0, 64, response.data());
    for (float v : response) EXPECT_EQ(v, -90.0f);

    FilterState audible(0, 64, 64);
    // Vowel 1 with the default bytes has at least one audible formant, so some bin rises above
    // −90.
    audible.formantfilterH(1, 64, response.data());
    float loudest = -90.0f;
    for (float v : response) loudest = std::max(loudest, v);
    EXPECT_GT(loudest, -90.0f);
}

TEST_F(FilterFixture, FormantFilterBoundsCountsAndSilencesWithoutFormants) {
    struct Case {
        const char* name;
        unsigned char formants;
        unsigned char sequenceSize;
        int expectedFormants;
        int expectedSequence;
    };
    // The formant count is clamped to 12 and the sequence size to 8; a sequence size of 0 counts
    // as one vowel, and a count of 0 is kept as 0.
    const Case cases[] = {
        {"defaults", 3, 3, 3, 3},
        {"no formants", 0, 3, 0, 3},
        {"empty sequence acts as one vowel", 3, 0, 3, 1},
        {"too many formants", 40, 3, 12, 3},
        {"too long a sequence", 3, 30, 3, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilterState pars(0, 64, 64);
        pars.formantCount = c.formants;
        pars.sequenceSize = c.sequenceSize;
        pars.sequence[3] = 77;  // outside the six vowels
        FormantFilter filter(&pars);
        EXPECT_EQ(filter.getFormantCount(), c.expectedFormants);
        EXPECT_EQ(filter.getSequenceSize(), c.expectedSequence);
        // Positions past 1, NaN and infinity must still leave the output finite, even with
        // sequence entry 3 outside the vowels.
        for (float position : {0.0f, 0.3f, 0.999f, 5.5f, NAN, INFINITY}) filter.setFrequency_and_Q(position, 1.0f);
        std::vector<float> block = noiseBlock(2).left;
        filter.process(block.data());
        EXPECT_TRUE(allFinite(block.data(), kFrames));
        // With no formants the block is silent; otherwise the noise comes out non-zero somewhere.
        if (c.expectedFormants == 0) EXPECT_EQ(peak(block, 0), 0.0f);
        else EXPECT_GT(peak(block, 0), 0.0f);
    }
}

TEST_F(FilterFixture, FirstPositionJumpsToTheLastSequenceVowel) {
    FilterState pars(0, 64, 64);
    // A slowness of 127 means the move to 0.4 below barely shifts the formants, so they stay
    // within 1 Hz of the last vowel.
    pars.formantSlowness = 127;  // later changes crawl
    FormantFilter filter(&pars);
    filter.setFrequency(0.0f);
    const int lastVowel = pars.sequence[pars.sequenceSize - 1];
    // Position 0 crossfades from the last entry (weight 1 at the S-curve's start).
    EXPECT_NEAR(filter.getCurrentFormant(0).freq, pars.getformantfreq(pars.vowels[lastVowel][0].freq), 1.0f);
    filter.setFrequency(0.4f);
    EXPECT_NEAR(filter.getCurrentFormant(0).freq, pars.getformantfreq(pars.vowels[lastVowel][0].freq), 1.0f);
}

TEST_F(FilterFixture, FrontBuildsTheFilterOfTheCategoryWithItsGain) {
    FilterState pars(0, 64, 64);
    pars.category = 2;
    pars.gain = 127;
    {
        Filter front(&pars);
        auto* sv = dynamic_cast<SVFilter*>(front.getFilter());
        ASSERT_NE(sv, nullptr);
        // With category 2 the gain byte sets the state-variable filter's output gain: about 5.47
        // at 127 and 0.0316 at 0.
        EXPECT_NEAR(sv->outputGain, 5.47f, 0.01f);
    }
    pars.gain = 0;
    {
        Filter front(&pars);
        EXPECT_NEAR(front.getFilter()->outputGain, 0.0316f, 1e-4f);
    }
    pars.category = 2;
    pars.type = 9;
    {
        Filter front(&pars);
        // An unknown type under category 2 still gives a state-variable filter of type 0.
        EXPECT_EQ(dynamic_cast<SVFilter*>(front.getFilter())->getType(), 0);
    }
    pars.category = 0;
    pars.type = 7;
    pars.gain = 127;
    {
        Filter front(&pars);
        auto* biquad = dynamic_cast<AnalogFilter*>(front.getFilter());
        ASSERT_NE(biquad, nullptr);
        // For a biquad shelf the gain byte goes into the response rather than the output gain,
        // which stays 1 while 20 Hz is boosted above 10×.
        EXPECT_FLOAT_EQ(biquad->outputGain, 1.0f);
        EXPECT_GT(biquad->H(20.0f), 10.0f);
    }
    pars.category = 1;
    {
        Filter front(&pars);
        EXPECT_NE(dynamic_cast<FormantFilter*>(front.getFilter()), nullptr);
        // For category 1 a formant filter is built and getRealFrequency returns the position
        // unchanged.
        EXPECT_FLOAT_EQ(front.getRealFrequency(0.25f), 0.25f);
    }
}

TEST_F(FilterFixture, FrontTurnsOctavesIntoHertzForEveryNonFormantCategory) {
    // Categories 0, 3 and 200 give a biquad and category 2 a state-variable filter; all four turn
    // octaves into Hertz the same way.
    for (unsigned char category : {0, 2, 3, 200}) {
        SCOPED_TRACE((int)category);
        FilterState pars(0, 64, 64);
        pars.category = category;
        Filter front(&pars);
        if (category != 2) {
            EXPECT_NE(dynamic_cast<AnalogFilter*>(front.getFilter()), nullptr);
        }
        // The expected values follow 1000·2^x: 0 gives 1000, −5 gives 1000/32 = 31.25, and
        // 4.921875 gives 32·2^−0.078125·1000 ≈ 30313.
        EXPECT_NEAR(front.getRealFrequency(0.0f), 1000.0f, 0.01f);
        EXPECT_NEAR(front.getRealFrequency(-5.0f), 31.25f, 1e-3f);
        EXPECT_NEAR(front.getRealFrequency(4.921875f), 30313.0f, 1.0f);
    }
}
