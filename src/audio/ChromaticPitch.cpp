/*
 * Adds per-tone pitch ratios and a mode to the chromatic filter; onComplex reads the mode on every
 * resynthesised frame. Modes 0 and 1 rebuild the spectrum through the ShiftSynthesis steps, mode 2
 * filters with the analysed phases, and mode 3 uses the inherited filter. The constructor and init
 * both size the synthesis arrays for N/2 + 1 bins, since init can change N. The range and outside
 * setters keep bandGains and pitchRatios in step.
 */
#include "audio/ChromaticPitch.h"

#include <cmath>

namespace SPECTRO {

ChromaticPitch::ChromaticPitch(int frameSize, int overlap, float samplerate)
    : ChromaticFilter(frameSize, overlap, samplerate) {
    for (float& r : pitchRatios) r = 1.0f;
    sizeSynthesis(fftFrameSize2 + 1);
}

void ChromaticPitch::init() {
    ChromaticFilter::init();
    sizeSynthesis(fftFrameSize2 + 1);
}

void ChromaticPitch::onBufferReady() {
    if (followUpdateRate || mode == 4) {
        // On this path analysis follows updaterate, and in mode 4 onComplex leaves the spectrum
        // untouched. All other cases analyse every frame, so modes 0–3 work on the current frame's
        // magnitudes and frequencies.
        ChromaticFilter::onBufferReady();
        return;
    }
    buffer2complex(nullptr, nullptr);
    complex2frequencies(nullptr);
    complex2buffer(nullptr, nullptr);
}

void ChromaticPitch::onComplex(float*) {
    switch (mode) {
    case 0: shiftPitches(); break;
    case 1: shiftMagnitudes(); break;
    case 2: filter2(); break;
    case 3: filter(nullptr); break;
    default: break;
    }
}

void ChromaticPitch::setChromaticFilterRange(int lowest, int highest, float outside) {
    ChromaticFilter::setChromaticFilterRange(lowest, highest, outside);
    silenceByRange(pitchRatios, lowest, highest);
    setOutsideRange(outside);
}

void ChromaticPitch::setOutsideRange(float value) {
    ChromaticFilter::setOutsideRange(value);
    fillOutsideRange(pitchRatios, value);
}

float ChromaticPitch::ratio(float value, float amount) {
    // With amount 2: value 1 gives 2, value 0.5 gives 1, and value −0.5 gives 1 − 0.5 + 0.5 = 1.
    if (value > 0) return 1.0f + (value * amount - 1.0f);
    if (value < 0) return 1.0f + (value + 1.0f / amount);
    return 1.0f;
}

void ChromaticPitch::setChromaticPitches(float* values, float amount) {
    if (!values) return;
    for (int t = 3; t <= 130; ++t) pitchRatios[t] = ratio(values[t], amount);
}

void ChromaticPitch::setChromaticPitch(int note, float value, float amount) {
    if (isNote(note)) pitchRatios[note + 3] = ratio(value, amount);
}

void ChromaticPitch::shiftChromatic(float silentAtOrBelow, bool scalePitch) {
    if (!hasToneMap() || !beginShift(*this)) return;
    const float nyquist = fSamplerate * 0.5f;
    for (int k = 0; k <= fftFrameSize2; ++k) {
        const float r = pitchRatios[chromaticIndex[k]];
        if (r <= silentAtOrBelow) continue;
        shiftBin(*this, k, r, nyquist, scalePitch);
    }
    synthesize(*this);
}

void ChromaticPitch::shiftPitches() { shiftChromatic(0.01f, true); }

void ChromaticPitch::shiftMagnitudes() { shiftChromatic(0.0f, false); }

void ChromaticPitch::filter2() {
    if (!hasToneMap() || !beginShift(*this) || !phases.getBuffer()) return;
    for (int k = 0; k <= fftFrameSize2; ++k) {
        // Gain 0.5 on magnitude 2 gives 1 at the bin's analysed phase; no phase is accumulated.
        synMagn[k] = bandGains[chromaticIndex[k]] * magnitudes[k];
        synFreq[k] = frequencies[k];
        complex[2 * k] = synMagn[k] * std::cos(phases[k]);
        complex[2 * k + 1] = synMagn[k] * std::sin(phases[k]);
    }
    clearUpperHalf(*this);
}

}  // namespace SPECTRO
