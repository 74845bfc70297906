/*
 * Tests for ChromaticFilter, which scales the spectrum tone by tone through bandGains, and
 * ChromaticPitch, which also moves bins by per-tone ratios in pitchRatios. Both arrays have 140
 * entries indexed by MIDI note plus 3, so notes -3 to 136 fit and other notes are ignored. Signals
 * are sums of sines from ProcessorTestSupport, processed in place and measured only from kFrom on,
 * past the startup frames. Levels are mostly compared with a unity run of the same signal, which
 * cancels the overlap-add gain of the window.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ProcessorTestSupport.h"
#include "audio/ChromaticFilter.h"
#include "audio/ChromaticPitch.h"
#include "foundation/Print.h"

namespace {

using SPECTRO::ChromaticFilter;
using SPECTRO::ChromaticPitch;
using namespace spectral_test;

constexpr double kRate = 48000;
constexpr int kLength = 48000;
// 16384 samples are four frames of 4096.
constexpr int kFrom = 16384;  // past the latency and the first frames
constexpr int kCount = 16384;

template <class T>
std::unique_ptr<T> make() {
    StdoutCapture quiet;  // the analyser's construction line
    // Frame size 4096, overlap 4, 48000 Hz: the hop is 1024 samples.
    return std::make_unique<T>(4096, 4, 48000);
}

// Notes 92, 93 and 94 (G#6, A6, A#6): a semitone is about 9 bins wide up here.
constexpr double kBelow = 1661.22, kRemoved = 1760.0, kAbove = 1864.66;

TEST(ChromaticFilter, RemovesOneSemitoneAndKeepsItsNeighbours) {
    const std::vector<float> x = sines({kBelow, kRemoved, kAbove}, kRate, kLength);
    // The unity copy gives the reference each level is divided by.
    std::vector<float> unity = x, filtered = x;
    make<ChromaticFilter>()->process(unity.data(), kLength);
    auto f = make<ChromaticFilter>();
    // Band2 stores its gain as given, unlike setChromaticFilterBand, which converts it.
    f->setChromaticFilterBand2(93, 0);
    f->process(filtered.data(), kLength);

    // Unity gains give the overlap-add gain of the window alone: 1.5 at an overlap of 4.
    EXPECT_NEAR(toneLevel(unity, kFrom, kCount, kRemoved, kRate), 1.5 * 0.25, 1e-3);
    const double removed =
        toneLevel(filtered, kFrom, kCount, kRemoved, kRate) / toneLevel(unity, kFrom, kCount, kRemoved, kRate);
    EXPECT_LT(decibels(removed), -60);  // both halves of the spectrum are scaled
    for (double hz : {kBelow, kAbove}) {
        SCOPED_TRACE(hz);
        // The neighbours, one semitone either side of A6, must keep their level within 0.1 dB.
        const double kept = toneLevel(filtered, kFrom, kCount, hz, kRate) / toneLevel(unity, kFrom, kCount, hz, kRate);
        EXPECT_NEAR(decibels(kept), 0, 0.1);
    }
}

// The FIFO's latency plus the hop that the overlap-add holds back: N samples.
TEST(ChromaticFilter, OutputIsTheInputOneFrameLate) {
    auto f = make<ChromaticFilter>();
    std::vector<float> x = sines({440, 1000}, kRate, kLength), y = x;
    f->process(y.data(), kLength);
    // Each output sample equals 1.5 times the input sample 4096 earlier, with 1.5 being the
    // overlap-add gain.
    for (int i = kFrom; i < kFrom + 512; ++i) ASSERT_NEAR(y[i], 1.5f * x[i - 4096], 1e-4) << i;
}

TEST(ChromaticFilter, GainSettersStoreByTone) {
    auto f = make<ChromaticFilter>();
    // The tone index is the note plus 3, and this setter converts its value: 0.25 is stored as 0.5
    // and 1 as 4.
    f->setChromaticFilterBand(60, 0.25f);
    EXPECT_EQ(f->bandGains[63], 0.5f);
    f->setChromaticFilterBand(60, 1.0f);
    EXPECT_EQ(f->bandGains[63], 4.0f);  // 2, squared
    // The lowest note that fits, -3, lands at index 0 and the highest, 136, at index 139.
    f->setChromaticFilterBand2(-3, 0.7f);
    EXPECT_EQ(f->bandGains[0], 0.7f);
    f->setChromaticFilterBand2(136, 0.3f);
    EXPECT_EQ(f->bandGains[139], 0.3f);

    float before[140];
    std::copy(std::begin(f->bandGains), std::end(f->bandGains), before);
    // Notes one step past either end, and far past, leave every gain as it was.
    for (int note : {-4, 137, -1000000, 1000000}) {
        f->setChromaticFilterBand(note, 0.1f);
        f->setChromaticFilterBand2(note, 0.1f);
    }
    EXPECT_TRUE(std::equal(std::begin(before), std::end(before), f->bandGains));  // ignored

    // Entries 3 to 130 are read from the array at the same index and converted as the single-note
    // setter converts (0.25 becomes 0.5, 0.1 becomes 0.2); entries 0 to 2 and 131 to 139 take the
    // second argument.
    std::vector<float> gains(131, 0.25f);
    gains[72] = 0.1f;
    f->setChromaticFilterBands(gains.data(), 0.9f);
    EXPECT_EQ(f->bandGains[3], 0.5f);
    EXPECT_EQ(f->bandGains[72], 0.2f);  // indexed by tone
    EXPECT_EQ(f->bandGains[130], 0.5f);
    EXPECT_EQ(f->bandGains[2], 0.9f);
    EXPECT_EQ(f->bandGains[131], 0.9f);
}

// Notes inside the range take gain 1 and notes outside take 0, with both ends counted as inside;
// entries for notes beyond MIDI, such as -3 at index 0 and index 139, take the third argument, and
// inverting swaps inside and outside.
TEST(ChromaticFilter, RangeSilencesOutsideOrInside) {
    struct Case {
        const char* name;
        bool inverted;
        int note;
        float expected;
    } cases[] = {
        {"below the range", false, 59, 0},  {"lowest", false, 60, 1},
        {"highest", false, 72, 1},          {"above", false, 73, 0},
        {"outside MIDI", false, -3, 0.5f},  {"inverted: inside", true, 66, 0},
        {"inverted: outside", true, 10, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = make<ChromaticFilter>();
        f->setInverted(c.inverted);
        f->setChromaticFilterRange(60, 72, 0.5f);
        EXPECT_EQ(f->bandGains[c.note + 3], c.expected);
        EXPECT_EQ(f->bandGains[139], 0.5f);
    }
}

TEST(ChromaticPitch, PitchValuesBecomeRatios) {
    struct Case {
        float value, amount, expected;
    } cases[] = {{2, 1, 2}, {-0.5f, 2, 1}, {0, 3, 1}, {0.5f, 3, 1.5f}, {-1, 4, 0.25f}};
    auto p = make<ChromaticPitch>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        p->setChromaticPitch(60, c.value, c.amount);
        EXPECT_FLOAT_EQ(p->pitchRatios[63], c.expected);
        EXPECT_EQ(p->bandGains[63], 1.0f);  // the gains stay
    }
    p->setChromaticPitch(137, 2, 1);  // ignored
    // Setting a range writes ratios as well as gains: note 59 at index 62 gets 0 in both, and
    // index 135, beyond MIDI, gets the outside value 0.5.
    p->setChromaticFilterRange(60, 72, 0.5f);
    EXPECT_EQ(p->pitchRatios[62], 0.0f);
    EXPECT_EQ(p->bandGains[62], 0.0f);
    EXPECT_EQ(p->pitchRatios[135], 0.5f);
}

// Output bin k reads source bin round(k / r) of the analysis, r taken from bin k's tone.
TEST(ChromaticPitch, ShiftModesMapOutputBinsToSourceBins) {
    auto p = make<ChromaticPitch>();
    for (int k = 0; k <= 2048; ++k) {
        p->magnitudes[k] = float(k);
        p->frequencies[k] = float(k) * p->freqPerBin;
        // Bins below 1000 belong to tone 72, the rest to tone 100, so the two ratios apply to two
        // known bands.
        p->chromaticIndex[k] = k < 1000 ? 72 : 100;
    }
    p->pitchRatios[72] = 2;
    p->pitchRatios[100] = 0.5f;
    p->shiftPitches();
    // Output bin 100, in tone 72 with ratio 2, reads source bin 50, whose magnitude is 50.
    EXPECT_EQ(p->synMagn[100], 50.0f);
    // The source frequency, 50 bins' worth, is scaled by the ratio 2 into 100 × freqPerBin.
    EXPECT_FLOAT_EQ(p->synFreq[100], 100 * p->freqPerBin);
    EXPECT_EQ(p->synMagn[0], 0.0f);     // the analysed DC bin is silenced
    EXPECT_EQ(p->synMagn[1500], 0.0f);  // source 3000 lies above N/2
    EXPECT_EQ(p->synFreq[1500], 0.0f);
    // The even entries of the complex buffer's upper half are all zero.
    for (int k = 2049; k < 4096; ++k) ASSERT_EQ(p->complex[2 * k], 0.0f) << k;

    p->magnitudes[50] = 50;
    // shiftMagnitudes reads the same source bin but multiplies the magnitude by the ratio (50 × 2
    // = 100) and keeps the source frequency.
    p->shiftMagnitudes();
    EXPECT_EQ(p->synMagn[100], 100.0f);  // magnitude times the ratio
    EXPECT_FLOAT_EQ(p->synFreq[100], 50 * p->freqPerBin);
}

std::vector<float> runPitch(ChromaticPitch& p, std::initializer_list<double> hz) {
    // The signal is processed in place, so the returned vector is the output.
    std::vector<float> x = sines(hz, kRate, kLength);
    p.process(x.data(), kLength);
    return x;
}

TEST(ChromaticPitch, ShiftsASineByTheSetRatio) {
    auto p = make<ChromaticPitch>();
    std::vector<float> ratios(131, 1.5f);
    p->setChromaticPitches(ratios.data(), 1);
    // The outside value also gets 1.5, so no tone is left unshifted.
    p->setOutsideRange(1.5f);
    const std::vector<float> y = runPitch(*p, {440});
    // 440 × 1.5 = 660 Hz; the peak found between 300 and 1000 Hz must be within 2 cents of it.
    EXPECT_NEAR(cents(peakFrequency(y, kFrom, kCount, kRate, 300, 1000), 660), 0, 2);
    EXPECT_GT(toneLevel(y, kFrom, kCount, 660, kRate), 0.2);
    EXPECT_LT(toneLevel(y, kFrom, kCount, 440, kRate), 1e-3);
}

// Ratios belong to the tones the output bins fall in: 1.5 from C4 to C6 moves A4 to E5,
// ratio 1 above keeps A6.
TEST(ChromaticPitch, ShiftsOnlyWhereTheTonesSayTo) {
    auto p = make<ChromaticPitch>();
    for (int note = 60; note <= 84; ++note) p->setChromaticPitch(note, 1.5f, 1);
    const std::vector<float> y = runPitch(*p, {440, 1760});
    EXPECT_NEAR(cents(peakFrequency(y, kFrom, kCount, kRate, 300, 1000), 660), 0, 2);
    // 1760 Hz lies above the shifted notes and keeps the unity level seen in the filter test.
    EXPECT_NEAR(toneLevel(y, kFrom, kCount, 1760, kRate), 1.5 * 0.25, 0.01);
    EXPECT_LT(toneLevel(y, kFrom, kCount, 440, kRate), 1e-3);
}

// Ratios do not act as gains and gains do not act as ratios.
TEST(ChromaticPitch, ModesReadRatiosOrGains) {
    struct Case {
        const char* name;
        int mode;
        // Ratio and gain both target A4: pitchRatios index 72 is note 69 plus 3, the note Band2 is
        // given.
        bool silenceByRatio;  // else by gain
        bool removesA4;
    } cases[] = {
        {"0 by ratio", 0, true, true},
        {"0 ignores gains", 0, false, false},
        {"1 by ratio", 1, true, true},
        {"1 ignores gains", 1, false, false},
        {"2 by gain", 2, false, true},
        {"2 ignores ratios", 2, true, false},
        {"3 by gain", 3, false, true},
        {"3 ignores ratios", 3, true, false},
        {"4 leaves the spectrum", 4, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = make<ChromaticPitch>();
        p->setMode(c.mode);
        EXPECT_EQ(p->getMode(), c.mode);
        // Each case silences A4 through one array only, so each mode shows which array it reads.
        if (c.silenceByRatio) p->pitchRatios[72] = 0;
        else p->setChromaticFilterBand2(69, 0);
        const std::vector<float> y = runPitch(*p, {440, 1760});
        const double a4 = toneLevel(y, kFrom, kCount, 440, kRate);
        if (c.removesA4) EXPECT_LT(a4, 1e-3);
        else EXPECT_GT(a4, 0.2);
        // A6 is left alone in every mode, so only the silenced tone may go.
        EXPECT_GT(toneLevel(y, kFrom, kCount, 1760, kRate), 0.2);
    }
}

}  // namespace
