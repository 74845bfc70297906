/*
 * Tests for CrossModulator, which analyses a modulator signal and imposes its spectrum on a second
 * signal processed in place. Counting records at which analysis each regrouping of the modulator
 * into chromatic bands happened, then runs the real grouping. The tests check how often grouping
 * happens, that only the modulator's frequencies survive in the second signal, and how the note
 * range is clamped and applied.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ProcessorTestSupport.h"
#include "audio/CrossModulator.h"

namespace {

using SPECTRO::CrossModulator;
using namespace spectral_test;

constexpr double kRate = 48000;
constexpr int kLength = 48000;

// Counts the groupings of the modulator.
struct Counting : CrossModulator {
    using CrossModulator::CrossModulator;
    std::vector<int> groupedAt;
    void createChromaticBands() override {
        // analysisCount already includes the frame being grouped, so subtracting one gives its
        // zero-based index.
        groupedAt.push_back(analysisCount - 1);
        CrossModulator::createChromaticBands();
    }
};

TEST(CrossModulator, GroupsTheModulatorEveryEighthFrame) {
    Counting c(1024, 4, 48000);
    c.groupedAt.reserve(8);
    // With 1024 / 4 the hop is 256 and the first frame completes after 256 samples, so 17 hops
    // give 17 frames.
    std::vector<float> mod = sines({440}, kRate, 17 * 256), out(mod.size());
    c.process(mod.data(), out.data(), int(mod.size()));  // a frame every hop of 256
    EXPECT_EQ(c.analysisCount, 17);
    // Grouping falls on frames 0, 8 and 16.
    EXPECT_EQ(c.groupedAt, (std::vector<int>{0, 8, 16}));
}

TEST(CrossModulator, ImposesTheModulatorsSpectrumOnTheSecondSignal) {
    struct Case {
        double modulatorHz;
        double kept;
        double removed[2];
    } cases[] = {{440, 440, {1760, 3000}}, {1760, 1760, {440, 3000}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modulatorHz);
        CrossModulator x(4096, 4, 48000);
        x.setAmount(0.01f);
        EXPECT_EQ(x.getAmount(), 0.01f);
        std::vector<float> mod = sines({c.modulatorHz}, kRate, kLength);
        std::vector<float> carrier = sines({440, 1760, 3000}, kRate, kLength);
        x.process(mod.data(), carrier.data(), kLength);
        // The band around the modulator's frequency must keep some level, and each other band must
        // be at least 60 dB below it.
        const double kept = bandLevel(carrier, 16384, 16384, c.kept, 60, kRate);
        EXPECT_GT(kept, 1e-4);
        for (double hz : c.removed)
            EXPECT_LT(decibels(bandLevel(carrier, 16384, 16384, hz, 60, kRate) / kept), -60) << hz;
    }
}

TEST(CrossModulator, RangeLimitsTheNotesAndStaysInTheScale) {
    CrossModulator x(4096, 4, 48000);
    // Out-of-scale ends are clamped to 0 and 137.
    x.setRange(-5, 500);
    EXPECT_EQ(x.rangeLow, 0);
    EXPECT_EQ(x.rangeHigh, 137);
    // Only notes 90 and up count: a modulator at A4 leaves no level to impose.
    x.setRange(90, 128);
    std::vector<float> mod = sines({440}, kRate, kLength), carrier = sines({440}, kRate, kLength);
    x.process(mod.data(), carrier.data(), kLength);
    EXPECT_LT(bandLevel(carrier, 16384, 16384, 440, 60, kRate), 1e-9);
    x.process(nullptr, carrier.data(), 16);  // ignored
    x.process(carrier.data(), 16);           // needs two signals: nothing
}

}  // namespace
