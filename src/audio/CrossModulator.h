#pragma once
// Cross-modulator: shapes a second signal with the spectrum of a modulating one. Each
// frame the modulator is analysed and, on every 8th frame (0, 8, 16 …), its bins are
// grouped into semitones and summed per note over the range; the second signal's spectrum
// is then multiplied, part by part, by the modulator's spectrum, the amount and the
// modulator's averaged, normalised level of the bin's note. The second signal is replaced
// by the result, one frame (N samples) late.
//
// Processing allocates nothing (the scale's per-note sums are kept, its bin lists stay
// empty). Not thread-safe.

#include <memory>

#include "audio/FFTBase.h"
#include "audio/Scala.h"

namespace SPECTRO {

class CrossModulator : public FFTBase {
public:
    // Frame size N (a power of two), overlap (divides N), sample rate in Hz. Amount 1,
    // range notes 0…136.
    CrossModulator(int frameSize, int overlap, float samplerate);
    ~CrossModulator() override = default;

    // Needs two signals: does nothing.
    void process(float* samples, int count) override;
    void init() override;
    void onBufferReady() override;
    // Counts analysed frames and groups the modulator on every 8th; no normalisation.
    void onAnalysis(float* freqs, float* mags) override;
    // Runs `crossmodulate` when the spectrum is the second signal's.
    void onComplex(float* spectrum) override;

    // Notes whose sums are accumulated: low … high − 1, kept within 0…137.
    virtual void setRange(int low, int high);
    virtual void setAmount(float value) { amount = value; }
    virtual float getAmount() { return amount; }
    // Modulator samples, modulated samples (replaced by the output), count.
    virtual void process(float* modulator, float* modulated, int count);
    virtual void crossmodulate();
    virtual void createChromaticBands();

    float amount = 1.0f;
    int rangeLow = 0;
    int rangeHigh = Scala::kTones - 3;
    DynaBuffer input2;
    DynaBuffer complex2;
    Scala scala;
    int analysisCount = 0;
    std::unique_ptr<int[]> toneMap;  // tone index of each bin, N/2 + 1 entries

private:
    void sizeBuffers();
    int toneMapSize = 0;
};

}  // namespace SPECTRO
