/*
 * Implements a cascaded biquad. `initialize` resets all state and derives coefficients, and every
 * setter goes through `computefiltercoefs`. `process` runs stages + 1 sections that share one
 * coefficient set but keep separate input and output histories. Before a large frequency change,
 * `setFrequency` copies the coefficients and histories into the old set, so `processWithCrossfade`
 * can run a block through both responses and blend them. `H` reads only the current coefficients
 * and ignores `outputGain` and any pending crossfade.
 */
#include "audio/fx/dsp/AnalogFilter.h"

#include <cmath>

// `initialized` is cleared first, so it reads false until `initialize` finishes.
AnalogFilter::AnalogFilter(unsigned char type_, float frequency_, float q_, unsigned char stages_) {
    initialized = false;
    initialize(type_, frequency_, q_, stages_);
}

AnalogFilter::~AnalogFilter() {}

// Caps stages at 5 so stages + 1 never exceeds the six history slots. It stores frequency before
// calling `setFrequency_and_Q`, so the jump test there compares the value with itself (ratio 1 for
// inputs of 0.1 Hz and up).
void AnalogFilter::initialize(unsigned char type_, float frequency_, float q_, unsigned char stages_) {
    stages = stages_;
    for (int i = 0; i < 3; ++i) {
        forwardCoefs[i] = backCoefs[i] = 0.0f;
        oldForwardCoefs[i] = oldBackCoefs[i] = 0.0f;
    }
    type = type_;
    frequency = frequency_;
    q = q_;
    gain = 1.0f;
    if (stages >= 5) stages = 5;
    cleanup();
    firstTime = 0;
    aboveNyquist = 0;
    oldAboveNyquist = 0;
    setFrequency_and_Q(frequency_, q_);
    // With `firstTime` left at 1, the next `setFrequency` may save the old response but does not
    // flag a crossfade; that call then clears `firstTime`.
    firstTime = 1;
    // `backCoefs[0]` is read by neither `singlefilterout` nor `H`; it stays zero.
    backCoefs[0] = 0.0f;
    outputGain = 1.0f;
    initialized = true;
}

// Only marks the filter uninitialised; the argument is unused and nothing is freed.
void AnalogFilter::finalize(AnalogFilter*) { initialized = false; }

// Zeroes both current and old section histories and drops any pending crossfade, so the next block
// starts from silence.
void AnalogFilter::cleanup() {
    for (int i = 0; i < kMaxSections; ++i) {
        inputHistory[i] = FStage{};
        outputHistory[i] = FStage{};
        oldInputHistory[i] = inputHistory[i];
        oldOutputHistory[i] = outputHistory[i];
    }
    needsInterpolation = 0;
}

