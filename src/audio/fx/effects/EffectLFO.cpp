/*
 * Implements the oscillator. UpdateParameters turns the four bytes into a rate, a depth of
 * amplitude randomness, a wave type and the right phase. Process then samples the wave once per
 * block for each channel and advances each phase by the current block's share of a cycle. Each
 * channel's amplitude moves from a start to an end value over one cycle, and a new end value is
 * drawn from the instance's generator at each wrap.
 */
#include "audio/fx/effects/EffectLFO.h"

#include "audio/fx/misc/Globals.h"

#include <cmath>
#include <cstdlib>

EffectLFO::EffectLFO()
    // clang-format off
    : frequency(40), randomness(0), shape(0), stereo(96), phaseLeft(0.0f), phaseRight(0.0f),
      phaseStep(0.0f), ampLeftStart(1.0f), ampLeftEnd(1.0f), ampRightStart(1.0f),
      ampRightEnd(1.0f), randomDepth(0.0f), shapeType(0), rateHz(0.0f)
{
    // clang-format on
    // 128 bytes of state and seed 1: the library's own rand() before any srand().
    initstate_r(1, randomBytes, sizeof randomBytes, &randomState);
    // Runs before the amplitudes are drawn so that randomDepth is set; at the default randomness
    // of 0 the depth is 0 and all four amplitudes come out as 1.
    UpdateParameters();
    ampLeftStart = newAmplitude();
    ampLeftEnd = newAmplitude();
    ampRightStart = newAmplitude();
    ampRightEnd = newAmplitude();
}

EffectLFO::~EffectLFO() = default;

void EffectLFO::setParameter(int, float) {}
float EffectLFO::getParameter(int) { return 0.0f; }

double EffectLFO::nextRandom() {
    int32_t r = 0;
    random_r(&randomState, &r);
    return r / 2147483648.0;
}

float EffectLFO::newAmplitude() {
    const double r = nextRandom();
    return static_cast<float>((1.0 - randomDepth) + randomDepth * r);
}

float EffectLFO::currentPhaseStep() const {
    if (SAMPLE_RATE <= 0) return 0.0f;
    // Example: the default frequency byte 40 gives about 0.236 Hz, so with 256-frame blocks at
    // 44100 Hz the step is about 0.00137 cycles.
    float step = std::fabs(rateHz) * static_cast<float>(SOUND_BUFFER_SIZE) / static_cast<float>(SAMPLE_RATE);
    if (step > 0.49999999f) step = 0.5f;
    return step;
}

void EffectLFO::UpdateParameters() {
    rateHz = static_cast<float>((std::pow(2.0, frequency / 127.0 * 10.0) - 1.0) * 0.03);
    phaseStep = currentPhaseStep();
    double depth = randomness / 127.0;
    depth = depth < 0.0 ? 0.0 : depth > 1.0 ? 1.0 : depth;
    randomDepth = static_cast<float>(depth);
    // The shape byte itself is held to 1, so reading it back shows the clamped value.
    if (shape > 1) shape = 1;
    shapeType = static_cast<signed char>(shape);
    // Recomputed from the left phase on every call. A stereo byte of 96 puts the right phase
    // 32/127 (about 0.25 cycle) ahead; adding 1 before fmod keeps a negative offset inside 0..1.
    phaseRight = static_cast<float>(std::fmod(phaseLeft + (stereo - 64.0) / 127.0 + 1.0, 1.0));
}

float EffectLFO::getLFOShape(float x) {
    if (shapeType == 1) {
        // Triangle: 0 at phase 0, 1 at 0.25, -1 at 0.75 and back to 0 at 1; otherwise cos(2πx).
        if (x <= 0.25f) return 4.0f * x;
        if (x < 0.75f) return 2.0f - 4.0f * x;
        return 4.0f * x - 4.0f;
    }
    return static_cast<float>(std::cos(static_cast<double>(x * 2.0f) * 3.1415926536));
}

float EffectLFO::advance(float& phase, float& ampStart, float& ampEnd) {
    // The value is taken before the step, with the amplitude interpolated linearly from start to
    // end across the cycle.
    const float v = getLFOShape(phase) * (ampStart + phase * (ampEnd - ampStart));
    phase += phaseStep;
    if (phase > 1.0f) {
        phase -= 1.0f;
        // At a wrap the end amplitude becomes the next cycle's start, so the envelope never jumps.
        ampStart = ampEnd;
        ampEnd = newAmplitude();
    }
    return static_cast<float>((v + 1.0) * 0.5);
}

void EffectLFO::process(float* left, float* right) {
    // The kernel sets SOUND_BUFFER_SIZE to each piece's length, so the step follows it.
    phaseStep = currentPhaseStep();
    *left = advance(phaseLeft, ampLeftStart, ampLeftEnd);
    *right = advance(phaseRight, ampRightStart, ampRightEnd);
}
