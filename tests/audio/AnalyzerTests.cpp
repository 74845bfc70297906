/*
 * Tests for SPECTRO::Analyzer: the line its construction prints, how an update rate becomes a
 * number of frames per analysis, when frames are analysed as samples stream in, and the
 * bin-to-tone index of chromatic mode. Each test builds its own analyser, mostly through
 * makeAnalyzer, so no state is shared between tests. Counting counts each analysis and still runs
 * the base analysis, so its magnitudes stay usable.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "audio/Analyzer.h"
#include "foundation/Print.h"

namespace {

using SPECTRO::Analyzer;

// The defaults match the sizes most tests use; the capture keeps the construction line out of the
// test's output.
std::unique_ptr<Analyzer> makeAnalyzer(int size = 4096, int overlap = 2, float rate = 48000) {
    StdoutCapture quiet;
    return std::make_unique<Analyzer>(size, overlap, rate);
}

// Counts analysed frames through the magnitudes it leaves behind.
struct Counting : Analyzer {
    using Analyzer::Analyzer;
    int analysed = 0;
    // Forwards to the base after counting, so the frame is still analysed and its magnitudes
    // filled.
    void onAnalysis(float* f, float* m) override {
        ++analysed;
        Analyzer::onAnalysis(f, m);
    }
};

TEST(Analyzer, ConstructionPrintsItsLineAndAnalysesEveryFrame) {
    // The capture starts before the analyser exists, so the expected text is the whole output:
    // exactly one line, carrying this object's own address.
    StdoutCapture capture;
    Analyzer analyzer(4096, 2, 48000);
    char expected[64];
    std::snprintf(expected, sizeof expected, "DIAGNOSTICS: FFT Analyzer loaded. [ %p ]\n",
                  static_cast<void*>(&analyzer));
    EXPECT_EQ(capture.text(), expected);
    // An updaterate of 1 means every frame is analysed; skip counts the frames passed over since
    // the last analysis.
    EXPECT_EQ(analyzer.updaterate, 1);
    EXPECT_EQ(analyzer.skip, 0);
    EXPECT_FALSE(analyzer.chromatic);
    EXPECT_EQ(analyzer.chromaticIndex, nullptr);
}

TEST(Analyzer, UpdateRateBecomesFramesPerAnalysis) {
    struct Case {
        const char* name;
        float samplerate;
        int updateRate;  // applied after the rate; 0 means "set to 0 before the rate"
        int expected;
    } cases[] = {
        {"96000 default", 96000, 128, 1},
        {"one update per second", 48000, 1, 24},
        {"no updates, then a rate: saturates", 48000, 0, INT_MAX},
        {"rate 0 still divides safely", 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = makeAnalyzer();
        // A rate of 0 leaves updaterate at 1 until a samplerate is set, and only then saturates to
        // INT_MAX.
        if (c.updateRate == 0) {
            a->setUpdateRate(0);
            EXPECT_EQ(a->updaterate, 1);
            a->setSamplerate(c.samplerate);
        } else {
            a->setSamplerate(c.samplerate);
            a->setUpdateRate(c.updateRate);
        }
        // At 48000 Hz the hop is 2048 samples (4096 / 2), about 23.4 hops a second, which one
        // update a second turns into 24 frames per analysis; any case that works out below one
        // frame gives 1.
        EXPECT_EQ(a->updaterate, c.expected);
    }
}

TEST(Analyzer, FramesArriveAfterTheLatencyThenEveryHop) {
    StdoutCapture quiet;
    Counting a(4096, 2, 48000);
    std::vector<float> x(4096, 0.25f);
    // The first frame completes after 2048 samples, the frame size less the FIFO latency, so 2047
    // leaves it one sample short.
    a.process(x.data(), 2047);
    EXPECT_EQ(a.analysed, 0);
    a.process(x.data(), 1);
    EXPECT_EQ(a.analysed, 1);
    a.process(x.data(), x.data(), 2048);
    EXPECT_EQ(a.analysed, 2);

    a.setUpdateRate(0);
    a.setSamplerate(48000);  // saturated: only the first frame after a clear
    a.clear();
    // 4096 samples span two hops, yet only one analysis follows the clear while updaterate is
    // saturated.
    a.process(x.data(), 4096);
    EXPECT_EQ(a.analysed, 3);
}

TEST(Analyzer, ChromaticModeSortsBinsIntoTones) {
    auto a = makeAnalyzer(4096, 2, 48000);
    a->setChromatic(true);
    std::vector<float> tone(8192);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = float(std::sin(2 * M_PI * 440.0 * double(i) / 48000));
    a->process(tone.data(), int(tone.size()));

    // At 48000 / 4096 ≈ 11.72 Hz per bin, 440 Hz lies at about bin 37.5, which lround makes 38;
    // its tone 72 is MIDI note 69 plus the offset of 3 the tone indexes carry.
    const int bin440 = int(std::lround(440.0 / a->freqPerBin));  // bin 38 (439.45 Hz)
    EXPECT_EQ(a->chromaticIndex[bin440], 72);
    // Every bin up to the upper edge of the lowest tone is mapped to tone 0.
    for (int k = 0; k <= 2048; ++k) {
        if (a->getFrequencies(k) <= a->scala.tones[0].upperfreq) {
            EXPECT_EQ(a->chromaticIndex[k], 0) << k;
        }
    }
    EXPECT_GT(a->scala.tones[72].bins.Count(), 0u);
    float* chroma = a->scala.getChromatic(0, 127, true);
    EXPECT_EQ(chroma[69], 1.0f);  // A4 is the loudest note
}

TEST(Analyzer, ChromaticIndexIsRenewedAndFollowsTheFrameSize) {
    // A 512-sample frame gives an index of 512 / 2 + 1 = 257 entries.
    auto a = makeAnalyzer(512, 2, 48000);
    a->setChromatic(true);
    int* first = a->chromaticIndex;
    first[3] = 99;
    // Turning chromatic mode on again renews the index, so the 99 written into the old one is
    // gone.
    a->setChromatic(true);
    EXPECT_EQ(a->chromaticIndex[3], 0);
    a->setSize(4096);
    std::vector<float> x(8192, 0.1f);
    a->process(x.data(), 8192);  // would write past a 257-entry index without the resize
    EXPECT_GE(a->chromaticIndex[2048], 0);
    // Turning chromatic mode off frees the index and leaves it null.
    a->setChromatic(false);
    EXPECT_EQ(a->chromaticIndex, nullptr);
}

}  // namespace
