/*
 * Implements the wavelet resynthesis. Each completed input buffer is transformed. Then, for every
 * scale on a geometric ladder from fs / 880 to fs / 110, a weighted copy of a narrow band of real
 * bin parts goes to complex2buffer2, which inverse-transforms it and overlap-adds it into
 * `output`. doOutput later adds one hop of that into the caller's buffer. `output` is cleared at
 * the start of each frame's ladder.
 */
#include "audio/SuperSpectro.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "audio/ClampedCast.h"

namespace SPECTRO {

namespace {
constexpr float kLowestHz = 110.0f;
constexpr float kHighestHz = 880.0f;
constexpr float kCycles = 10.0f;
}  // namespace

SuperSpectro::SuperSpectro(int frameSize, int overlap, float samplerate) : FFTBase(frameSize, overlap, samplerate) {
    waveletComplex.ensure(2 * (fftFrameSize + 1));
}

void SuperSpectro::init() {
    FFTBase::init();
    waveletComplex.ensure(2 * (fftFrameSize + 1));
}

void SuperSpectro::clear() {
    FFTBase::clear();
    waveletComplex.clear();
}

void SuperSpectro::process(float* samples, int count) {
    if (!samples) return;
    for (int i = 0; i < count; ++i) samples[i] = streamSample(samples[i]);
}

void SuperSpectro::doOutput(float* destination) {
    // Falls back to `output` only when it can hold a full frame.
    if (!destination) destination = output.getSize() >= fftFrameSize ? output.getBuffer() : nullptr;
    if (!destination || resynth.getSize() < stepSize) return;
    for (int i = 0; i < stepSize; ++i) destination[i] += resynth[i];
}

void SuperSpectro::complex2buffer2(float* spectrum, float) { complex2buffer(spectrum, nullptr); }

float SuperSpectro::wavelet(float k, float t, float c) {
    constexpr double multiplier = 1.8827925275534296;
    // The centre follows each call's cycle count.
    const double twoPiF0 = 6.2831854820251465 * static_cast<double>(c);
    const float s = t * c;
    const double x = static_cast<double>(6.2831855f * k * s) - twoPiF0;
    // With x = 2πc(k·t − 1), the peak lies where k·t = 1, that is at bin N / scale.
    const float gauss = static_cast<float>(multiplier * std::exp(-x * x / 2.0));
    return std::sqrt(s) * gauss;
}

void SuperSpectro::onBufferReady() {
    const float fs = fSamplerate;
    const int n = fftFrameSize;
    const float hi = fs / kLowestHz;
    // At least 2 samples. At 48000 Hz, hi ≈ 436.4 and lo ≈ 54.5.
    const float lo = std::max(fs / kHighestHz, 2.0f);
    // Bounds the ladder even where the factor comes out as 1 or not a number.
    const uint32_t limit = clampedCast<uint32_t>(hi - lo) + 1;
    const double factor = std::pow(static_cast<double>(hi) / static_cast<double>(lo),
                                   1.0 / (static_cast<double>(hi) - static_cast<double>(lo)));
    const uint32_t spectrumSize = static_cast<uint32_t>(waveletComplex.getSize());
    // Returns before the transform when a buffer is too small.
    if (!waveletComplex.getBuffer() || complex.getSize() < 2 * (n + 1)) return;

    buffer2complex(nullptr, nullptr);
    output.clear();
    double scale = lo;
    for (uint32_t i = 0; scale <= hi; ++i) {
        waveletComplex.clear();
        // A band ±10 % around the peak bin N / scale; for example, N 1024 at scale 54.5 centres on
        // about bin 18.8.
        const uint32_t k0 = clampedCast<uint32_t>(0.9 * n / scale);
        const uint32_t k1 = clampedCast<uint32_t>(1.1 * n / scale);
        // Stops the ladder after limit + 1 scales, even if the factor never raises `scale`.
        if (i > limit) return;
        const float t = static_cast<float>(scale / n);
        for (uint32_t k = k0; k < k1; ++k) {
            // Leaves the rest of the ladder undone once the band would run past the buffer.
            if (2 * k >= spectrumSize) return;
            // Only even (real) slots are written; the imaginary slots keep the 0 from the clear
            // above.
            waveletComplex[static_cast<int>(2 * k)] =
                wavelet(static_cast<float>(k), t, kCycles) * complex[static_cast<int>(2 * k)];
        }
        complex2buffer2(waveletComplex.getBuffer(), static_cast<float>(scale));
        scale *= factor;
    }
}

}  // namespace SPECTRO