// The loop body runs once unless type lies outside 0 … 8. In that case type is reset to 0 and the
// coefficients are computed again as a one-pole low-pass.
void AnalogFilter::computefiltercoefs() {
    float* c = forwardCoefs;
    float* d = backCoefs;
    for (;;) {
        bool zero = false;
        float f = frequency;
        // The guard sits at, for example, 22050 − 500 = 21550 Hz when the rate is 44100 Hz. Above
        // it, f is pinned at the guard and `zero` selects fixed coefficients: the one- and
        // two-pole low-pass, notch, peak and high shelf pass the signal unchanged, the two-pole
        // high-pass and band-pass output silence, and the low shelf scales by stageGain.
        if (isAboveNyquistGuard(f)) {
            f = (float)(SAMPLE_RATE / 2) - 500.0f;
            zero = true;
        }
        if (f < 0.1f) f = 0.1f;
        if (q < 0.0f) q = 0.0f;

        float stageQ;
        float stageGain;
        if (stages == 0) {
            stageQ = q;
            stageGain = gain;
        } else {
            // Q and gain are split across the stages + 1 identical sections so the cascade totals
            // the requested value; for example, q 8 with stages 2 gives 8^(1/3) = 2 per section. A
            // q of 1 or less is used unsplit.
            stageQ = q > 1.0f ? (float)std::pow((double)q, 1.0 / (stages + 1)) : q;
            stageGain = (float)std::pow((double)gain, 1.0 / (stages + 1));
        }

        const float fs = (float)SAMPLE_RATE;
        float omega = 0.0f;
        float sn = 0.0f;
        float cs = 0.0f;
        float alpha = 0.0f;
        float beta = 0.0f;
        float t = 0.0f;
        switch (type) {
        case 0: {  // one-pole low-pass
            // Here a = exp(−2π·f/fs). At 1000 Hz and 44100 Hz, a ≈ 0.867 and c[0] ≈ 0.133, so y =
            // 0.133·x + 0.867·y1.
            float a = zero ? 0.0f : (float)std::exp(-6.2831853072 * f / fs);
            c[0] = 1.0f - a;
            c[1] = c[2] = 0.0f;
            d[1] = a;
            d[2] = 0.0f;
            order = 1;
            break;
        }
        case 1: {  // one-pole high-pass
            float a = zero ? 0.0f : (float)std::exp(-6.2831853072 * f / fs);
            c[0] = (1.0f + a) / 2.0f;
            c[1] = -(1.0f + a) / 2.0f;
            c[2] = 0.0f;
            d[1] = a;
            d[2] = 0.0f;
            order = 1;
            break;
        }
        default: break;
        }
        // This test comes after the one-pole switch, so an out-of-range type never reaches the
        // two-pole code below.
        if (type < 0 || type > 8) {
            type = 0;
            continue;
        }
        if (type >= 2) {
            order = 2;
            omega = (float)(6.2831853072 * f / fs);
            sn = std::sin(omega);
            cs = std::cos(omega);
        }
        switch (type) {
        case 2:  // two-pole low-pass
            if (!zero) {
                alpha = sn / (2.0f * stageQ);
                t = 1.0f + alpha;
                c[0] = (1.0f - cs) / 2.0f / t;
                c[1] = (1.0f - cs) / t;
                c[2] = (1.0f - cs) / 2.0f / t;
                // The feedback terms in `backCoefs` are stored already negated, so
                // `singlefilterout` adds d[1]·y1 + d[2]·y2 instead of subtracting.
                d[1] = 2.0f * cs / t;
                d[2] = -(1.0f - alpha) / t;
            } else {
                c[0] = 1.0f;
                c[1] = c[2] = d[1] = d[2] = 0.0f;
            }
            break;
        case 3:  // two-pole high-pass
            if (!zero) {
                alpha = sn / (2.0f * stageQ);
                t = 1.0f + alpha;
                c[0] = (1.0f + cs) / 2.0f / t;
                c[1] = -(1.0f + cs) / t;
                c[2] = (1.0f + cs) / 2.0f / t;
                d[1] = 2.0f * cs / t;
                d[2] = -(1.0f - alpha) / t;
            } else {
                c[0] = c[1] = c[2] = d[1] = d[2] = 0.0f;
            }
            break;
        case 4:  // band-pass
            if (!zero) {
                alpha = sn / (2.0f * stageQ);
                t = 1.0f + alpha;
                c[0] = alpha / t * std::sqrt(stageQ + 1.0f);
                c[1] = 0.0f;
                c[2] = -alpha / t * std::sqrt(stageQ + 1.0f);
                d[1] = 2.0f * cs / t;
                d[2] = -(1.0f - alpha) / t;
            } else {
                c[0] = c[1] = c[2] = d[1] = d[2] = 0.0f;
            }
            break;
        case 5:  // notch
            if (!zero) {
                // The notch puts sqrt(stageQ) where the other types use stageQ; the peak below
                // uses 3·stageQ.
                alpha = sn / (2.0f * std::sqrt(stageQ));
                t = 1.0f + alpha;
                c[0] = 1.0f / t;
                c[1] = -2.0f * cs / t;
                c[2] = 1.0f / t;
                d[1] = 2.0f * cs / t;
                d[2] = -(1.0f - alpha) / t;
            } else {
                c[0] = 1.0f;
                c[1] = c[2] = d[1] = d[2] = 0.0f;
            }
            break;
        case 6:  // peak
            if (!zero) {
                alpha = sn / (2.0f * (stageQ * 3.0f));
                t = 1.0f + alpha / stageGain;
                c[0] = (1.0f + alpha * stageGain) / t;
                c[1] = -2.0f * cs / t;
                c[2] = (1.0f - alpha * stageGain) / t;
                d[1] = 2.0f * cs / t;
                d[2] = -(1.0f - alpha / stageGain) / t;
            } else {
                c[0] = 1.0f;
                c[1] = c[2] = d[1] = d[2] = 0.0f;
            }
            break;
        case 7:  // low shelf
            if (!zero) {
                const float g = stageGain;
                beta = std::sqrt(g) / std::sqrt(stageQ) * sn;
                t = (g + 1.0f) + (g - 1.0f) * cs + beta;
                c[0] = g * ((g + 1.0f) - (g - 1.0f) * cs + beta) / t;
                c[1] = 2.0f * g * ((g - 1.0f) - (g + 1.0f) * cs) / t;
                c[2] = g * ((g + 1.0f) - (g - 1.0f) * cs - beta) / t;
                d[1] = 2.0f * ((g - 1.0f) + (g + 1.0f) * cs) / t;
                d[2] = -((g + 1.0f) + (g - 1.0f) * cs - beta) / t;
            } else {
                c[0] = stageGain;
                c[1] = c[2] = d[1] = d[2] = 0.0f;
            }
            break;
        case 8:  // high shelf
            if (!zero) {
                const float g = stageGain;
                beta = std::sqrt(g) / std::sqrt(stageQ) * sn;
                t = (g + 1.0f) - (g - 1.0f) * cs + beta;
                c[0] = g * ((g + 1.0f) + (g - 1.0f) * cs + beta) / t;
                c[1] = -2.0f * g * ((g - 1.0f) + (g + 1.0f) * cs) / t;
                c[2] = g * ((g + 1.0f) + (g - 1.0f) * cs - beta) / t;
                d[1] = -2.0f * ((g - 1.0f) - (g + 1.0f) * cs) / t;
                d[2] = -((g + 1.0f) - (g - 1.0f) * cs - beta) / t;
            } else {
                c[0] = 1.0f;
                c[1] = c[2] = d[1] = d[2] = 0.0f;
            }
            break;
        default: break;
        }
        return;
    }
}

