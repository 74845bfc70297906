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

#include "audio/fx/misc/Globals.h"

class Filter2 {
public:
    virtual ~Filter2() {}
    virtual void process(float* buffer) {}  // [render]
    virtual void setFrequency(float frequency) {}
    virtual void setFrequency_and_Q(float frequency, float q) {}
    virtual void setQ(float q) {}
    virtual void setGain(float dB) {}

    float outputGain;
};

// Decibels to a linear factor, as every filter of the family computes it.
inline double dBToLinear(double dB)
{
    return std::exp(dB * 2.302585093 / 20.0);
}

// True when `frequency` lies above the Nyquist guard of the current SAMPLE_RATE.
inline bool isAboveNyquistGuard(float frequency)
{
    return (double)frequency > (double)(SAMPLE_RATE / 2) - 500.0;
}

// Ratio of the larger to the smaller of two frequencies (infinite when the old one is 0).
inline float frequencyJump(float oldFrequency, float newFrequency)
{
    if (oldFrequency <= 0.0f)
        return INFINITY;
    return oldFrequency < newFrequency ? newFrequency / oldFrequency : oldFrequency / newFrequency;
}
