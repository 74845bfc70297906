/*
 * Tests for Modulator: its shared static tables of note frequencies, ramps and waveforms, its
 * frequency scaling of values, its initial state, the limits its setters keep, how it selects
 * wavetables and its count of live instances. The fixture TablesBuilt holds one Modulator, since
 * constructing one builds the shared tables every test reads. The wavetables from Wavetables.h are
 * checked through wavetablesFill and wavetable.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "audio/Modulator.h"
#include "audio/Wavetables.h"

namespace {

struct TablesBuilt : testing::Test {
    Modulator modulator;  // the first construction builds the shared tables
};

TEST_F(TablesBuilt, SharedTablesHoldTheirStatedValues) {
    struct Case {
        const char* name;
        float actual;
        float expected;
        float tolerance;
    } cases[] = {
        {"freqTable[69] is A 440", Modulator::freqTable[69], 440.0f, 440.0f * 5e-6f},
        {"freqTable[0]", Modulator::freqTable[0], 8.1758f, 1e-4f},
        {"freqFactors[60]", Modulator::freqFactors[60], 1.0f, 0},
        {"waveRampLogUp[0]", Modulator::waveRampLogUp[0], 0.0f, 0},
        {"waveRampLogUp[1024]", Modulator::waveRampLogUp[1024], 0.001381f, 1e-6f},
        {"waveRampLogUp[2048]", Modulator::waveRampLogUp[2048], 0.015625f, 0},
        {"waveRampLogUp[3328]", Modulator::waveRampLogUp[3328], 0.2215f, 1e-4f},
        {"waveRampLogUp[4095]", Modulator::waveRampLogUp[4095], 0.99807f, 1e-5f},
        {"waveRampLogDown[0]", Modulator::waveRampLogDown[0], Modulator::waveRampLogUp[4095], 0},
        {"maxFrequency", Modulator::maxFrequency, 14080.0f, 0},
        {"wave100[0]", Modulator::wave100[0], 13.75f, 1e-5f},
        {"waveSineSquar[0]", Modulator::waveSineSquar[0], 0.5f, 0},
        {"waveSineSquar[1024]", Modulator::waveSineSquar[1024], 1.0f, 1e-6f},
        {"waveSineSquar[3072]", Modulator::waveSineSquar[3072], 0.0f, 1e-6f},
        {"waveSaw[0]", Modulator::waveSaw[0], 1.0f, 0},
        {"waveRampExponDown[0]", Modulator::waveRampExponDown[0], Modulator::waveRampExponUp[4095], 0},
        {"waveSine[1024]", Modulator::waveSine[1024], 1.0f, 1e-6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.actual, c.expected, c.tolerance);
    }
    EXPECT_LT(Modulator::wave100[4095], 14080.0f);
    for (int i = 1; i < 2048; ++i) ASSERT_GT(Modulator::waveSineSquar[i], 0.5f) << i;
    for (int i = 2049; i < 4096; ++i) ASSERT_LT(Modulator::waveSineSquar[i], 0.5f) << i;
}

// The library carries the tables as they were computed while it was built: every entry
// must be, to the bit, what the formula gives in single precision on this machine.
TEST_F(TablesBuilt, EveryEntryIsItsFormulaToTheBit) {
    // 6.875 Hz raised three semitones gives note 0's 8.1758 Hz; each later note is one semitone
    // higher, so note 69 is 6.875 × 2^6 = 440 Hz.
    double v = 6.875;
    for (int k = 0; k < 3; ++k) v *= 1.059463094359;
    float freq[128];
    for (int i = 0; i < 128; ++i, v *= 1.059463094359) freq[i] = static_cast<float>(v);
    for (int i = 0; i < 128; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(Modulator::freqTable[i], freq[i]);
        // freqFactors are frequencies relative to note 60, so entry 60 is exactly 1.
        ASSERT_EQ(Modulator::freqFactors[i], freq[i] / freq[60]);
    }
    // 440 × 2^5 = 14080 Hz.
    const float maxFrequency = 440.0f * std::pow(2.0f, 5.0f);
    ASSERT_EQ(Modulator::maxFrequency, maxFrequency);
    constexpr int n = Modulator::kTableSize;
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        // x runs from 0 to just under 1 in steps of 1/4096 (0.000244140625); xr is the same ramp
        // reversed.
        const float x = static_cast<float>(i) * 0.000244140625f;
        const float s = std::sin(6.2831855f * x);
        const float q = std::sqrt(std::sqrt(std::sqrt(std::fabs(s))));
        const float xr = static_cast<float>(n - 1 - i) * 0.000244140625f;
        // wave100 spans 440 × 2^-5 = 13.75 Hz at x = 0 up to just under 14080 Hz.
        const float hz = 440.0f * std::pow(2.0f, x * 10.0f - 5.0f);
        const float hzr = 440.0f * std::pow(2.0f, xr * 10.0f - 5.0f);
        ASSERT_EQ(Modulator::waveSine[i], (s + 1.0f) * 0.5f);
        ASSERT_EQ(Modulator::waveSaw[i], 1.0f - x);
        // waveSineSquar takes the eighth root of |sin|, so the first half lies above 0.5 and the
        // second below.
        ASSERT_EQ(Modulator::waveSineSquar[i], i < n / 2 ? (q + 1.0f) * 0.5f : (1.0f - q) * 0.5f);
        ASSERT_EQ(Modulator::waveSineQuad[i], (s * s * s + 1.0f) * 0.5f);
        ASSERT_EQ(Modulator::waveRampLinUp[i], x);
        ASSERT_EQ(Modulator::waveRampLinDown[i], 1.0f - x);
        ASSERT_EQ(Modulator::waveRampExponUp[i], x * x * x);
        ASSERT_EQ(Modulator::waveRampExponDown[i], xr * xr * xr);
        ASSERT_EQ(Modulator::wave100[i], hz);
        // At i = 2048, x = 0.5 and hz = 440, so 440 / 14080 × 0.5 = 0.015625.
        ASSERT_EQ(Modulator::waveRampLogUp[i], (hz / maxFrequency) * x);
        ASSERT_EQ(Modulator::waveRampLogDown[i], (hzr / maxFrequency) * xr);
    }
}

TEST_F(TablesBuilt, CutoffMappingFollowsTheLogRampAndKeepsTheSign) {
    struct Case {
        float in, out;
    } cases[] = {{0.0f, 0.0f}, {0.5f, 0.015625f}, {-0.5f, -0.015625f}, {1.0f, 1.0f},
                 {2.0f, 1.0f}, {INFINITY, 1.0f},  {-INFINITY, -1.0f},  {NAN, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Modulator::getValueFrequencyScaled(c.in), c.out);
    }
}

TEST_F(TablesBuilt, ConstructionLeavesTheDocumentedInstance) {
    EXPECT_EQ(modulator.getMode(), 1);
    EXPECT_EQ(modulator.getGain(), 0.5f);
    EXPECT_EQ(modulator.getFrequency(), 1.0f);
    EXPECT_EQ(modulator.getShape(), 1.0f);
    EXPECT_EQ(modulator.lobits, 12);
    EXPECT_EQ(modulator.waveTable1, Modulator::waveSine);
    EXPECT_EQ(modulator.waveTable2, Modulator::waveSine);
    // The default samplerate of 48000 appears in sicvt as 2^24 / 48000.
    EXPECT_FLOAT_EQ(modulator.sicvt, 16777216.0f / 48000.0f);
    EXPECT_EQ(modulator.noise.randseed, 33333u);
    EXPECT_EQ(modulator.noise.freq, 44100.0f);
}

TEST_F(TablesBuilt, SettersLimitTheirValues) {
    // The frequency is kept below the samplerate, to 47999 at 48000 Hz, and at or above 0.
    modulator.setFrequency(48000);
    EXPECT_EQ(modulator.getFrequency(), 47999.0f);
    modulator.setFrequency(-3);
    EXPECT_EQ(modulator.getFrequency(), 0.0f);
    modulator.setGain(2);
    EXPECT_EQ(modulator.getGain(), 1.0f);
    modulator.setShape(-0.5f);
    EXPECT_EQ(modulator.getShape(), 0.0f);
    modulator.setPhase(0.25f);
    EXPECT_EQ(modulator.getPhase(), 0.25f);
    modulator.setPhase(-1);
    EXPECT_EQ(modulator.getPhase(), 0.0f);
    // An infinite phase stores INT32_MAX as the raw phase.
    modulator.setPhase(INFINITY);
    EXPECT_EQ(modulator.phase, INT32_MAX);
    // A samplerate of 0 is refused and 48000 stays.
    modulator.setSamplerate(0);
    EXPECT_EQ(modulator.fSamplerate, 48000.0f);

    NoiseOscillator noise;
    // The noise oscillator's freq does not go below 1.
    noise.setSamplerate(0.5f);
    EXPECT_EQ(noise.freq, 1.0f);
}

TEST_F(TablesBuilt, SetTableSelectsSinePlusTheNumberedTable) {
    struct Case {
        int number;
        float* first;
        float* second;
    } cases[] = {{0, table_sine, table_tri},
                 {1, table_sine, table_saw},
                 {2, table_sine, table_sqr},
                 {3, table_sine, table_03},
                 {64, table_sine, table_64},
                 {65, Modulator::waveSine, Modulator::waveSine},
                 {-1, Modulator::waveSine, Modulator::waveSine}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        modulator.setTable(c.number);
        EXPECT_EQ(modulator.waveTable1, c.first);
        EXPECT_EQ(modulator.waveTable2, c.second);
        EXPECT_EQ(modulator.lobits, 12);
    }
}

TEST_F(TablesBuilt, WavetablesAreSingleCyclesAtFullLevelWithoutOffset) {
    wavetablesFill();
    for (int n = 0; n < kWavetableCount; ++n) {
        SCOPED_TRACE(n);
        const float* t = wavetable(n);
        double peak = 0, mean = 0;
        for (int i = 0; i < kWavetableSize; ++i) {
            peak = std::fmax(peak, std::fabs(t[i]));
            mean += t[i];
        }
        // Each table peaks at 1 except table 2, which peaks at 0.99, and each averages to 0.
        EXPECT_NEAR(peak, n == 2 ? 0.99 : 1.0, 1e-6);
        EXPECT_NEAR(mean / kWavetableSize, 0.0, 1e-4);
    }
    EXPECT_NEAR(table_sine[1024], 1.0f, 1e-6f);
    EXPECT_NEAR(table_sine[3072], -1.0f, 1e-6f);
}

TEST_F(TablesBuilt, CountFollowsLiveInstances) {
    const int64_t before = Modulator::count.load();
    {
        // A second live instance raises the count by one, and leaving the scope brings it back.
        Modulator second;
        EXPECT_EQ(Modulator::count.load(), before + 1);
    }
    EXPECT_EQ(Modulator::count.load(), before);
}

}  // namespace
