#include "audio/fx/effects/Phaser.h"

#include <cmath>

#include "audio/fx/dsp/BlockLimit.h"
#include "audio/fx/effects/EffectFamily.h"

namespace {

const unsigned char presets[Phaser::kPresetCount][Phaser::kParameterCount] = {
    {64, 64, 36, 0, 0, 64, 110, 64, 1, 0, 0, 20},
    {64, 64, 35, 0, 0, 88, 40, 64, 3, 0, 0, 20},
    {64, 64, 31, 0, 0, 66, 68, 107, 2, 0, 0, 20},
    {39, 64, 22, 0, 0, 66, 67, 10, 5, 0, 1, 20},
    {64, 64, 20, 0, 1, 110, 67, 78, 10, 0, 0, 20},
    {64, 64, 53, 100, 0, 58, 37, 78, 3, 0, 0, 20},
};

// Pulls the middle of the LFO's 0..1 range down: (e^(2x) - 1) / (e^2 - 1).
float shapeControl(float x)
{
    const float numerator = expf(2.0f * x) - 1.0f;
    return (float)((double)numerator / ((double)expf(2.0f) - 1.0));
}

// One sample of each channel through `sections` first-order all-passes, channel c with
// gain g[c]: each section is h' = g t + x, y = t - g h' with t the section's last h, in that
// order. The two channels' chains run side by side. Other orders of the same arithmetic are
// not used: with feedback near its ends the loop carries their rounding far past 1e-4.
void allPassChains(float* historyLeft, float* historyRight, int sections, const float g[2], float x[2])
{
    float x0 = x[0];
    float x1 = x[1];
    for (int j = 0; j < sections; ++j) {
        const float t0 = historyLeft[j];
        const float t1 = historyRight[j];
        const float h0 = g[0] * t0 + x0;
        const float h1 = g[1] * t1 + x1;
        historyLeft[j] = h0;
        historyRight[j] = h1;
        x0 = t0 - g[0] * h0;
        x1 = t1 - g[1] * h1;
    }
    x[0] = x0;
    x[1] = x1;
}

float targetGain(float control, float phase, float depth)
{
    double g = 1.0 - (double)phase * (1.0 - (double)depth) - (1.0 - (double)phase) * (double)control * (double)depth;
    float gain = (float)g;
    if (gain < 0.0f)
        gain = 0.0f;
    if (gain > 1.0f)
        gain = 1.0f;
    return gain;
}

}  // namespace

Phaser::Phaser(int insertion_, float* outputLeft_, float* outputRight_) : ModulationEffect(insertion_)
{
    outputLeft = outputLeft_;
    outputRight = outputRight_;
    filterState = nullptr;
    preset = 0;
    setPreset(0);
    cleanup();
}

Phaser::~Phaser()
{
    delete[] historyLeft;
    delete[] historyRight;
}

void Phaser::setDepth(unsigned char value)
{
    depthByte = value;
    depth = unitFromByte(value);
}

void Phaser::setFeedback(unsigned char value)
{
    feedbackByte = value;
    feedback = feedbackFromByte(value);
}

void Phaser::setStages(unsigned char value)
{
    if (value == 0 || value > kMaxStages)
        return;
    stages = value;
    if (historyLeft == nullptr)
        historyLeft = new float[kHistorySize]();
    if (historyRight == nullptr)
        historyRight = new float[kHistorySize]();
    cleanup();
}

void Phaser::setCross(unsigned char value)
{
    crossByte = value;
    cross = unitFromByte(value);
}

void Phaser::setPhase(unsigned char value)
{
    phaseByte = value;
    phase = unitFromByte(value);
}

void Phaser::setParameterChar(int index, unsigned char value)
{
    if (setSharedByte(index, value))
        return;
    switch (index) {
    case 6: setDepth(value); break;
    case 7: setFeedback(value); break;
    case 8: setStages(value); break;
    case 9: setCross(value); break;
    case 10: subtract = value > 1 ? 1 : value; break;
    case 11: setPhase(value); break;
    default: break;
    }
}

unsigned char Phaser::getParameter_Char(int index)
{
    unsigned char shared = 0;
    if (getSharedByte(index, shared))
        return shared;
    switch (index) {
    case 6: return depthByte;
    case 7: return feedbackByte;
    case 8: return stages;
    case 9: return crossByte;
    case 10: return subtract;
    case 11: return phaseByte;
    default: return 0;
    }
}

void Phaser::setPreset(unsigned char number)
{
    number = applyPresetRow(*this, presets, number);
    preset = number;
}

void Phaser::cleanup()
{
    feedbackLeft = feedbackRight = 0.0f;
    lastGainLeft = lastGainRight = 0.0f;
    for (int j = 0; j < stages * 2; ++j) {
        if (historyLeft != nullptr)
            historyLeft[j] = 0.0f;
        if (historyRight != nullptr)
            historyRight[j] = 0.0f;
    }
}

void Phaser::process(float* left, float* right)
{
    float controlLeft = 0.0f;
    float controlRight = 0.0f;
    lfo.process(&controlLeft, &controlRight);
    const float gainLeft = targetGain(shapeControl(controlLeft), phase, depth);
    const float gainRight = targetGain(shapeControl(controlRight), phase, depth);

    const int n = blockFrames();
    // The stage count may change on another thread; read it once so both chains agree and
    // the loop never leaves the history arrays.
    const int sections = 2 * stages;
    // The cross-mix in double precision, as the loop feeds its result back.
    const double keep = 1.0 - (double)cross;
    for (int i = 0; i < n; ++i) {
        const float x = (float)i / (float)n;
        const float g[2] = {gainLeft * x + lastGainLeft * (1.0f - x), gainRight * x + lastGainRight * (1.0f - x)};
        float y[2] = {left[i] * panning + feedbackLeft, right[i] * (1.0f - panning) + feedbackRight};
        allPassChains(historyLeft, historyRight, sections, g, y);
        const float l = y[0];
        const float r = y[1];
        const float outLeft = (float)((double)l * keep + (double)r * (double)cross);
        const float outRight = (float)((double)r * keep + (double)l * (double)cross);
        feedbackLeft = outLeft * feedback;
        feedbackRight = outRight * feedback;
        outputLeft[i] = outLeft;
        outputRight[i] = outRight;
    }
    lastGainLeft = gainLeft;
    lastGainRight = gainRight;

    if (subtract != 0)
        invertBlocks(outputLeft, outputRight, n);
}
