#pragma once
// Alienwah: a vocal, wah-like effect. Each channel is a short feedback loop over a line of
// complex values, multiplied at every sample by a rotating complex coefficient whose angle
// the LFO sweeps. Byte parameters: 0 volume, 1 panning, 2-5 LFO frequency, randomness, shape
// and stereo, 6 depth, 7 feedback, 8 delay (1..100 entries; 0 acts as 1), 9 cross, 10 phase.
//
// Render thread: `process` never allocates; setting the delay byte rebuilds both lines.

#include "audio/fx/effects/EffectFamily.h"

class Alienwah : public ModulationEffect {
public:
    Alienwah(int insertion, float* outputLeft, float* outputRight);
    ~Alienwah() override;

    void setParameter(int /*index*/, float /*value*/) override {}
    float getParameter(int /*index*/) override { return 0.0f; }

    void cleanup() override;
    void process(float* left, float* right) override;  // [render]
    void setPreset(unsigned char number) override;
    void setParameterChar(int index, unsigned char value) override;
    unsigned char getParameter_Char(int index) override;

    // setVolume and setPanning come with ModulationEffect.
    void setDepth(unsigned char value);
    void setFeedback(unsigned char value);
    void setDelay(unsigned char value);
    void setCross(unsigned char value);
    void setPhase(unsigned char value);

    static constexpr int kPresetCount = 4;
    static constexpr int kParameterCount = 11;

    struct Complex {
        float re = 0.0f;
        float im = 0.0f;
    };

    float feedbackGain() const { return feedback; }
    float phaseRadians() const { return phase; }
    int lineLength() const { return lineEntries; }

private:
    unsigned char depthByte = 0;
    unsigned char feedbackByte = 0;
    unsigned char delayByte = 0;
    unsigned char crossByte = 0;
    unsigned char phaseByte = 0;
    float feedback = 0.0f;
    float depth = 0.0f;
    float cross = 0.0f;
    float phase = 0.0f;
    Complex* leftLine = nullptr;
    Complex* rightLine = nullptr;
    int lineEntries = 0;
    Complex previousLeft;
    Complex previousRight;
    int position = 0;
};
