/*
 * Feeds samples into the FFTBase frame machinery, summing stereo channels into one stream. When a
 * buffer fills, a skip counter lets only every `updaterate`-th one through to the transform, where
 * `updaterate` comes from the sample rate, frame size, overlap and requested updates per second.
 * With chromatic mode on, each analysis also sorts the frequency bins into tones through an index
 * array that holds one entry per bin.
 */
#include "audio/Analyzer.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "audio/ClampedCast.h"
#include "audio/ToneMap.h"
#include "foundation/Print.h"

namespace SPECTRO {

Analyzer::Analyzer(int frameSize, int overlap, float samplerate) : FFTBase(frameSize, overlap, samplerate) {
    setChromatic(false);
    setUpdateRate(128);
    stdoutPrintf("DIAGNOSTICS: FFT Analyzer loaded. [ %p ]\n", static_cast<void*>(this));
}

Analyzer::~Analyzer() { delete[] chromaticIndex; }

// ⌈rate / N × overlap / updates⌉ frames per analysis; never below 1, so the frame count
// test never divides by zero (a rate of 0 would give 0). No updates at all saturates.
int Analyzer::framesPerUpdate(int updatesPerSecond) const {
    if (updatesPerSecond <= 0) return INT_MAX;
    // Example: 44100 Hz, 2048-point frames and overlap 4 give about 86 frames a second; 10 updates
    // a second gives ⌈8.6⌉ = 9 frames per analysis, and 128 gives ⌈0.67⌉ = 1.
    const float frames = std::ceil(fSamplerate / static_cast<float>(fftFrameSize) * static_cast<float>(osamp) /
                                   static_cast<float>(updatesPerSecond));
    const int n = clampedCast<int32_t>(frames);
    return n < 1 ? 1 : n;
}

void Analyzer::setSamplerate(float samplerate) {
    FFTBase::setSamplerate(samplerate);
    updaterate = framesPerUpdate(lUpdaterate);
}

void Analyzer::setUpdateRate(int updatesPerSecond) {
    // A non-positive rate is stored as 0 and analyses every frame; resetting `skip` makes the next
    // buffer due.
    lUpdaterate = updatesPerSecond > 0 ? updatesPerSecond : 0;
    updaterate = lUpdaterate != 0 ? framesPerUpdate(lUpdaterate) : 1;
    skip = 0;
}

void Analyzer::setChromatic(bool on) {
    chromatic = on;
    delete[] chromaticIndex;
    chromaticIndex = nullptr;
    chromaticIndexSize = 0;
    if (on) makeChromaticIndex();
}

void Analyzer::makeChromaticIndex() {
    chromaticIndexSize = fftFrameSize2 + 1;
    // The array is zero-filled, one entry per bin.
    chromaticIndex = new int[chromaticIndexSize]();
}

void Analyzer::init() {
    FFTBase::init();
    // A larger frame after setSize would write past an index array sized for the old one.
    if (chromatic && chromaticIndexSize != fftFrameSize2 + 1) setChromatic(true);
}

void Analyzer::clear() {
    FFTBase::clear();
    skip = 0;
}

void Analyzer::process(float* samples, int count) {
    for (int i = 0; i < count; ++i) streamSample(samples[i]);
}

void Analyzer::process(float* left, float* right, int count) {
    for (int i = 0; i < count; ++i) streamSample(left[i] + right[i]);
}

bool Analyzer::nextFrameDue() {
    const int n = skip;
    // Wraps to 0 rather than overflowing the counter.
    skip = skip == INT_MAX ? 0 : skip + 1;
    // With `updaterate` 9, the buffers counted 0, 9, 18 and so on are analysed.
    return n % updaterate == 0;
}

void Analyzer::onBufferReady() {
    if (nextFrameDue()) {
        buffer2complex(nullptr, nullptr);
        complex2frequencies(nullptr);
    }
}

void Analyzer::onAnalysis(float* freqs, float* mags) {
    FFTBase::onAnalysis(freqs, mags);
    if (chromatic) createSpectrum();
}

void Analyzer::createSpectrum() {
    const int bins = fftFrameSize2 + 1;
    if (!hasToneMap()) return;
    float* mags = magnitudes.getBuffer();
    float* freqs = frequencies.getBuffer();
    float* phs = phases.getBuffer();
    if (!mags || !freqs || !phs) return;

    scala.clear();
    // This fills `chromaticIndex` with a tone for every bin before the loop below reads it.
    mapBinsToTones(scala, freqs, bins, chromaticIndex);
    for (int k = 0; k < bins; ++k) scala.tones[chromaticIndex[k]].bins.Add(new Bin{mags[k], freqs[k], phs[k]});
    scala.chromaticScaleSums(0, 127);
}

}  // namespace SPECTRO
