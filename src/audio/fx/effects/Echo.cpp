/*
 * Runs a stereo feedback delay. For each sample it reads the oldest entry of each channel's ring
 * buffer and cross-mixes the two into the outputs. It then writes the panned input minus the
 * fed-back output, smoothed by a one-pole damping filter, back in that place. The two line lengths
 * are the delay plus or minus the left-right offset. setDelay and setLRDelay reallocate both lines
 * through initdelays, which also rewinds and clears them.
 */
#include "audio/fx/effects/Echo.h"

#include <cmath>

#include "audio/fx/dsp/BlockLimit.h"
#include "audio/fx/effects/EffectFamily.h"

namespace {

const unsigned char presets[Echo::kPresetCount][Echo::kParameterCount] = {
    {67, 64, 35, 64, 30, 59, 0},    {67, 64, 21, 64, 30, 59, 0},    {67, 75, 60, 64, 30, 59, 10},
    {67, 60, 44, 64, 30, 0, 0},     {67, 60, 102, 50, 30, 82, 48},  {67, 64, 44, 17, 0, 82, 24},
    {81, 60, 46, 118, 100, 68, 18}, {81, 60, 26, 100, 127, 67, 36}, {62, 64, 28, 64, 100, 90, 55},
};

}  // namespace

Echo::Echo(int insertion_, float* outputLeft_, float* outputRight_) {
    outputLeft = outputLeft_;
    outputRight = outputRight_;
    filterState = nullptr;
    insertion = insertion_;
    preset = 0;
    volumeByte = 50;
    panningByte = 64;
    delayByte = 60;
    lrDelayByte = 100;
    crossByte = 100;
    feedbackByte = 40;
    dampingByte = 60;
    lrDelay = 0;
    setPreset(0);
    cleanup();
}

Echo::~Echo() {
    delete[] leftLine;
    delete[] rightLine;
}

void Echo::initdelays() {
    leftPosition = rightPosition = 0;
    // A positive lrDelay shortens the left line and lengthens the right; each is held to at least
    // one sample.
    leftLengthSamples = delay - lrDelay;
    if (leftLengthSamples < 1) leftLengthSamples = 1;
    rightLengthSamples = delay + lrDelay;
    if (rightLengthSamples < 1) rightLengthSamples = 1;
    delete[] leftLine;
    delete[] rightLine;
    leftLine = new float[leftLengthSamples];
    rightLine = new float[rightLengthSamples];
    cleanup();
}

void Echo::cleanup() {
    // The null checks cover calls made before initdelays has created the lines.
    if (leftLine != nullptr)
        for (int i = 0; i < leftLengthSamples; ++i) leftLine[i] = 0.0f;
    if (rightLine != nullptr)
        for (int i = 0; i < rightLengthSamples; ++i) rightLine[i] = 0.0f;
    leftState = rightState = 0.0f;
}

void Echo::process(float* left, float* right) {
    // Both lines exist once the constructor's preset has set the delay.
    const int n = blockFrames();
    for (int i = 0; i < n; ++i) {
        // Reading before writing at the same position yields the sample written one line length
        // ago.
        const float a = leftLine[leftPosition];
        const float b = rightLine[rightPosition];
        const float l = a * (1.0f - cross) + b * cross;
        const float r = b * (1.0f - cross) + a * cross;
        outputLeft[i] = l * 2.0f;
        outputRight[i] = r * 2.0f;

        // The crossed output is subtracted, so each repeat flips sign. Damping 1 passes the value
        // unfiltered, and lower values blend in the previous state.
        const float x = (left[i] * panning - l * feedback) * damping + leftState * (1.0f - damping);
        leftLine[leftPosition] = leftState = x;
        const float y = (right[i] * (1.0f - panning) - r * feedback) * damping + rightState * (1.0f - damping);
        rightLine[rightPosition] = rightState = y;

        if (++leftPosition >= leftLengthSamples) leftPosition = 0;
        if (++rightPosition >= rightLengthSamples) rightPosition = 0;
    }
}

void Echo::setVolume(unsigned char value) {
    volumeByte = value;
    applyFamilyVolume(*this, value, insertion != 0);
    // Volume 0 also clears the lines.
    if (value == 0) cleanup();
}

void Echo::setPanning(unsigned char value) {
    panningByte = value;
    panning = (float)((value + 0.5) / 127.0);
}

void Echo::setDelay(unsigned char value) {
    delayByte = value;
    // Byte 0 gives 1 sample, and 127 gives 1 plus 1.5 seconds' worth of samples.
    delay = 1 + (int)(value / 127.0 * SAMPLE_RATE * 1.5);
    initdelays();
}

void Echo::setLRDelay(unsigned char value) {
    lrDelayByte = value;
    // The offset is (2^(|value-64|/64*9) - 1) milliseconds, so 64 gives 0 and 127 about 463 ms.
    // Values below 64 negate it.
    double t = (std::pow(2.0, std::fabs(value - 64.0) / 64.0 * 9.0) - 1.0) / 1000.0 * SAMPLE_RATE;
    if (value < 64) t = -t;
    lrDelay = (int)t;
    initdelays();
}

void Echo::setCross(unsigned char value) {
    crossByte = value;
    cross = unitFromByte(value);
}

void Echo::setFeedback(unsigned char value) {
    feedbackByte = value;
    // Dividing by 128 keeps the feedback below 1: byte 127 gives about 0.992.
    feedback = (float)(value / 128.0);
}

void Echo::setDamp(unsigned char value) {
    dampingByte = value;
    // Byte 127 gives 0, so each written sample equals the previous state and new input stops
    // entering the line.
    damping = (float)(1.0 - value / 127.0);
}

void Echo::setParameterChar(int index, unsigned char value) {
    switch (index) {
    case 0: setVolume(value); break;
    case 1: setPanning(value); break;
    case 2: setDelay(value); break;
    case 3: setLRDelay(value); break;
    case 4: setCross(value); break;
    case 5: setFeedback(value); break;
    case 6: setDamp(value); break;
    default: break;
    }
}

unsigned char Echo::getParameter_Char(int index) {
    switch (index) {
    case 0: return volumeByte;
    case 1: return panningByte;
    case 2: return delayByte;
    case 3: return lrDelayByte;
    case 4: return crossByte;
    case 5: return feedbackByte;
    case 6: return dampingByte;
    default: return 0;
    }
}

void Echo::setPreset(unsigned char number) {
    number = applyPresetRow(*this, presets, number);
    // As an insertion effect the preset volume is halved, e.g. 81 becomes 40.
    if (insertion != 0) setParameterChar(0, presets[number][0] / 2);
    preset = number;
}
