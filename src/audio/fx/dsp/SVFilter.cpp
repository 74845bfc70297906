/*
 * Runs a block through up to six identical state-variable sections in series; each section updates
 * low, high, band and notch per sample and outputs the one the type selects. Setters store the
 * frequency, Q, type or stage count and recompute the shared coefficients. When
 * frequencyChangeNeedsCrossfade flags a frequency change, the previous coefficients are kept so
 * process can crossfade from them.
 */
#include "audio/fx/dsp/SVFilter.h"

#include <cmath>

SVFilter::SVFilter(unsigned char type_, float frequency_, float q_, unsigned char stages_) {
    initialized = false;
    initialize(type_, frequency_, q_, stages_);
}

SVFilter::~SVFilter() {}

void SVFilter::initialize(unsigned char type_, float frequency_, float q_, unsigned char stages_) {
    stages = stages_;
    type = type_;
    frequency = frequency_;
    q = q_;
    gain = 1.0f;
    outputGain = 1.0f;
    needsInterpolation = 0;
    firstTime = 1;
    // stages counts the sections beyond the first, so 5 means the six sections the state array
    // holds.
    if (stages >= 5) stages = 5;
    cleanup();
    setFrequency_and_Q(frequency_, q_);
    initialized = true;
}

void SVFilter::finalize(SVFilter*) { initialized = false; }

void SVFilter::cleanup() {
    for (int i = 0; i < kMaxSections; ++i) states[i] = FStage{};
    aboveNyquist = 0;
    oldAboveNyquist = 0;
}

void SVFilter::computefiltercoefs() {
    params.f = (float)(frequency / SAMPLE_RATE * 4.0);
    if (params.f > 0.99999f) params.f = 0.99999f;
    // Q 1 gives a damping of 1 - 0.5 = 0.5. With stages 1, the root 1/(stages+1) makes it 0.707
    // per section, and qSqrt (0.841) scales the input.
    params.q = (float)(1.0 - std::atan(std::sqrt((double)q)) * 2.0 / 3.1415926536);
    params.q = (float)std::pow((double)params.q, 1.0 / (stages + 1));
    params.qSqrt = std::sqrt(params.q);
}

void SVFilter::setFrequency(float f) {
    if (f < 0.1f) f = 0.1f;
    if (frequencyChangeNeedsCrossfade(frequency, f, aboveNyquist, oldAboveNyquist)) {
        oldParams = params;
        // The first frequency set, from initialize, only saves the old coefficients and requests
        // no crossfade.
        if (!firstTime) needsInterpolation = 1;
    }
    frequency = f;
    computefiltercoefs();
    firstTime = 0;
}

void SVFilter::setFrequency_and_Q(float f, float q_) {
    q = q_;
    setFrequency(f);
}

void SVFilter::setQ(float q_) {
    q = q_;
    computefiltercoefs();
}

void SVFilter::setType(int type_) {
    type = type_;
    computefiltercoefs();
}

void SVFilter::setGain(float dB) {
    gain = (float)dBToLinear(dB);
    computefiltercoefs();
}

void SVFilter::setStages(int stages_) {
    stages = settableStages(stages_);
    cleanup();
    computefiltercoefs();
}

void SVFilter::singlefilterout(float* buffer, int n, FStage& x, const FParams& p) {
    for (int i = 0; i < n; ++i) {
        x.low = x.low + p.f * x.band;
        x.high = p.qSqrt * buffer[i] - x.low - p.q * x.band;
        x.band = p.f * x.high + x.band;
        x.notch = x.high + x.low;
        switch (type) {
        case 1: buffer[i] = x.high; break;
        case 2: buffer[i] = x.band; break;
        case 3: buffer[i] = x.notch; break;
        default: buffer[i] = x.low; break;
        }
    }
}

void SVFilter::process(float* buffer) {
    const auto sections = [this](float* block, int n, bool old) {
        for (int s = 0; s <= stages; ++s) singlefilterout(block, n, states[s], old ? oldParams : params);
    };
    processWithCrossfade(buffer, crossfadeBlock, needsInterpolation, outputGain, sections);
}
