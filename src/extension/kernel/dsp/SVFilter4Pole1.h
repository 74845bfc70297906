#pragma once
// Cascade of up to four state-variable sections (three in use) with a normalised cutoff
// mapped through the modulator's logarithmic ramp. The crossover uses it as a
// splitter: the three-pointer forms write the filtered sample and "input minus filtered"
// as the rest, so output + rest is the input again.
//
// Render thread: never allocates, locks or does I/O.

#include "audio/Modulator.h"
#include "extension/kernel/dsp/Interpolator2.h"

class SVFilter4Pole1 {
public:
    SVFilter4Pole1() { init(); }

    void init() {
        cutoff = resonance = booster = cf = cq = 0;
        b1 = r1 = b2 = r2 = b3 = r3 = b4 = r4 = 0;
        reset();
    }

    void reset() {
        cutoff = resonance = booster = cf = cq = 0;
        b1 = r1 = b2 = r2 = b3 = r3 = b4 = r4 = 0;
        fMode = 0;
        fCutoff = 0.5f;
        fResonance = 0;
        processParameters();
    }

    void setCutoff(float value) {
        fCutoff = value;
        processParameters();
    }

    void setSamplerate(float value) { fSamplerate = value; }

    void processParameters() {
        float c = Modulator::getValueFrequencyScaled(fCutoff);
        // The floor keeps a cutoff of 0 passing a very low band instead of freezing.
        if (static_cast<double>(c) < 0.0012) c = 0.0012f;
        else if (c > 1.0f) c = 1.0f;
        const float r = fResonance < 0 ? 0 : (fResonance > 1 ? 1 : fResonance);
        if (cutoff == c && resonance == r) return;
        cutoff = c;
        resonance = r;
        const float q = r * r + 0.05f;
        booster = 0.7f + (1.0f - q);
        cf = c;
        cq = 1.0f / (q * (1.0f + (1.0f - c)) * 25.0f);
    }

    void processSampleHP(float* sample) { *sample = run(*sample, true); }
    void processSampleLP(float* sample) { *sample = run(*sample, false); }

    // `rest` may be `input`; `output` must not be.
    void processSampleHP(float* input, float* output, float* rest) {
        *output = run(*input, true);
        *rest = *input - *output;
    }
    void processSampleLP(float* input, float* output, float* rest) {
        *output = run(*input, false);
        *rest = *input - *output;
    }

    void processBufferHP(float* input, float* output, float* rest, int count) {
        for (int i = 0; i < count; ++i) processSampleHP(input + i, output + i, rest + i);
    }
    void processBufferLP(float* input, float* output, float* rest, int count) {
        for (int i = 0; i < count; ++i) processSampleLP(input + i, output + i, rest + i);
    }

    float fPoles = 3;
    float fMode = 0;
    float fSamplerate = 48000;
    float f = 0;
    float fCutoff = 0.5f;
    float fResonance = 0;
    float cutoff = 0.5f;
    float resonance = 0;
    float booster = 0;
    float cf = 0;
    float cq = 0;
    float b1 = 0, r1 = 0, b2 = 0, r2 = 0, b3 = 0, r3 = 0, b4 = 0, r4 = 0;
    Interpolator2 interpolator;
    Modulator modulator;

private:
    static void stage(float input, float& b, float& r, float cf, float cq, float& low, float& high) {
        low = r + cf * b;
        high = input - low - cq * b;
        b = cf * high + b;
        r = low;
    }

    float run(float x, bool highPass) {
        const float in = 0.5f * x;
        float low, high;
        stage(in, b1, r1, cf, cq, low, high);
        if (fPoles > 1) stage(in, b2, r2, cf, cq, low, high);
        if (fPoles > 2) stage(in, b3, r3, cf, cq, low, high);
        if (fPoles > 3) stage(in, b4, r4, cf, cq, low, high);
        return (highPass ? high : low) * booster;
    }
};
