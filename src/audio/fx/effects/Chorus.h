#pragma once
// Chorus: chorus and flanger. Each channel runs through a half-second delay line read at an
// LFO-modulated, linearly interpolated delay, with feedback and cross-feeding of the inputs.
// Byte parameters: 0 volume, 1 panning, 2-5 LFO frequency, randomness, shape and stereo,
// 6 depth, 7 delay, 8 feedback, 9 cross, 10 flange mode, 11 subtract output.
//
// Render thread: `process` never allocates; the lines are made at construction.

#include "audio/fx/effects/EffectFamily.h"

class Chorus : public ModulationEffect {
public:
    Chorus(int insertion, float* outputLeft, float* outputRight);
    ~Chorus() override;

    void setParameter(int /*index*/, float /*value*/) override {}
    float getParameter(int /*index*/) override { return 0.0f; }

    void cleanup() override;
    void process(float* left, float* right) override;  // [render]
    void setPreset(unsigned char number) override;
    void setParameterChar(int index, unsigned char value) override;
    unsigned char getParameter_Char(int index) override;

    float getdelay(float lfoValue);
    // setVolume and setPanning come with ModulationEffect.
    void setDepth(unsigned char value);
    void setDelay(unsigned char value);
    void setFeedback(unsigned char value);
    void setCross(unsigned char value);

    static constexpr int kPresetCount = 10;
    static constexpr int kParameterCount = 12;

    int lineLength() const { return maxDelay; }
    float depthSeconds() const { return depth; }
    float delaySeconds() const { return delay; }
    float feedbackGain() const { return feedback; }

private:
    void processChannel(const float* write, const float* other, float* out, float* line, int& position,
                        float startDelay, float endDelay);

    unsigned char depthByte = 0;
    unsigned char delayByte = 0;
    unsigned char feedbackByte = 0;
    unsigned char crossByte = 0;
    unsigned char flangeMode = 0;
    unsigned char subtractOutput = 0;
    float depth = 0.0f;
    float delay = 0.0f;
    float feedback = 0.0f;
    float cross = 0.0f;
    float leftDelays[2] = {};
    float rightDelays[2] = {};
    float lfoLeft = 0.0f;
    float lfoRight = 0.0f;
    int maxDelay = 0;
    float* leftLine = nullptr;
    float* rightLine = nullptr;
    int leftPosition = 0;
    int rightPosition = 0;
};