// Clamps f to at least 0.1 Hz. On a jump above 3:1 or across the guard, the current coefficients
// and histories are copied to the old set before recomputing, so the old response carries on from
// the same state through the fading block. `firstTime` suppresses only the crossfade flag, not the
// copy.
void AnalogFilter::setFrequency(float f) {
    if (f < 0.1f) f = 0.1f;
    if (frequencyChangeNeedsCrossfade(frequency, f, aboveNyquist, oldAboveNyquist)) {
        for (int i = 0; i < 3; ++i) {
            oldForwardCoefs[i] = forwardCoefs[i];
            oldBackCoefs[i] = backCoefs[i];
        }
        for (int i = 0; i < kMaxSections; ++i) {
            oldInputHistory[i] = inputHistory[i];
            oldOutputHistory[i] = outputHistory[i];
        }
        if (!firstTime) needsInterpolation = 1;
    }
    frequency = f;
    computefiltercoefs();
    firstTime = 0;
}

void AnalogFilter::setFrequency_and_Q(float f, float q_) {
    q = q_;
    setFrequency(f);
}

// `setQ`, `setGain` and `setType` recompute at once without a crossfade; the next block uses the
// new response from its first sample.
void AnalogFilter::setQ(float q_) {
    q = q_;
    computefiltercoefs();
}

void AnalogFilter::setGain(float dB) {
    // `gain` is kept linear (for example, 6 dB gives about 1.995), and only types 6 to 8 use it in
    // their coefficients.
    gain = (float)dBToLinear(dB);
    computefiltercoefs();
}

void AnalogFilter::setType(int type_) {
    type = type_;
    computefiltercoefs();
}

// The section count changes, so the histories are cleared; `settableStages` keeps the count within
// 0 … 4.
void AnalogFilter::setStages(int stages_) {
    stages = settableStages(stages_);
    cleanup();
    computefiltercoefs();
}

namespace {
// A filter ringing out on silence decays towards zero without end; far below anything
// audible its output is taken as zero, before it reaches the slow subnormal range.
inline float flushTiny(float v) { return std::fabs(v) < 1e-30f ? 0.0f : v; }
}  // namespace

// `x` holds the last one or two inputs and `y` the last outputs of this section. The buffer is
// overwritten in place, so the next section reads this one's output.
void AnalogFilter::singlefilterout(float* buffer, int n, FStage& x, FStage& y, const float* c, const float* d) {
    if (order == 1) {
        for (int i = 0; i < n; ++i) {
            const float out = flushTiny(buffer[i] * c[0] + x.c1 * c[1] + y.c1 * d[1]);
            y.c1 = out;
            x.c1 = buffer[i];
            buffer[i] = out;
        }
    } else {
        for (int i = 0; i < n; ++i) {
            const float out = flushTiny(buffer[i] * c[0] + x.c1 * c[1] + x.c2 * c[2] + y.c1 * d[1] + y.c2 * d[2]);
            y.c2 = y.c1;
            y.c1 = out;
            x.c2 = x.c1;
            x.c1 = buffer[i];
            buffer[i] = out;
        }
    }
}

void AnalogFilter::process(float* buffer) {
    // Runs stages + 1 sections in order. With `old` set, it uses the saved coefficients and
    // histories, which therefore advance only during a crossfading block.
    const auto sections = [this](float* block, int n, bool old) {
        for (int s = 0; s <= stages; ++s) {
            if (old) singlefilterout(block, n, oldInputHistory[s], oldOutputHistory[s], oldForwardCoefs, oldBackCoefs);
            else singlefilterout(block, n, inputHistory[s], outputHistory[s], forwardCoefs, backCoefs);
        }
    };
    processWithCrossfade(buffer, crossfadeBlock, needsInterpolation, outputGain, sections);
}

// Evaluates one section at freq as |c0 + c1·e^−jω + c2·e^−2jω|² over |1 − d1·e^−jω − d2·e^−2jω|².
// Both are squared magnitudes, so raising the ratio to (stages + 1)/2 gives the cascade's linear
// magnitude; with stages 1 the power ratio itself is returned.
float AnalogFilter::H(float freq) {
    const float* c = forwardCoefs;
    const float* d = backCoefs;
    const float fr = (float)(freq / SAMPLE_RATE * 3.1415926536 * 2.0);
    float x = c[0];
    float y = 0.0f;
    x += std::cos(fr) * c[1];
    y -= std::sin(fr) * c[1];
    x += std::cos(2.0f * fr) * c[2];
    y -= std::sin(2.0f * fr) * c[2];
    const float numerator = x * x + y * y;
    x = 1.0f;
    y = 0.0f;
    x -= std::cos(fr) * d[1];
    y += std::sin(fr) * d[1];
    x -= std::cos(2.0f * fr) * d[2];
    y += std::sin(2.0f * fr) * d[2];
    const float denominator = x * x + y * y;
    return std::pow(numerator / denominator, (stages + 1.0f) / 2.0f);
}
