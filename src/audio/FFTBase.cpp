/*
 * Implements the streaming short-time Fourier chain that subclasses drive. streamSample fills the
 * input FIFO, hands a full frame to onBufferReady and then slides the FIFO by one hop. A typical
 * frame runs three steps. buffer2complex windows the frame and transforms it into `complex`.
 * complex2frequencies computes magnitudes and true frequencies, then calls onAnalysis.
 * complex2buffer calls onComplex, inverts, overlap-adds into resynth, sends one hop to `output`
 * and shifts. `phases` is shared: analysis keeps the last measured phase there, and resynthesis
 * uses it as its default accumulator.
 */
#include "audio/FFTBase.h"

#include <cmath>
#include <cstring>

#include "audio/ClampedCast.h"

namespace SPECTRO {

namespace {
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

bool isZeroOrDenormal(float v) { return std::fpclassify(v) == FP_ZERO || std::fpclassify(v) == FP_SUBNORMAL; }
}  // namespace

FFTBase::FFTBase(int frameSize, int overlap, float samplerate)
    : lFrameSize(frameSize), fSamplerate(samplerate), lOverlap(overlap) {
    initBase();
}

void FFTBase::setSamplerate(float samplerate) {
    fSamplerate = samplerate;
    freqPerBin = samplerate / static_cast<float>(fftFrameSize);
}

void FFTBase::setSize(int frameSize) {
    lFrameSize = frameSize;
    init();
}

void FFTBase::setOverlap(int overlap) {
    lOverlap = overlap;
    init();
}

void FFTBase::init() { initBase(); }

void FFTBase::initBase() {
    // A frame below 2 samples or an overlap outside 1..N would divide by zero below.
    fftFrameSize = lFrameSize < 2 ? 2 : lFrameSize;
    // Example with N = 4096, overlap 4 and 48 kHz: stepSize 1024, inFifoLatency 3072, expct = π/2
    // and freqPerBin 11.71875 Hz. An overlap that does not divide N truncates the hop.
    osamp = lOverlap < 1 ? 1 : (lOverlap > fftFrameSize ? fftFrameSize : lOverlap);
    const int n = fftFrameSize;
    fftFrameSize2 = n / 2;
    _2fftFrameSize = 2 * n;

    window.ensure(n);
    complex.ensure(2 * (n + 1));
    input.ensure(n);
    output.ensure(n);
    frequencies.ensure(n / 2 + 1);
    magnitudes.ensure(n / 2 + 1);
    magnitudes_norm.ensure(n / 2 + 1);
    magnitudes_peaks.ensure(n / 2 + 1);
    phases.ensure(n / 2 + 1);
    resynth.ensure(2 * n);

    if (has(window, n))
        for (int i = 0; i < n; ++i)
            window[i] = -0.5f * std::cos(kTwoPi * static_cast<float>(i) / static_cast<float>(n)) + 0.5f;

    freqPerBin = fSamplerate / static_cast<float>(n);
    stepSize = n / osamp;
    expct = kTwoPi * static_cast<float>(stepSize) / static_cast<float>(n);
    inFifoLatency = n - stepSize;
    // Starting at the latency means the first frame runs after one hop of samples, over a FIFO
    // whose earlier part is zero.
    iterator = inFifoLatency;
    max = 1.0f;
}

void FFTBase::clear() {
    complex.clear();
    input.clear();
    output.clear();
    frequencies.clear();
    magnitudes_norm.clear();
    magnitudes_peaks.clear();
    phases.clear();
    resynth.clear();
    iterator = inFifoLatency;
}

float FFTBase::streamSample(float sample) {
    if (!has(input, fftFrameSize) || !has(output, fftFrameSize)) return sample;
    input[iterator] = sample;
    // The output index runs 0…stepSize − 1 and is read before a frame runs, so each sample comes
    // from the previous hop's output. Together with the FIFO latency this delays the stream by N
    // samples.
    const float out = output[iterator - inFifoLatency];
    if (++iterator >= fftFrameSize) {
        iterator = inFifoLatency;
        onBufferReady();
        shiftInput(nullptr);
    }
    return out;
}

void FFTBase::buffer2complex(float* source, float* destination) {
    const int n = fftFrameSize;
    if (!source) source = has(input, n) ? input.getBuffer() : nullptr;
    if (!destination) destination = has(complex, 2 * (n + 1)) ? complex.getBuffer() : nullptr;
    if (!source || !destination || !has(window, n)) return;
    for (int i = 0; i < n; ++i) {
        destination[2 * i] = source[i] * window[i];
        destination[2 * i + 1] = 0;
    }
    fft(-1, destination);
}

void FFTBase::complex2frequencies(float* spectrum) {
    const int bins = fftFrameSize2 + 1;
    if (!spectrum) spectrum = has(complex, 2 * bins) ? complex.getBuffer() : nullptr;
    if (!spectrum || !has(phases, bins) || !has(magnitudes, bins) || !has(frequencies, bins)) return;
    for (int k = 0; k < bins; ++k) {
        const float re = spectrum[2 * k];
        const float im = spectrum[2 * k + 1];
        const float magnitude = 2.0f * std::sqrt(re * re + im * im);
        const float phase = std::atan2(im, re);
        float d = phase - phases[k];
        phases[k] = phase;
        d -= expct * static_cast<float>(k);
        int q = clampedCast<int32_t>(d / kPi);
        // q rounds d/π toward zero and then away from zero to an even number, so subtracting qπ
        // wraps d into −π…π. For d = 4, q goes from 1 to 2 and d becomes 4 − 2π ≈ −2.28.
        if (q >= 0) q += q & 1;
        else q -= q & 1;
        d -= kPi * static_cast<float>(q);
        d = static_cast<float>(osamp) * d / kTwoPi;
        magnitudes[k] = magnitude;
        // The deviation in bins is osamp·d/2π. With osamp 4 and d = π/4 the bin sits half a bin
        // above its centre, so bin 10 at 11.71875 Hz per bin reads about 123.05 Hz.
        frequencies[k] = freqPerBin * static_cast<float>(k) + d * freqPerBin;
    }
    onAnalysis(frequencies.getBuffer(), magnitudes.getBuffer());
}

void FFTBase::frequencies2complex(float* mags, float* freqs, float* accumulator, float* spectrum) {
    const int bins = fftFrameSize2 + 1;
    if (!mags) mags = has(magnitudes, bins) ? magnitudes.getBuffer() : nullptr;
    if (!freqs) freqs = has(frequencies, bins) ? frequencies.getBuffer() : nullptr;
    if (!accumulator) accumulator = has(phases, bins) ? phases.getBuffer() : nullptr;
    if (!spectrum) spectrum = has(complex, 2 * bins) ? complex.getBuffer() : nullptr;
    if (!mags || !freqs || !accumulator || !spectrum) return;
    for (int k = 0; k < bins; ++k) {
        // This inverts the analysis step: a frequency exactly on bin k adds expct·k, the phase
        // advance of the bin's centre per hop.
        float t = (freqs[k] - freqPerBin * static_cast<float>(k)) / freqPerBin;
        t = kTwoPi * t / static_cast<float>(osamp);
        t += expct * static_cast<float>(k);
        accumulator[k] += t;
        spectrum[2 * k] = mags[k] * std::cos(accumulator[k]);
        spectrum[2 * k + 1] = mags[k] * std::sin(accumulator[k]);
    }
}

void FFTBase::complex2buffer(float* spectrum, float* destination) {
    const int n = fftFrameSize;
    if (!spectrum) spectrum = has(complex, 2 * (n + 1)) ? complex.getBuffer() : nullptr;
    if (!spectrum || !has(window, n) || !has(resynth, 2 * n)) return;
    onComplex(spectrum);
    fft(1, spectrum);
    // Only the real part of the inverse is kept. The divisor is N/2 · osamp, for example 8192 for
    // N = 4096 and overlap 4.
    const float divisor = static_cast<float>(fftFrameSize2) * static_cast<float>(osamp);
    for (int i = 0; i < n; ++i) resynth[i] += 2.0f * window[i] * spectrum[2 * i] / divisor;
    doOutput(destination);
    shiftResyn();
}

void FFTBase::doOutput(float* destination) {
    if (!destination) destination = has(output, fftFrameSize) ? output.getBuffer() : nullptr;
    if (!destination || !has(resynth, stepSize)) return;
    std::memcpy(destination, resynth.getBuffer(), sizeof(float) * static_cast<size_t>(stepSize));
}

void FFTBase::shiftInput(float* fifo) {
    if (!fifo) fifo = has(input, fftFrameSize) ? input.getBuffer() : nullptr;
    if (!fifo) return;
    for (int i = 0; i < inFifoLatency; ++i) fifo[i] = fifo[i + stepSize];
}

void FFTBase::shiftResyn() {
    if (!has(resynth, 2 * fftFrameSize)) return;
    // resynth holds 2N floats, but only the first N are ever written. The moved window therefore
    // brings zeros into the last hop.
    std::memmove(resynth.getBuffer(), resynth.getBuffer() + stepSize,
                 sizeof(float) * static_cast<size_t>(fftFrameSize));
}

void FFTBase::onAnalysis(float* /*freqs*/, float* mags) {
    const int bins = fftFrameSize2 + 1;
    if (!mags || !has(magnitudes_norm, bins) || !has(magnitudes_peaks, bins)) return;
    float m = 1.0f;
    // Only bins above 1 can raise the running maximum, so max stays at least 1 and a quiet frame
    // is never amplified.
    for (int k = 0; k < bins; ++k)
        if (mags[k] > 1.0f && mags[k] > m) m = mags[k];
    if (m > max) max = m;
    if (max < 1.0f) {
        max = 1.0f;
    } else {
        for (int k = 0; k < bins; ++k) magnitudes_norm[k] = mags[k] / max;
        for (int k = 0; k < bins; ++k) {
            if (magnitudes_norm[k] >= magnitudes_peaks[k]) {
                magnitudes_peaks[k] = magnitudes_norm[k];
            } else {
                // The held peak falls by 7 % per frame, for example from 0.5 to 0.465. Subnormals
                // are set to 0, since arithmetic on them can be slow.
                magnitudes_peaks[k] *= 0.93f;
                if (isZeroOrDenormal(magnitudes_peaks[k])) magnitudes_peaks[k] = 0;
            }
        }
    }
    // A peak of 10 followed by quiet frames leaves max at 9.99, then 9.98 and so on, so the scale
    // recovers by 0.01 per frame.
    max -= 0.01f;
}

void FFTBase::fft(int sign, float* data) {
    const int n = fftFrameSize;
    // Swaps each complex value with the one at its bit-reversed index. The first and last values
    // map to themselves and are skipped.
    for (int i = 2; i < 2 * n - 2; i += 2) {
        int j = 0;
        for (int bitm = 2; bitm < 2 * n; bitm <<= 1) {
            if (i & bitm) ++j;
            j <<= 1;
        }
        if (i < j) {
            std::swap(data[i], data[j]);
            std::swap(data[i + 1], data[j + 1]);
        }
    }
    // Passes counted exactly: log(N)/log(2) in single precision truncates to 12 for
    // N = 8192 (and 14 for 32768), which would leave the transform a pass short.
    int passes = 0;
    while ((1 << passes) < n) ++passes;
    for (int p = 0, le = 2; p < passes; ++p) {
        le <<= 1;
        const int le2 = le >> 1;
        float ur = 1.0f, ui = 0.0f;
        // le2 >> 1 is the butterfly span in complex values, so the first pass rotates by π, the
        // second by π/2, and so on. The twiddle ur + i·ui advances by that angle per j.
        const float arg = kPi / static_cast<float>(le2 >> 1);
        const float wr = std::cos(arg);
        const float wi = static_cast<float>(sign) * std::sin(arg);
        for (int j = 0; j < le2; j += 2) {
            for (int i = j; i < 2 * n; i += le) {
                float* p1 = data + i;
                float* p2 = p1 + le2;
                const float tr = p2[0] * ur - p2[1] * ui;
                const float ti = p2[0] * ui + p2[1] * ur;
                p2[0] = p1[0] - tr;
                p2[1] = p1[1] - ti;
                p1[0] += tr;
                p1[1] += ti;
            }
            const float t = ur * wr - ui * wi;
            ui = ur * wi + ui * wr;
            ur = t;
        }
    }
}

}  // namespace SPECTRO
