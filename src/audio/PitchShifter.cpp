/*
 * Implements the pitch shifter's FFTBase callbacks. Each completed input buffer becomes complex
 * data and, unless the ratio is 1, bin frequencies. The analysis callback then moves the ratio one
 * glide step, rebuilds every bin from its source bin through ShiftSynthesis, and transforms back.
 */
#include "audio/PitchShifter.h"

namespace SPECTRO {

namespace {
constexpr long kGlideFrames = 12;
}  // namespace

PitchShifter::PitchShifter(int frameSize, int overlap, float samplerate)
    : FFTBase(frameSize, overlap, samplerate), frequencyLimit(samplerate * 0.5f) {
    shiftInterpolator.setInitialValue(1.0f);
    // The synthesis buffers need one float per bin, N/2 + 1.
    sizeSynthesis(fftFrameSize2 + 1);
}

void PitchShifter::init() {
    FFTBase::init();
    sizeSynthesis(fftFrameSize2 + 1);
}

void PitchShifter::process(float* samples, int count) {
    // A ratio of exactly 1 skips streaming entirely, which is why that case adds no latency.
    if (!samples || shift == 1.0f) return;
    for (int i = 0; i < count; ++i) samples[i] = streamSample(samples[i]);
}

void PitchShifter::onBufferReady() {
    buffer2complex(nullptr, nullptr);
    if (shift != 1.0f) complex2frequencies(nullptr);
}

void PitchShifter::onAnalysis(float*, float*) {
    if (shift != 1.0f) shiftPitch();
    complex2buffer(nullptr, nullptr);
}

void PitchShifter::setShift(float ratio) {
    shift = ratio;
    shiftInterpolator.setDestinationValue(ratio, kGlideFrames);
}

void PitchShifter::shiftPitch() {
    if (!beginShift(*this)) return;
    // The glided ratio is used, not `shift`, so a new target is approached one step per frame.
    const float r = shiftInterpolator.getValue();
    if (r <= 0) return;
    for (int k = 0; k <= fftFrameSize2; ++k) shiftBin(*this, k, r, frequencyLimit, true);
    synthesize(*this);
}

}  // namespace SPECTRO
