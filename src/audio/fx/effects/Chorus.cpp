/*
 * Delays each channel through a half-second circular line that is read at a fractional, LFO-driven
 * delay. The channel's input, mixed with the other channel by cross, is written back together with
 * the delayed output times feedback. process takes one LFO step per block, and the delay moves
 * linearly across the block from the previous step's value to the new one; this is why leftDelays
 * and rightDelays keep two entries. After the optional invertBlocks pass, the outputs are scaled
 * by panning.
 */
#include "audio/fx/effects/Chorus.h"

#include <cmath>

#include "audio/fx/dsp/BlockLimit.h"
#include "audio/fx/effects/EffectFamily.h"

namespace {

const unsigned char presets[Chorus::kPresetCount][Chorus::kParameterCount] = {
    {64, 64, 50, 0, 0, 90, 40, 85, 64, 119, 0, 0},   {64, 64, 45, 0, 0, 98, 56, 90, 64, 19, 0, 0},
    {64, 64, 29, 0, 1, 42, 97, 95, 90, 127, 0, 0},   {64, 64, 26, 0, 0, 42, 115, 18, 90, 127, 0, 0},
    {64, 64, 29, 117, 0, 50, 115, 9, 31, 127, 0, 1}, {64, 64, 57, 0, 0, 60, 23, 3, 62, 0, 0, 0},
    {64, 64, 33, 34, 1, 40, 35, 3, 109, 0, 0, 0},    {64, 64, 53, 34, 1, 94, 35, 3, 54, 0, 0, 1},
    {64, 64, 40, 0, 1, 62, 12, 19, 97, 0, 0, 0},     {64, 64, 55, 105, 0, 24, 39, 19, 17, 0, 0, 1},
};

}  // namespace

Chorus::Chorus(int insertion_, float* outputLeft_, float* outputRight_) : ModulationEffect(insertion_) {
    outputLeft = outputLeft_;
    outputRight = outputRight_;
    leftPosition = rightPosition = 0;
    maxDelay = (int)(0.5 * SAMPLE_RATE);
    // A line of at least one sample keeps the modulo arithmetic defined at any rate.
    if (maxDelay < 1) maxDelay = 1;
    leftLine = new float[maxDelay]();
    rightLine = new float[maxDelay]();
    filterState = nullptr;
    preset = 0;
    setPreset(0);
    // Primes the end-of-block delays so the first process call has a starting value.
    lfo.process(&lfoLeft, &lfoRight);
    leftDelays[1] = getdelay(lfoLeft);
    rightDelays[1] = getdelay(lfoRight);
    cleanup();
}

Chorus::~Chorus() {
    delete[] leftLine;
    delete[] rightLine;
}

float Chorus::getdelay(float x) {
    // Flange mode reads with zero delay. Example at 44100 Hz: delay byte 85 (20.8 ms), depth byte
    // 40 (2.7 ms) and an LFO value of 0.5 give about 977 samples.
    float result = flangeMode != 0 ? 0.0f : (delay + x * depth) * (float)SAMPLE_RATE;
    if (result + 0.5f >= (float)maxDelay) result = (float)maxDelay - 1.0f;
    return result;
}

void Chorus::processChannel(const float* write, const float* other, float* out, float* line, int& position,
                            float startDelay, float endDelay) {
    const int n = blockFrames();
    for (int i = 0; i < n; ++i) {
        // The first sample uses startDelay; within this block the value approaches endDelay
        // without reaching it.
        const float currentDelay = (startDelay * (n - i) + endDelay * i) / n;
        if (++position >= maxDelay) position = 0;
        // Adding 2*maxDelay keeps t positive, because the delay is at most maxDelay-1. Example
        // with maxDelay 100: position 10 and delay 2.25 give t 207.75, read index 7, previous
        // index 6 and weight 0.25, so out is 0.25*line[6] + 0.75*line[7]. At delay 0 the output is
        // line[position-1], the previous sample.
        const float t = (position - currentDelay) + 2.0f * maxDelay;
        const int readIndex = ((int)t) % maxDelay;
        const int previousIndex = (readIndex - 1 + maxDelay) % maxDelay;
        const float weight = 1.0f - std::fmod(t, 1.0f);
        out[i] = line[previousIndex] * weight + line[readIndex] * (1.0f - weight);
        // The write at position comes after the read, so a read at the same index still gets the
        // older sample.
        line[position] = write[i] * (1.0f - cross) + other[i] * cross + out[i] * feedback;
    }
}

void Chorus::process(float* left, float* right) {
    leftDelays[0] = leftDelays[1];
    rightDelays[0] = rightDelays[1];
    lfo.process(&lfoLeft, &lfoRight);
    leftDelays[1] = getdelay(lfoLeft);
    rightDelays[1] = getdelay(lfoRight);

    processChannel(left, right, outputLeft, leftLine, leftPosition, leftDelays[0], leftDelays[1]);
    processChannel(right, left, outputRight, rightLine, rightPosition, rightDelays[0], rightDelays[1]);

    const int n = blockFrames();
    if (subtractOutput != 0) invertBlocks(outputLeft, outputRight, n);
    for (int i = 0; i < n; ++i) {
        outputLeft[i] *= 1.0f - panning;
        outputRight[i] *= panning;
    }
}

void Chorus::cleanup() {
    for (int i = 0; i < maxDelay; ++i) leftLine[i] = rightLine[i] = 0.0f;
}

void Chorus::setDepth(unsigned char value) {
    depthByte = value;
    // (8^(2v/127) - 1) ms: byte 0 gives 0 and byte 127 gives 63 ms of sweep.
    depth = (float)((std::pow(8.0, value / 127.0 * 2.0) - 1.0) / 1000.0);
}

void Chorus::setDelay(unsigned char value) {
    delayByte = value;
    // Same curve with base 10: byte 127 gives 99 ms, well inside the 500 ms line.
    delay = (float)((std::pow(10.0, value / 127.0 * 2.0) - 1.0) / 1000.0);
}

void Chorus::setFeedback(unsigned char value) {
    feedbackByte = value;
    feedback = feedbackFromByte(value);
}

void Chorus::setCross(unsigned char value) {
    crossByte = value;
    cross = unitFromByte(value);
}

void Chorus::setParameterChar(int index, unsigned char value) {
    if (setSharedByte(index, value)) return;
    switch (index) {
    case 6: setDepth(value); break;
    case 7: setDelay(value); break;
    case 8: setFeedback(value); break;
    case 9: setCross(value); break;
    // Both switches are stored as 0 or 1; any byte above 1 counts as 1.
    case 10: flangeMode = value > 1 ? 1 : value; break;
    case 11: subtractOutput = value > 1 ? 1 : value; break;
    default: break;
    }
}

unsigned char Chorus::getParameter_Char(int index) {
    unsigned char shared = 0;
    if (getSharedByte(index, shared)) return shared;
    switch (index) {
    case 6: return depthByte;
    case 7: return delayByte;
    case 8: return feedbackByte;
    case 9: return crossByte;
    case 10: return flangeMode;
    case 11: return subtractOutput;
    default: return 0;
    }
}

void Chorus::setPreset(unsigned char number) {
    number = applyPresetRow(*this, presets, number);
    preset = number;
}
