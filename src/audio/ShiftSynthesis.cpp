/*
 * Implements the shared resynthesis steps in the order the caller uses them. beginShift checks
 * every buffer and clears the output bins. shiftBin fills one output bin from its source bin.
 * synthesize turns the output bins into the lower half of the complex spectrum with running phases
 * and zeroes the upper half.
 */
#include "audio/ShiftSynthesis.h"

#include <cmath>
#include <cstring>

#include "audio/FFTBase.h"

namespace SPECTRO {

namespace {
bool holds(DynaBuffer& b, int count) { return b.getBuffer() && b.getSize() >= count; }
}  // namespace

int ShiftSynthesis::sourceBin(int k, float ratio, int last) {
    // Rounded half up: k 5 at ratio 2 gives 2.5, which becomes 3. Ratio 0 gives infinity for k > 0
    // and NaN for k 0, and both are rejected below.
    const float s = std::floor(static_cast<float>(k) / ratio + 0.5f);
    if (!(s >= 0.0f && s <= static_cast<float>(last))) return -1;  // also a ratio that is not a number
    return static_cast<int>(s);
}

void ShiftSynthesis::sizeSynthesis(int bins) {
    synFreq.ensure(bins);
    synMagn.ensure(bins);
    sumPhase.ensure(bins);
}

bool ShiftSynthesis::beginShift(FFTBase& fft) {
    const int bins = fft.fftFrameSize2 + 1;
    if (!holds(synFreq, bins) || !holds(synMagn, bins) || !holds(sumPhase, bins) || !holds(fft.magnitudes, bins) ||
        !holds(fft.frequencies, bins) || !holds(fft.complex, 2 * (fft.fftFrameSize + 1)))
        return false;
    // The DC bin is silenced in the analysis itself, so it never feeds an output bin.
    fft.magnitudes[0] = 0;
    fft.frequencies[0] = 0;
    // Output bins that no source reaches stay at 0.
    synMagn.clear();
    synFreq.clear();
    return true;
}

void ShiftSynthesis::shiftBin(FFTBase& fft, int k, float ratio, float limitHz, bool scalePitch) {
    const int s = sourceBin(k, ratio, fft.fftFrameSize2);
    if (s < 0) return;
    const float f = scalePitch ? fft.frequencies[s] * ratio : fft.frequencies[s];
    // A bin whose frequency is over the limit keeps the 0 left by beginShift.
    if (f > limitHz) return;
    synMagn[k] = scalePitch ? fft.magnitudes[s] : fft.magnitudes[s] * ratio;
    synFreq[k] = f;
}

void ShiftSynthesis::synthesize(FFTBase& fft) {
    fft.frequencies2complex(synMagn.getBuffer(), synFreq.getBuffer(), sumPhase.getBuffer(), nullptr);
    clearUpperHalf(fft);
}

void ShiftSynthesis::clearUpperHalf(FFTBase& fft) {
    const int n = fft.fftFrameSize;
    if (!holds(fft.complex, 2 * n)) return;
    // `complex` is interleaved, so bin N/2 + 1 starts at float N + 2, and N − 2 floats reach the
    // end of bin N − 1.
    std::memset(fft.complex.getBuffer() + n + 2, 0, sizeof(float) * static_cast<size_t>(n - 2));
}

}  // namespace SPECTRO
