#pragma once
// Phase-vocoder resynthesis shared by the pitch processors: output bin k takes the
// magnitude and true frequency of source bin k / ratio (rounded half up) and is rebuilt
// with a running phase of its own, so a moved partial keeps a continuous phase.
//
// The three buffers hold N/2 + 1 floats; they keep their content between frames and
// `sumPhase` runs for the life of the object (a clear of the analysis leaves it alone).
// Every step does nothing while a buffer is missing. Allocates only in `sizeSynthesis`.

#include "audio/DynaBuffer.h"

namespace SPECTRO {

class FFTBase;

class ShiftSynthesis {
public:
    DynaBuffer synFreq;   // frequency of each output bin, Hz
    DynaBuffer synMagn;   // magnitude of each output bin
    DynaBuffer sumPhase;  // running output phase of each bin

    // Source bin of output bin k under `ratio`; −1 when it falls outside 0…last.
    static int sourceBin(int k, float ratio, int last);

protected:
    // Grows the buffers to `bins` floats.
    void sizeSynthesis(int bins);
    // Silences the analysed DC bin and clears the output magnitudes and frequencies;
    // false (and nothing done) when a buffer is missing.
    bool beginShift(FFTBase& fft);
    // Output bin k from source bin k / ratio: with `scalePitch` the source frequency times
    // the ratio at the source magnitude, else the source frequency at the magnitude times
    // the ratio. Stays silent when the source is outside the frame or the frequency
    // exceeds `limitHz`.
    void shiftBin(FFTBase& fft, int k, float ratio, float limitHz, bool scalePitch);
    // Lower half of `complex` from the output bins with running phases; upper half zeroed.
    void synthesize(FFTBase& fft);
    // Zeroes bins N/2 + 1 … N − 1 of `complex`.
    static void clearUpperHalf(FFTBase& fft);
};

}  // namespace SPECTRO
