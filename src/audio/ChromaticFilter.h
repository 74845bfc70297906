#pragma once
// Chromatic filter: filters a mono signal in place with one gain per semitone. Each frame
// is analysed in chromatic mode (on every `updaterate`-th frame), which sorts the bins into
// the 140 tones of the scale; every frame is then resynthesised with each bin scaled by
// the gain of its tone. The output is one frame (N samples) late: the FIFO's latency
// plus the hop that the overlap-add holds back.
//
// Gains are indexed by tone (tone = MIDI note + 3); notes run from −3 to 136 and setters
// ignore notes outside that. Chromatic mode is switched on by the constructor and must
// stay on. Processing allocates nothing: the per-note sums of `scala` are kept, the
// tones' bin lists stay empty. Not thread-safe: set and process on one thread.

#include "audio/Analyzer.h"

namespace SPECTRO {

class ChromaticFilter : public Analyzer {
public:
    // Frame size N (a power of two), overlap (divides N), sample rate in Hz. Every gain
    // starts at 1; range mode keeps the range.
    ChromaticFilter(int frameSize, int overlap, float samplerate);
    ~ChromaticFilter() override;

    // Filters `count` samples in place.
    void process(float* samples, int count) override;
    void onBufferReady() override;
    // Filters `complex`, whatever spectrum is passed.
    void onComplex(float* spectrum) override;
    // Groups the frame through `createChromaticSpectrum`.
    void createSpectrum() override;

    // Tones of notes 0…127 outside lowest…highest are silenced (inside it when inverted);
    // the other gains stay; then `setOutsideRange(outside)`.
    virtual void setChromaticFilterRange(int lowest, int highest, float outside);
    // Gains of tones 3…130, read from `gains` indexed by tone (131 entries at least), as
    // `setChromaticFilterBand` stores them; then `setOutsideRange(outside)`.
    virtual void setChromaticFilterBands(float* gains, float outside);
    // Stores 2 × gain, squared when that exceeds 1 (0.25 → 0.5, 1 → 4).
    virtual void setChromaticFilterBand(int note, float gain);
    // Stores the gain as given.
    virtual void setChromaticFilterBand2(int note, float gain);
    virtual void setInverted(bool on);
    // Gain of the tones outside the MIDI range: 0, 1, 2 and 131…139.
    virtual void setOutsideRange(float gain);
    // Scales each bin 0…N/2 of `spectrum` (default `complex`), and its mirror N − k, by
    // the gain of its tone.
    virtual void filter(float* spectrum);
    // The analyser's grouping of the frame's bins, without bin records.
    virtual void createChromaticSpectrum();

    float bandGains[Scala::kTones];
    bool inverted = false;

protected:
    static bool isNote(int note) { return note >= -3 && note <= Scala::kTones - 4; }
    // Zeroes the values of tones 3…130 that the range rule silences.
    void silenceByRange(float* values, int lowest, int highest) const;
    // Writes `value` to tones 0, 1, 2 and 131…139.
    static void fillOutsideRange(float* values, float value);
};

}  // namespace SPECTRO
