/*
 * Runs each channel through a short loop of complex values. On every sample, the line entry at the
 * shared position is multiplied by a complex coefficient of magnitude |feedback|, the scaled input
 * is added, and the real part becomes the output. The coefficient's angle is the LFO value times
 * depth and 2π, plus the phase. The coefficient is interpolated over each block from the previous
 * block's value to the new one. Byte setters keep the raw byte for getParameter_Char and derive
 * the working value, and setDelay reallocates both lines.
 */
#include "audio/fx/effects/Alienwah.h"

#include <cmath>

#include "audio/fx/dsp/BlockLimit.h"
#include "audio/fx/effects/EffectFamily.h"

namespace {

const unsigned char presets[Alienwah::kPresetCount][Alienwah::kParameterCount] = {
    {127, 64, 70, 0, 0, 62, 60, 105, 25, 0, 64},
    {127, 64, 73, 106, 0, 101, 60, 105, 17, 0, 64},
    {127, 64, 63, 0, 1, 100, 112, 105, 31, 0, 42},
    {93, 64, 25, 0, 1, 66, 101, 11, 47, 0, 86},
};

constexpr float kPi = 3.1415926536f;

Alienwah::Complex coefficient(float feedback, float angle) {
    return Alienwah::Complex{feedback * std::cos(angle), feedback * std::sin(angle)};
}

// One sample of a channel's loop: the coefficient moves from `before` to `now` over the block
// (x from 0 to 1), turns the line's entry and adds the input; the new entry is stored and its
// real part returned.
float loopStep(Alienwah::Complex& entry, const Alienwah::Complex& now, const Alienwah::Complex& before, float x,
               float input) {
    const float x1 = 1.0f - x;
    const Alienwah::Complex c{now.re * x + before.re * x1, now.im * x + before.im * x1};
    const Alienwah::Complex e = entry;
    Alienwah::Complex o{c.re * e.re - c.im * e.im, c.re * e.im + c.im * e.re};
    o.re += input;
    entry = o;
    return o.re;
}

}  // namespace

Alienwah::Alienwah(int insertion_, float* outputLeft_, float* outputRight_) : ModulationEffect(insertion_) {
    outputLeft = outputLeft_;
    outputRight = outputRight_;
    filterState = nullptr;
    preset = 0;
    setPreset(0);
    cleanup();
    // The first block interpolates from a coefficient at angle 0.
    previousLeft = Complex{feedback, 0.0f};
    previousRight = Complex{feedback, 0.0f};
}

Alienwah::~Alienwah() {
    delete[] leftLine;
    delete[] rightLine;
}

void Alienwah::cleanup() {
    for (int i = 0; i < lineEntries; ++i) {
        leftLine[i] = Complex{};
        rightLine[i] = Complex{};
    }
    position = 0;
}

void Alienwah::process(float* left, float* right) {
    float lfoLeft = 0.0f;
    float lfoRight = 0.0f;
    lfo.process(&lfoLeft, &lfoRight);
    const float a = lfoLeft * depth * kPi * 2.0f;
    const float b = lfoRight * depth * kPi * 2.0f;
    const Complex newLeft = coefficient(feedback, a + phase);
    const Complex newRight = coefficient(feedback, b + phase);

    const int n = blockFrames();
    // Feedback 0.4 gives an input share of 0.6 and an output gain of 5. Feedback -0.4 gives 0.6
    // and -3, so negative feedback also flips the output's sign.
    const float inputShare = 1.0f - std::fabs(feedback);
    const float outputGain = 10.0f * (feedback + 0.1f);
    for (int i = 0; i < n; ++i) {
        const float x = (float)i / (float)n;
        const float l =
            loopStep(leftLine[position], newLeft, previousLeft, x, inputShare * left[i] * panning) * outputGain;
        const float r =
            loopStep(rightLine[position], newRight, previousRight, x, inputShare * right[i] * (1.0f - panning)) *
            outputGain;

        // One position serves both lines, so each entry is revisited after lineEntries samples,
        // which is the loop's delay.
        if (++position >= lineEntries) position = 0;
        outputLeft[i] = l * (1.0f - cross) + r * cross;
        outputRight[i] = r * (1.0f - cross) + l * cross;
    }
    previousLeft = newLeft;
    previousRight = newRight;
}

void Alienwah::setDepth(unsigned char value) {
    depthByte = value;
    depth = unitFromByte(value);
}

void Alienwah::setFeedback(unsigned char value) {
    feedbackByte = value;
    // Byte 127 gives about 0.991 and byte 0 about -0.999. Bytes near 64 are raised to a magnitude
    // of 0.4, so the loop never runs with less feedback than that.
    float f = (float)std::sqrt(std::fabs((value - 64.0) / 64.1));
    if (f < 0.4f) f = 0.4f;
    if (value < 64) f = -f;
    feedback = f;
}

void Alienwah::setDelay(unsigned char value) {
    // Any byte from 100 upward becomes 100 entries.
    if (value > 99) value = 100;
    delayByte = value;
    delete[] leftLine;
    delete[] rightLine;
    // A line needs at least one entry; a delay byte of 0 acts as 1.
    lineEntries = value > 0 ? value : 1;
    leftLine = new Complex[lineEntries];
    rightLine = new Complex[lineEntries];
    cleanup();
}

void Alienwah::setCross(unsigned char value) {
    crossByte = value;
    cross = unitFromByte(value);
}

void Alienwah::setPhase(unsigned char value) {
    phaseByte = value;
    // Byte 64 gives 0, byte 0 gives -π and byte 127 about 0.98π.
    phase = (float)((value - 64.0) / 64.0 * 3.1415926536);
}

void Alienwah::setParameterChar(int index, unsigned char value) {
    // Indices taken by the shared handler return here; only the rest reach the effect's own cases.
    if (setSharedByte(index, value)) return;
    switch (index) {
    case 6: setDepth(value); break;
    case 7: setFeedback(value); break;
    case 8: setDelay(value); break;
    case 9: setCross(value); break;
    case 10: setPhase(value); break;
    default: break;
    }
}

unsigned char Alienwah::getParameter_Char(int index) {
    unsigned char shared = 0;
    if (getSharedByte(index, shared)) return shared;
    switch (index) {
    case 6: return depthByte;
    case 7: return feedbackByte;
    case 8: return delayByte;
    case 9: return crossByte;
    case 10: return phaseByte;
    default: return 0;
    }
}

void Alienwah::setPreset(unsigned char number) {
    number = applyPresetRow(*this, presets, number);
    // When insertion is 0, the volume byte (index 0) is set to half the preset's value, so 127
    // becomes 63.
    if (insertion == 0) setParameterChar(0, presets[number][0] / 2);
    preset = number;
}
