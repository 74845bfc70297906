#pragma once
// Phaser: a stereo chain of first-order all-pass sections swept by an LFO, with feedback
// around the chain, a left/right cross-mix and an optional output inversion. It writes only
// the wet signal; the effect slot and the kernel blend it with the dry input.
//
// Render thread: `process` never allocates or locks; the history arrays are made by the first
// accepted stage count (the constructor's preset) and live as long as the phaser.

#include "audio/fx/effects/EffectFamily.h"

class Phaser : public ModulationEffect {
public:
    Phaser(int insertion, float* outputLeft, float* outputRight);
    ~Phaser() override;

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
    void setStages(unsigned char value);
    void setCross(unsigned char value);
    void setPhase(unsigned char value);

    static constexpr int kPresetCount = 6;
    static constexpr int kParameterCount = 12;
    static constexpr int kMaxStages = 11;

private:
    // Room for the largest stage count twice (two sections per stage) and some spare.
    static constexpr int kHistorySize = 24;

    unsigned char depthByte = 0;
    unsigned char feedbackByte = 0;
    unsigned char crossByte = 0;
    unsigned char stages = 0;
    unsigned char subtract = 0;
    unsigned char phaseByte = 0;
    float feedback = 0.0f;
    float depth = 0.0f;
    float cross = 0.0f;
    float feedbackLeft = 0.0f;
    float feedbackRight = 0.0f;
    float phase = 0.0f;
    float* historyLeft = nullptr;
    float* historyRight = nullptr;
    float lastGainLeft = 0.0f;
    float lastGainRight = 0.0f;
};
