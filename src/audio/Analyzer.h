#pragma once
// Spectrum analyser: analyses one frame every `updaterate` hops of mono or stereo input,
// keeps normalised and peak-hold magnitudes and, in chromatic mode, sorts each frame's bins
// into the 140 tones of its scale and sums magnitudes per note. Produces no audio.
//
// The render kernel holds one (4096 / 2 / 48000 Hz) and only re-rates and resets it.
// Construction prints one diagnostics line. Chromatic frames allocate one record per bin;
// outside chromatic mode an analysed frame allocates nothing. Not thread-safe.

#include "audio/FFTBase.h"
#include "audio/Scala.h"

namespace SPECTRO {

class Analyzer : public FFTBase {
public:
    Analyzer(int frameSize, int overlap, float samplerate);
    ~Analyzer() override;

    void setSamplerate(float samplerate) override;
    void process(float* samples, int count) override;
    void init() override;
    void clear() override;
    void onBufferReady() override;
    void onAnalysis(float* freqs, float* mags) override;

    // Updates per second; 0 or less analyses every frame until the next setSamplerate.
    virtual void setUpdateRate(int updatesPerSecond);
    virtual void setChromatic(bool on);
    // Feeds left[i] + right[i].
    virtual void process(float* left, float* right, int count);
    virtual void createSpectrum();

    Scala scala;
    int* chromaticIndex = nullptr;  // tone of each bin, N/2 + 1 entries, in chromatic mode
    bool chromatic = false;
    int lUpdaterate = 128;
    int skip = 0;
    int updaterate = 1;

protected:
    // Counts a frame; true on every `updaterate`-th, starting with the first after a clear.
    bool nextFrameDue();
    // True when `chromaticIndex` holds an entry for every bin of the current frame size.
    bool hasToneMap() const { return chromaticIndex && chromaticIndexSize >= fftFrameSize2 + 1; }

private:
    int framesPerUpdate(int updatesPerSecond) const;
    void makeChromaticIndex();
    int chromaticIndexSize = 0;
};

}  // namespace SPECTRO
