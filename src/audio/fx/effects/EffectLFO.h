#pragma once
// EffectLFO: the low-frequency oscillator of the modulation effects (phaser, chorus,
// alienwah, dynamic filter).
//
// Gives one left and one right control value in 0..1 per processed block from a cosine or
// triangle wave whose amplitude can wander at random from cycle to cycle; the right phase
// is offset from the left by the stereo byte. The owner writes the four bytes, calls
// `UpdateParameters()` and calls `process` once per block. The phase advances by the
// rate times the length of the block being processed (SOUND_BUFFER_SIZE / SAMPLE_RATE at
// the moment of the call), so the rate in Hz holds whatever the host's piece lengths.
// The random amplitudes come from a generator of the instance's own, the C library's
// algorithm seeded as srand(1) seeds rand(), so instances neither share one sequence nor
// take the library's lock. Render thread: `process` never allocates, locks or does I/O.

#include <cstdlib>

#include "audio/fx/misc/BaseClass.h"

class EffectLFO : public BaseClass {
public:
    EffectLFO();
    ~EffectLFO();

    void setParameter(int index, float value) override;
    float getParameter(int index) override;

    // Recomputes the derived values from the four bytes.
    void UpdateParameters();
    // One control value per channel; advances both phases by one block.   [render]
    void process(float* left, float* right);
    // The wave, -1..1, at a phase in cycles.
    float getLFOShape(float phase);

    // bytes, written by the owner
    unsigned char frequency;   // rate 0..127
    unsigned char randomness;  // amplitude randomness 0..127
    unsigned char shape;       // 0 cosine, 1 triangle
    unsigned char stereo;      // right phase offset, neutral at 64

    float phaseLeft;  // cycles, 0..1
    float phaseRight;
    float phaseStep;  // cycles per block, at most 0.5
    float ampLeftStart, ampLeftEnd;
    float ampRightStart, ampRightEnd;
    float randomDepth;  // 0..1
    signed char shapeType;
    float rateHz;  // cycles per second from `frequency`

private:
    float newAmplitude();
    // r / 2^31 for the next draw r of the generator.
    double nextRandom();
    // The step for a block of SOUND_BUFFER_SIZE frames at SAMPLE_RATE.
    float currentPhaseStep() const;
    float advance(float& phase, float& ampStart, float& ampEnd);

    random_data randomState{};
    char randomBytes[128] = {};
};
