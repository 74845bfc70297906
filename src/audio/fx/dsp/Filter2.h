#pragma once
// Filter2: the interface of the block filters (AnalogFilter, SVFilter, FormantFilter).
//
// A filter processes one block of SOUND_BUFFER_SIZE samples in place. Frequencies are in Hz
// (the formant filter takes a position in its vowel sequence instead), gains in decibels.
// An owner holding only a Filter2 pointer can drive the filter and delete it through it.
//
// Shared conventions: decibels become exp(dB * 2.302585093 / 20); a filter of `stages` s runs
// s + 1 identical sections; a frequency above SAMPLE_RATE / 2 - 500 is "above the guard", and
// a frequency jump of more than 3:1 or across the guard is crossfaded over one block.

#include <cmath>

#include "audio/fx/dsp/BlockLimit.h"
#include "audio/fx/misc/Globals.h"

class Filter2 {
public:
    virtual ~Filter2() {}
    virtual void process(float* /*buffer*/) {}  // [render]
    virtual void setFrequency(float /*frequency*/) {}
    virtual void setFrequency_and_Q(float /*frequency*/, float /*q*/) {}
    virtual void setQ(float /*q*/) {}
    virtual void setGain(float /*dB*/) {}

    float outputGain;
};

// Decibels to a linear factor, as every filter of the family computes it.
inline double dBToLinear(double dB) { return std::exp(dB * 2.302585093 / 20.0); }

// True when `frequency` lies above the Nyquist guard of the current SAMPLE_RATE.
inline bool isAboveNyquistGuard(float frequency) { return (double)frequency > (double)(SAMPLE_RATE / 2) - 500.0; }

// Ratio of the larger to the smaller of two frequencies (infinite when the old one is 0).
inline float frequencyJump(float oldFrequency, float newFrequency) {
    if (oldFrequency <= 0.0f) return INFINITY;
    return oldFrequency < newFrequency ? newFrequency / oldFrequency : oldFrequency / newFrequency;
}

// The stage count a filter's setStages keeps: at most 4 (the constructors allow 5).
inline int settableStages(int requested) {
    const int stages = requested < 5 ? requested : 4;
    // A negative count would run no section at all; keep at least the first.
    return stages < 0 ? 0 : stages;
}

// Bookkeeping of a frequency change in a crossfading filter: moves the above-guard flag into
// `oldAboveNyquist`, sets it for the new frequency and tells whether the change is large enough
// (more than 3:1, or across the guard) that the response before it must be kept for a crossfade.
inline bool frequencyChangeNeedsCrossfade(float oldFrequency, float newFrequency, int& aboveNyquist,
                                          int& oldAboveNyquist) {
    const float ratio = frequencyJump(oldFrequency, newFrequency);
    oldAboveNyquist = aboveNyquist;
    aboveNyquist = isAboveNyquistGuard(newFrequency) ? 1 : 0;
    return ratio > 3.0f || aboveNyquist != oldAboveNyquist;
}

// [render] One block through a crossfading filter. `runSections(block, n, old)` filters
// `block` in place through every section, with the response kept before the last large
// frequency change when `old` is true. While a crossfade is pending, a copy of the input goes
// through the old response and the block fades from that result to the new one; then the whole
// block takes the output gain.
template <class Sections>
void processWithCrossfade(float* buffer, float* crossfadeBlock, int& needsInterpolation, float outputGain,
                          Sections runSections) {
    const int n = blockFrames();
    if (needsInterpolation) {
        for (int i = 0; i < n; ++i) crossfadeBlock[i] = buffer[i];
        runSections(crossfadeBlock, n, true);
    }
    runSections(buffer, n, false);
    if (needsInterpolation) {
        for (int i = 0; i < n; ++i) {
            const float x = (float)i / (float)n;
            buffer[i] = (float)((double)crossfadeBlock[i] * (1.0 - x) + (double)buffer[i] * x);
        }
        needsInterpolation = 0;
    }
    for (int i = 0; i < n; ++i) buffer[i] *= outputGain;
}
