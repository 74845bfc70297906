/*
 * Runs two streams through aligned FIFOs: the modulator through the base input and output, and the
 * second signal through input2 at the same iterator slot. On each full frame the modulator is
 * transformed and analysed, and its bins are regrouped by semitone on every 8th analysis. The
 * second signal is then transformed into complex2 and resynthesised, with onComplex multiplying it
 * by the modulator before the inverse transform. The constructor and init size input2, complex2
 * and toneMap for the current N.
 */
#include "audio/CrossModulator.h"

#include <algorithm>
#include <climits>

#include "audio/ToneMap.h"

namespace SPECTRO {

namespace {
constexpr int kGroupingInterval = 8;  // frames between two groupings of the modulator
constexpr int kLastNoteEnd = Scala::kTones - 3;
}  // namespace

CrossModulator::CrossModulator(int frameSize, int overlap, float samplerate) : FFTBase(frameSize, overlap, samplerate) {
    sizeBuffers();
}

void CrossModulator::init() {
    FFTBase::init();
    sizeBuffers();
}

void CrossModulator::sizeBuffers() {
    const int n = fftFrameSize;
    input2.ensure(n);
    complex2.ensure(2 * (n + 1));
    if (toneMapSize < fftFrameSize2 + 1) {
        toneMapSize = fftFrameSize2 + 1;
        toneMap = std::make_unique<int[]>(static_cast<size_t>(toneMapSize));
    }
}

void CrossModulator::process(float*, int) {}

void CrossModulator::process(float* modulator, float* modulated, int count) {
    const int n = fftFrameSize;
    if (!modulator || !modulated || input.getSize() < n || output.getSize() < n || input2.getSize() < n) return;
    for (int i = 0; i < count; ++i) {
        // Written before streamSample advances iterator and perhaps runs a frame, so both samples
        // occupy the same slot.
        input2[iterator] = modulated[i];
        modulated[i] = streamSample(modulator[i]);
    }
}

void CrossModulator::onBufferReady() {
    const int n = fftFrameSize;
    if (input2.getSize() < n || complex2.getSize() < 2 * (n + 1)) return;
    buffer2complex(nullptr, nullptr);
    complex2frequencies(nullptr);
    // The modulator goes first so that `complex` still holds its spectrum when crossmodulate runs.
    // input2 is shifted here because streamSample shifts only `input`.
    buffer2complex(input2.getBuffer(), complex2.getBuffer());
    complex2buffer(complex2.getBuffer(), nullptr);
    shiftInput(input2.getBuffer());
}

void CrossModulator::onAnalysis(float*, float*) {
    const int n = analysisCount;
    // The count is read before it advances, so the very first analysis groups. Wrapping at INT_MAX
    // avoids signed overflow.
    analysisCount = analysisCount == INT_MAX ? 0 : analysisCount + 1;
    if (n % kGroupingInterval == 0) createChromaticBands();
}

void CrossModulator::onComplex(float* spectrum) {
    if (spectrum && spectrum == complex2.getBuffer()) crossmodulate();
}

void CrossModulator::setRange(int low, int high) {
    // kLastNoteEnd is kTones − 3, which is 137, so setRange(−5, 200) stores 0 and 137.
    rangeLow = std::clamp(low, 0, kLastNoteEnd);
    rangeHigh = std::clamp(high, 0, kLastNoteEnd);
}

void CrossModulator::createChromaticBands() {
    const int bins = fftFrameSize2 + 1;
    if (!toneMap || toneMapSize < bins || !magnitudes.getBuffer() || !frequencies.getBuffer()) return;
    sumBinsByTone(scala, frequencies.getBuffer(), magnitudes.getBuffer(), bins, toneMap.get(), rangeLow, rangeHigh);
}

void CrossModulator::crossmodulate() {
    const int n = fftFrameSize;
    const int half = fftFrameSize2;
    if (!toneMap || toneMapSize < half + 1 || complex.getSize() < 2 * (n + 1) || complex2.getSize() < 2 * (n + 1))
        return;
    const float* levels = scala.getChromatic(0, kLastNoteEnd, true);
    const float a = amount;
    float* mod = complex.getBuffer();
    float* out = complex2.getBuffer();
    for (int k = 0; k <= half; ++k) {
        // Levels are kept by note; the tones below note 0 have none.
        const int note = toneMap[k] - 3;
        // Bins of tones 0…2 get gain 0 and fall silent. Real and imaginary parts are scaled
        // separately, not as complex products.
        const float g = note >= 0 ? levels[note] : 0.0f;
        out[2 * k] *= mod[2 * k] * a * g;
        out[2 * k + 1] *= mod[2 * k + 1] * a * g;
        if (k > 0 && k < half) {
            const int m = n - k;  // the negative frequency of bin k
            out[2 * m] *= mod[2 * m] * a * g;
            out[2 * m + 1] *= mod[2 * m + 1] * a * g;
        }
    }
}

}  // namespace SPECTRO
