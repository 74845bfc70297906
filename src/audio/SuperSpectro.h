#pragma once
// Wavelet resynthesiser: rebuilds the range from about 110 Hz to 880 Hz of a mono signal
// in place through a bank of Gaussian windows in the frequency domain, one per scale on a
// geometric ladder (scale ≈ N × fs / frequency / N, from fs / 880 up to fs / 110). Each
// scale takes the real parts of the bins within ±10 % of N / scale, weighted by
// `wavelet`, transforms them back and adds one hop of the overlap-add into the output;
// the output runs `inFifoLatency` samples behind the input. At 48 kHz a frame runs 382
// scales.
//
// Every scale adds its own hop and moves the accumulator on, so one frame's output is the
// sum of that frame's resynthesis folded over the hops, and only the real parts of the
// bins are kept: a cosine with a whole number of periods per hop comes back as the same
// cosine, other signals come back coloured.
//
// Processing allocates nothing. Not thread-safe.

#include "audio/FFTBase.h"

namespace SPECTRO {

class SuperSpectro : public FFTBase {
public:
    // Frame size N (a power of two), overlap (divides N), sample rate in Hz.
    SuperSpectro(int frameSize, int overlap, float samplerate);
    ~SuperSpectro() override = default;

    // Does nothing for a null buffer.
    void process(float* samples, int count) override;
    void init() override;
    void clear() override;
    void onBufferReady() override;
    // Adds (not copies) one hop of the accumulator into `destination` (default `output`).
    void doOutput(float* destination) override;
    void onComplex(float*) override {}

    // Resynthesises one scale's spectrum: inverse transform, overlap-add, one hop added to
    // `output`, shift of the accumulator. The scale is not used.
    virtual void complex2buffer2(float* spectrum, float scale);

    // Gaussian weight of bin k at time scale t (scale / N) for c cycles:
    // √(t·c) × 1.8827925… × e^(−x²/2) with x = 2π·k·t·c − 2π·c.
    static float wavelet(float k, float t, float c);

    DynaBuffer waveletComplex;
};

}  // namespace SPECTRO
