#pragma once
// Pitch shifter: moves the pitch of a mono signal in place by a ratio, using the true bin
// frequencies of the phase-vocoder analysis. A new ratio is reached in a glide of 12
// frames, one step per analysed frame. While the ratio is exactly 1 the shifter does
// nothing at all (no latency); otherwise the output is one frame (N samples) late.
//
// Processing allocates nothing. Not thread-safe.

#include "audio/FFTBase.h"
#include "audio/Interpolator2.h"
#include "audio/ShiftSynthesis.h"

namespace SPECTRO {

class PitchShifter : public FFTBase, public ShiftSynthesis {
public:
    // Frame size N (a power of two), overlap (divides N), sample rate in Hz. Ratio 1;
    // output above half the sample rate is silenced.
    PitchShifter(int frameSize, int overlap, float samplerate);
    ~PitchShifter() override = default;

    void process(float* samples, int count) override;
    void init() override;
    void onBufferReady() override;
    // Shifts (unless the ratio is 1) and resynthesises; no normalisation.
    void onAnalysis(float* freqs, float* mags) override;

    // Target ratio; the ratio in use glides to it over 12 frames.
    virtual void setShift(float ratio);
    virtual float getShift() { return shift; }
    using FFTBase::onComplex;
    virtual void onComplex() {}
    // One glide step, then each output bin k from source bin k / ratio at the ratio times
    // its frequency. A ratio of 0 or less leaves the analysed spectrum as it is.
    virtual void shiftPitch();

    float shift = 1.0f;
    Interpolator2 shiftInterpolator;
    float frequencyLimit;
};

}  // namespace SPECTRO
