#pragma once
// Cascade of up to four state-variable sections (three in use) with a normalised cutoff
// mapped through the modulator's logarithmic ramp. The crossover uses it as a
// splitter: the three-pointer forms write the filtered sample and "input minus filtered"
// as the rest, so output + rest is the input again.
//
// Render thread: never allocates, locks or does I/O.

#include "audio/Interpolator2.h"
#include "audio/Modulator.h"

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

    // Stages the filter runs: one, plus one for each of 1, 2 and 3 that fPoles exceeds.
    int activeStages() const { return 1 + (fPoles > 1) + (fPoles > 2) + (fPoles > 3); }

    // Every running stage takes the same input with the same coefficients, so stages that
    // hold the same state compute the same values: running the first alone is exact.
    bool stagesIdentical() const {
        const int stages = activeStages();
        return (stages < 2 || (b2 == b1 && r2 == r1)) && (stages < 3 || (b3 == b1 && r3 == r1)) &&
               (stages < 4 || (b4 == b1 && r4 == r1));
    }

    // One sample through the first stage alone; `b` and `r` are its state, held by the
    // caller. Equals the full filter's output while its stages are identical.
    float runFirstStage(float x, bool highPass, float& b, float& r) const {
        float low, high;
        stage(0.5f * x, b, r, cf, cq, low, high);
        return (highPass ? high : low) * booster;
    }

    // Hands the first stage's state to every running stage.
    void setRunningStages(float b, float r) {
        const int stages = activeStages();
        b1 = b;
        r1 = r;
        if (stages > 1) b2 = b, r2 = r;
        if (stages > 2) b3 = b, r3 = r;
        if (stages > 3) b4 = b, r4 = r;
    }

    // Read access for tests, and the stage count and states they set up.
    float requestedCutoff() const { return fCutoff; }
    float cutoffValue() const { return cutoff; }
    float frequencyCoefficient() const { return cf; }
    float dampingCoefficient() const { return cq; }
    float outputGain() const { return booster; }
    float poles() const { return fPoles; }
    void setPoles(float value) { fPoles = value; }
    // Stage 1 to 4: its band state b and low state r.
    float bandState(int stage) const {
        const float b[4] = {b1, b2, b3, b4};
        return b[stageIndex(stage)];
    }
    float lowState(int stage) const {
        const float r[4] = {r1, r2, r3, r4};
        return r[stageIndex(stage)];
    }
    void setStageState(int stage, float b, float r) {
        float* const bands[4] = {&b1, &b2, &b3, &b4};
        float* const lows[4] = {&r1, &r2, &r3, &r4};
        *bands[stageIndex(stage)] = b;
        *lows[stageIndex(stage)] = r;
    }

private:
    static int stageIndex(int stage) { return stage < 1 ? 0 : (stage > 4 ? 3 : stage - 1); }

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
