/*
 * Tests SuperSpectro: output is added into the caller's buffer, the wavelet function's values, the
 * ladder of scales walked per frame, and resynthesis of cosines that repeat once per hop. Counting
 * overrides the virtual complex2buffer2 to record the scale of each call before delegating, so the
 * ladder can be read without changing the output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ProcessorTestSupport.h"
#include "audio/SuperSpectro.h"

namespace {

using SPECTRO::SuperSpectro;
using namespace spectral_test;

struct Counting : SuperSpectro {
    using SuperSpectro::SuperSpectro;
    std::vector<float> scales;
    void complex2buffer2(float* spectrum, float scale) override {
        scales.push_back(scale);
        SuperSpectro::complex2buffer2(spectrum, scale);
    }
};

TEST(SuperSpectro, OutputIsAddedNotCopied) {
    SuperSpectro s(64, 4, 48000);
    std::vector<float> buffer(16, 1.0f);
    // resynth holds the pending output, and doOutput adds it: every 1 becomes 1.5.
    for (int i = 0; i < 16; ++i) s.resynth[i] = 0.5f;
    s.doOutput(buffer.data());
    for (float v : buffer) EXPECT_EQ(v, 1.5f);
}

TEST(SuperSpectro, WaveletCentresOnEachCallsCycleCount) {
    // At the centre k · t = 1 the expected value scales as sqrt(c / k); the fourth case, k · t =
    // 1.1, expects that times exp(−(2π)²/2).
    struct Case {
        float k, t, c;
        double expected;
    } cases[] = {
        {10, 0.1f, 10, std::sqrt(1.0) * 1.8827925275534296},
        {10, 0.1f, 5, std::sqrt(0.5) * 1.8827925275534296},  // centred too: k·t = 1
        {20, 0.05f, 2, std::sqrt(0.1) * 1.8827925275534296},
        {11, 0.1f, 10, std::sqrt(1.0) * 1.8827925275534296 * std::exp(-std::pow(2 * M_PI, 2) / 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.k << " " << c.t << " " << c.c);
        EXPECT_NEAR(SuperSpectro::wavelet(c.k, c.t, c.c), c.expected, 1e-5 + 1e-5 * c.expected);
    }
}

TEST(SuperSpectro, LadderRunsFrom880HzDownTo110Hz) {
    Counting s(1024, 4, 48000);
    s.scales.reserve(400);
    std::vector<float> x(256, 0.1f);
    s.process(x.data(), 256);  // one frame
    // 382 scales per frame: the first is 48000 / 880 samples, and the last is within one step of
    // 48000 / 110. Three octaves over 381 steps is 8^(1/381) ≈ 1.0055 per step.
    ASSERT_EQ(s.scales.size(), 382u);
    EXPECT_NEAR(s.scales.front(), 48000 / 880.0, 1e-3);
    EXPECT_LE(s.scales.back(), 48000 / 110.0);
    EXPECT_GT(s.scales.back() * 1.0055, 48000 / 110.0);  // one step of the ladder short
    s.process(nullptr, 256);
}

// A cosine with a whole number of periods per hop (here 62.5 Hz × m at 8 kHz, hop 128)
// comes back as itself, late by the FIFO's latency; outside 110…880 Hz nothing comes back.
TEST(SuperSpectro, ResynthesisesHopLockedCosinesInsideItsRange) {
    // With 512 and 4 the hop is 128 samples, so 62.5 Hz fits once per hop: 250, 437.5 and 625 Hz
    // are 4, 7 and 10 times that, while 3000 Hz lies outside the ladder.
    constexpr double rate = 8000;
    struct Case {
        double hz;
        double minGain, maxGain;
    } cases[] = {{250, 1.2, 1.45}, {437.5, 0.9, 1.1}, {625, 0.75, 0.95}, {3000, -1e-6, 1e-6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        SuperSpectro s(512, 4, float(rate));
        std::vector<float> x(8000);
        for (int i = 0; i < 8000; ++i) x[i] = 0.25f * float(std::cos(2 * M_PI * c.hz * i / rate));
        std::vector<float> y = x;
        s.process(y.data(), 8000);
        const int delay = s.inFifoLatency;
        double xy = 0, xx = 0;
        // Least-squares gain of the output against the input shifted by the FIFO latency, starting
        // at sample 2000 to skip the start-up.
        for (int i = 2000; i < 8000; ++i) xy += double(y[i]) * x[i - delay], xx += double(x[i - delay]) * x[i - delay];
        const double gain = xy / xx;
        EXPECT_GE(gain, c.minGain);
        EXPECT_LE(gain, c.maxGain);
        // Every 97th sample must match the scaled, delayed input, so the output is only a gained
        // copy with nothing else added.
        for (int i = 2000; i < 8000; i += 97) ASSERT_NEAR(y[i], gain * x[i - delay], 1e-5) << i;
    }
}

}  // namespace
