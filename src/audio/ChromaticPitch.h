#pragma once
// Chromatic pitch: resynthesises a mono signal in place with per-semitone settings, by mode:
//   0  shift pitches: each output bin takes source bin k / r with its frequency times r,
//   1  shift magnitudes: the same source bin with its magnitude times r, frequency kept,
//   2  filter with the analysed phases: magnitudes times the tone's gain,
//   3  the chromatic filter,
//   any other value: the spectrum as analysed.
// Modes 0 and 1 take r from `pitchRatios` of the output bin's tone; modes 2 and 3 take the
// gain from `bandGains`. Analysis runs on every frame unless `followUpdateRate` is set (or
// the mode is 4). Processing allocates nothing. Not thread-safe.

#include "audio/ChromaticFilter.h"
#include "audio/ShiftSynthesis.h"

namespace SPECTRO {

class ChromaticPitch : public ChromaticFilter, public ShiftSynthesis {
public:
    // Every ratio starts at 1, mode 0, analysis on every frame.
    ChromaticPitch(int frameSize, int overlap, float samplerate);
    ~ChromaticPitch() override = default;

    void init() override;
    void onBufferReady() override;
    void onComplex(float* spectrum) override;
    // The chromatic filter's range rule on the gains and on the ratios.
    void setChromaticFilterRange(int lowest, int highest, float outside) override;
    // Gains and ratios of the tones outside the MIDI range.
    void setOutsideRange(float value) override;

    virtual void setMode(int m) { mode = m; }
    virtual int getMode() { return mode; }
    // Ratios of tones 3…130 from `values` indexed by tone (131 entries at least).
    virtual void setChromaticPitches(float* values, float amount);
    // Ratio of one note: 1 + (p × a − 1) for p > 0, 1 + (p + 1/a) for p < 0, 1 for p = 0.
    virtual void setChromaticPitch(int note, float value, float amount);
    virtual void shiftPitches();
    virtual void shiftMagnitudes();
    virtual void filter2();

    float pitchRatios[Scala::kTones];
    bool followUpdateRate = false;
    int mode = 0;

private:
    static float ratio(float value, float amount);
    // Modes 0 and 1; a bin whose ratio is at or below `silentAtOrBelow` stays silent.
    void shiftChromatic(float silentAtOrBelow, bool scalePitch);
};

}  // namespace SPECTRO
