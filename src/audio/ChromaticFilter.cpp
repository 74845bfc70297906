/*
 * Filters a mono stream in place by scaling every spectral bin with the gain of the semitone tone
 * it falls in. Each sample goes through streamSample. On a full frame the spectrum is built,
 * analysed only when nextFrameDue allows, and resynthesised. The resynthesis calls onComplex,
 * which runs filter on `complex` before the inverse transform. Bin tones come from chromaticIndex,
 * so frames pass unscaled until hasToneMap holds. The setters write bandGains by tone, which is
 * note + 3.
 */
#include "audio/ChromaticFilter.h"

#include "audio/ToneMap.h"

namespace SPECTRO {

namespace {
constexpr int kFirstMidiTone = 3;   // note 0
constexpr int kLastMidiTone = 130;  // note 127

// Doubling puts unity at an input of 0.5, and squaring above that makes the upper half steeper:
// 0.5 → 1, 0.75 → 1.5² = 2.25, 1 → 4.
float storedGain(float gain) {
    const float g = 2.0f * gain;
    return g > 1.0f ? g * g : g;
}
}  // namespace

ChromaticFilter::ChromaticFilter(int frameSize, int overlap, float samplerate)
    : Analyzer(frameSize, overlap, samplerate) {
    for (float& g : bandGains) g = 1.0f;
    setChromatic(true);
}

ChromaticFilter::~ChromaticFilter() { setChromatic(false); }

void ChromaticFilter::process(float* samples, int count) {
    if (!samples) return;
    for (int i = 0; i < count; ++i) samples[i] = streamSample(samples[i]);
}

void ChromaticFilter::onBufferReady() {
    buffer2complex(nullptr, nullptr);
    if (nextFrameDue()) complex2frequencies(nullptr);
    complex2buffer(nullptr, nullptr);
}

void ChromaticFilter::onComplex(float*) { filter(nullptr); }

void ChromaticFilter::createSpectrum() { createChromaticSpectrum(); }

void ChromaticFilter::createChromaticSpectrum() {
    const int bins = fftFrameSize2 + 1;
    if (!hasToneMap() || !magnitudes.getBuffer() || !frequencies.getBuffer() || !phases.getBuffer()) return;
    sumBinsByTone(scala, frequencies.getBuffer(), magnitudes.getBuffer(), bins, chromaticIndex, 0, 127);
}

void ChromaticFilter::filter(float* spectrum) {
    const int n = fftFrameSize;
    const int half = fftFrameSize2;
    if (!spectrum) spectrum = complex.getSize() >= 2 * (n + 1) ? complex.getBuffer() : nullptr;
    if (!spectrum || !hasToneMap()) return;
    for (int k = 0; k <= half; ++k) {
        // With N = 8, bin 3 and its mirror bin 5 take the same real gain, so the spectrum stays
        // conjugate-symmetric.
        const float g = bandGains[chromaticIndex[k]];
        spectrum[2 * k] *= g;
        spectrum[2 * k + 1] *= g;
        // The negative frequency of bin k; bins 0 and N/2 have none.
        if (k > 0 && k < half) {
            spectrum[2 * (n - k)] *= g;
            spectrum[2 * (n - k) + 1] *= g;
        }
    }
}

void ChromaticFilter::setChromaticFilterBand(int note, float gain) {
    if (isNote(note)) bandGains[note + 3] = storedGain(gain);
}

void ChromaticFilter::setChromaticFilterBand2(int note, float gain) {
    if (isNote(note)) bandGains[note + 3] = gain;
}

void ChromaticFilter::setChromaticFilterBands(float* gains, float outside) {
    // `gains` is read at the tone index, so its entries 0…2 are skipped. A null array keeps these
    // gains but still sets the outside ones.
    if (gains)
        for (int t = kFirstMidiTone; t <= kLastMidiTone; ++t) bandGains[t] = storedGain(gains[t]);
    setOutsideRange(outside);
}

void ChromaticFilter::silenceByRange(float* values, int lowest, int highest) const {
    for (int t = kFirstMidiTone; t <= kLastMidiTone; ++t) {
        const int note = t - 3;
        const bool inside = note >= lowest && note <= highest;
        // With the range 60…72 and not inverted, note 59 is zeroed and note 65 is kept; inverted,
        // the reverse happens. A zeroed gain stays zero until it is set again.
        if (inside == inverted) values[t] = 0;
    }
}

void ChromaticFilter::setChromaticFilterRange(int lowest, int highest, float outside) {
    silenceByRange(bandGains, lowest, highest);
    setOutsideRange(outside);
}

void ChromaticFilter::setInverted(bool on) { inverted = on; }

void ChromaticFilter::fillOutsideRange(float* values, float value) {
    for (int t = 0; t < kFirstMidiTone; ++t) values[t] = value;
    for (int t = kLastMidiTone + 1; t < Scala::kTones; ++t) values[t] = value;
}

void ChromaticFilter::setOutsideRange(float gain) { fillOutsideRange(bandGains, gain); }

}  // namespace SPECTRO
