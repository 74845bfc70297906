/*
 * Tests for SPECTRO::FFTBase, the frame buffers and transforms the spectral processors build on:
 * sizes derived at construction, the in-place complex FFT, when frames arrive, clear, overlap-add
 * resynthesis and phase-advance synthesis. Streaming supplies the process and onBufferReady the
 * base calls for, in the way the analyser streams: samples fill input from iterator, and a full
 * frame is analysed, then shifted, with iterator set back to the latency. DynaBuffer is tested for
 * its growth and resize rules.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/DynaBuffer.h"
#include "audio/FFTBase.h"

namespace {

// Streams samples like the analyser and analyses every frame.
class Streaming : public SPECTRO::FFTBase {
public:
    using FFTBase::FFTBase;
    void process(float* samples, int count) override {
        for (int i = 0; i < count; ++i) {
            input[iterator++] = samples[i];
            if (iterator >= fftFrameSize) {
                // Setting the iterator back to the latency makes the next frame complete one hop
                // later, since fftFrameSize - inFifoLatency = stepSize.
                iterator = inFifoLatency;
                onBufferReady();
                shiftInput(nullptr);
            }
        }
    }
    void onBufferReady() override {
        ++frames;
        buffer2complex(nullptr, nullptr);
        complex2frequencies(nullptr);
    }
    int frames = 0;
};

TEST(FFTBase, InitDerivesSizesAndSteps) {
    Streaming fft(4096, 2, 48000);
    // 4096 / 2 gives a hop of 2048, a latency of 4096 - 2048 = 2048, and expct = 2π × 2048 / 4096
    // = π.
    EXPECT_EQ(fft.stepSize, 2048);
    EXPECT_EQ(fft.inFifoLatency, 2048);
    EXPECT_EQ(fft.iterator, 2048);
    EXPECT_FLOAT_EQ(fft.expct, 3.1415927f);
    EXPECT_FLOAT_EQ(fft.freqPerBin, 48000.0f / 4096);
    struct Case {
        const char* name;
        DynaBuffer& buffer;
        // complex holds 2N + 2 floats, the per-bin arrays N / 2 + 1 entries and resynth 2N
        // samples; each buffer must start on a 16-byte boundary.
        int size;
    } cases[] = {{"window", fft.window, 4096},
                 {"complex", fft.complex, 8194},
                 {"input", fft.input, 4096},
                 {"output", fft.output, 4096},
                 {"frequencies", fft.frequencies, 2049},
                 {"magnitudes", fft.magnitudes, 2049},
                 {"norm", fft.magnitudes_norm, 2049},
                 {"peaks", fft.magnitudes_peaks, 2049},
                 {"phases", fft.phases, 2049},
                 {"resynth", fft.resynth, 8192}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.buffer.getSize(), c.size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(c.buffer.getBuffer()) % 16, 0u);
    }
    // The window is 0 at its first sample and 1 at its middle.
    EXPECT_EQ(fft.window[0], 0.0f);
    EXPECT_EQ(fft.window[2048], 1.0f);
}

TEST(FFTBase, ImpulseTransformsToAFlatSpectrum) {
    Streaming fft(64, 4, 48000);
    std::vector<float> data(2 * 64, 0.0f);
    data[0] = 1;
    // Direction -1 is the forward transform; an impulse at sample 0 gives 1 + 0i in every bin.
    fft.fft(-1, data.data());
    for (int k = 0; k < 64; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(data[2 * k], 1.0f, 1e-6f);
        EXPECT_NEAR(data[2 * k + 1], 0.0f, 1e-6f);
    }
}

// 8192 and 32768 are the sizes where a pass count taken from a float logarithm comes
// out one short.
TEST(FFTBase, ForwardThenInverseScalesByTheFrameSize) {
    for (int n : {16, 1024, 4096, 8192, 32768}) {
        SCOPED_TRACE(n);
        Streaming fft(n, 2, 48000);
        std::vector<float> data(2 * n), original(2 * n);
        for (int i = 0; i < 2 * n; ++i) original[i] = data[i] = std::sin(0.37f * i) + 0.25f * std::cos(1.3f * i);
        fft.fft(-1, data.data());
        fft.fft(1, data.data());
        double worst = 0;
        // The pair of transforms is unnormalised, so the result is divided by n before comparing.
        for (int i = 0; i < 2 * n; ++i) worst = std::fmax(worst, std::fabs(data[i] / n - original[i]));
        EXPECT_LT(worst, 1e-3);
    }
}

TEST(FFTBase, SteadySineOnABinReadsItsExactFrequencyFromTheSecondFrame) {
    Streaming fft(1024, 4, 48000);
    const int k = 37;
    // With hop 256 the first frame completes at sample 256, so 4096 samples give 16 frames.
    std::vector<float> wave(1024 * 4);
    for (size_t i = 0; i < wave.size(); ++i) wave[i] = std::sin(2 * M_PI * k * double(i) / 1024);
    fft.process(wave.data(), int(wave.size()));
    // At least two frames are needed for the frequency the test name speaks of.
    ASSERT_GE(fft.frames, 2);
    EXPECT_NEAR(fft.getFrequencies(k), k * fft.freqPerBin, 0.05f);
    EXPECT_GT(fft.getMagnitudes(k), 100.0f);
    // The bin holding the sine is the loudest, so its normalised magnitude is exactly 1.
    EXPECT_FLOAT_EQ(fft.getMagnitudesNormalized(k), 1.0f);
}

TEST(FFTBase, FramesArriveEveryHopOverTheLatestSamples) {
    Streaming fft(4096, 2, 48000);
    std::vector<float> ones(2047, 1.0f);
    fft.process(ones.data(), 2047);
    EXPECT_EQ(fft.frames, 0);
    fft.process(ones.data(), 1);
    EXPECT_EQ(fft.frames, 1);
    std::vector<float> more(2048, 1.0f);
    fft.process(more.data(), 2048);
    EXPECT_EQ(fft.frames, 2);
}

TEST(FFTBase, ClearKeepsWindowAndMagnitudes) {
    Streaming fft(256, 2, 48000);
    std::vector<float> noise(512);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = std::sin(float(i) * 0.9f);
    fft.process(noise.data(), 512);
    const float magnitude = fft.getMagnitudes(10);
    ASSERT_NE(magnitude, 0.0f);
    // clear keeps magnitudes and the window but zeroes phases and peaks and restarts the iterator
    // at the latency.
    fft.clear();
    EXPECT_EQ(fft.getMagnitudes(10), magnitude);
    EXPECT_EQ(fft.getPhases(10), 0.0f);
    EXPECT_EQ(fft.getMagnitudesPeaks(10), 0.0f);
    EXPECT_EQ(fft.iterator, fft.inFifoLatency);
    EXPECT_EQ(fft.window[128], 1.0f);
}

TEST(FFTBase, ResynthesisOverlapAddsTheWindowedInverseAndShifts) {
    // The full spectrum of a real frame transforms back to N × window × x, which the
    // overlap-add scales by 2 × window / (N/2 × overlap): a constant 1 gives window² here.
    const int n = 16, overlap = 4, step = n / overlap;
    Streaming fft(n, overlap, 48000);
    for (int i = 0; i < n; ++i) fft.input[i] = 1.0f;
    fft.buffer2complex(nullptr, nullptr);
    std::vector<float> hop(step);
    fft.complex2buffer(nullptr, hop.data());
    // The first hop of output is window² for a constant input of 1.
    for (int i = 0; i < step; ++i) EXPECT_NEAR(hop[i], fft.window[i] * fft.window[i], 1e-5f) << i;
    for (int i = 0; i < n - step; ++i)
        EXPECT_NEAR(fft.resynth[i], fft.window[i + step] * fft.window[i + step], 1e-5f) << i;
    for (int i = n; i < 2 * n; ++i) EXPECT_EQ(fft.resynth[i], 0.0f) << i;
}

TEST(FFTBase, SynthesisAdvancesThePhaseByTheBinFrequency) {
    Streaming fft(16, 4, 48000);
    // 16 / 4 gives a hop of 4 and expct = 2π × 4 / 16 = π / 2; there are 16 / 2 + 1 = 9 bins.
    std::vector<float> mags(9, 2.0f), freqs(9), phases(9, 0.0f), spectrum(18);
    for (int k = 0; k < 9; ++k) freqs[k] = fft.freqPerBin * float(k);
    fft.frequencies2complex(mags.data(), freqs.data(), phases.data(), spectrum.data());
    for (int k = 0; k < 9; ++k) {
        SCOPED_TRACE(k);
        // Starting from phase 0, bin k advances by expct × k, since its frequency is exactly k
        // bins.
        EXPECT_FLOAT_EQ(phases[k], fft.expct * float(k));
        EXPECT_FLOAT_EQ(spectrum[2 * k], 2.0f * std::cos(phases[k]));
        EXPECT_FLOAT_EQ(spectrum[2 * k + 1], 2.0f * std::sin(phases[k]));
    }
}

TEST(DynaBuffer, GrowsOnlyOnAllocateAndResizesExactlyOnReadjust) {
    // allocate only grows (10 < 20 keeps buffer and contents), readjust sets the size exactly and
    // zeroes, ensure grows to 30, allocate(0) frees, and a negative readjust leaves no buffer.
    DynaBuffer b(20);
    EXPECT_EQ(b.getSize(), 20);
    b[3] = 7;
    EXPECT_EQ(b.allocate(10), b.getBuffer());
    EXPECT_EQ(b.getSize(), 20);
    EXPECT_EQ(b[3], 7.0f);
    b.readjust(10);
    EXPECT_EQ(b.getSize(), 10);
    EXPECT_EQ(b[3], 0.0f);
    b.ensure(30);
    EXPECT_EQ(b.getSize(), 30);
    EXPECT_EQ(b.allocate(0), nullptr);
    EXPECT_EQ(b.getSize(), 0);
    b.readjust(-1);
    EXPECT_EQ(b.getBuffer(), nullptr);
    b.clear();  // nothing to clear, no crash
}

}  // namespace
