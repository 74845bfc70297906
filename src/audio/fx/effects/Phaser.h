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

    // One block of the sweep, for a caller that runs the phaser inside its own frame loop:
    // `beginSweep` is the block's start (the LFO step), `frame` one frame in order,
    // `endSweep` the block's end. `process` is these three over the slot's buffers.
    struct Sweep {
        float gainLeft, gainRight, lastLeft, lastRight;
        float frames;
        float sign;  // -1 with the output inverted
        double keep, cross;
        int sections;
        float feedbackLeft, feedbackRight;

        // The all-pass gains of frame `i`, ramped from the last block's to this block's.
        void gainsAt(int i, float g[2]) const {
            const float x = (float)i / frames;
            g[0] = gainLeft * x + lastLeft * (1.0f - x);
            g[1] = gainRight * x + lastRight * (1.0f - x);
        }
    };
    Sweep beginSweep(int n);  // [render]
    // Inline, so a caller's sweep need not live in memory for a call: the feedback it
    // carries from frame to frame can stay in registers.
    void endSweep(const Sweep& s)  // [render]
    {
        feedbackLeft = s.feedbackLeft;
        feedbackRight = s.feedbackRight;
        lastGainLeft = s.gainLeft;
        lastGainRight = s.gainRight;
    }
    // [render] Frame `i` of the sweep: the two inputs to the two wet outputs.
    void frame(Sweep& s, int i, float inLeft, float inRight, float& outLeft, float& outRight) {
        float g[2];
        s.gainsAt(i, g);
        frame(s, g, inLeft, inRight, outLeft, outRight);
    }
    // [render] The same with the frame's gains from `gainsAt`, for a caller that ramps them
    // ahead of a loop that has more to hold in registers.
    void frame(Sweep& s, const float g[2], float inLeft, float inRight, float& outLeft, float& outRight) {
        float y[2] = {inLeft * panning + s.feedbackLeft, inRight * (1.0f - panning) + s.feedbackRight};
        allPassChains(historyLeft, historyRight, s.sections, g, y);
        const float l = y[0];
        const float r = y[1];
        const float mixedLeft = (float)((double)l * s.keep + (double)r * s.cross);
        const float mixedRight = (float)((double)r * s.keep + (double)l * s.cross);
        s.feedbackLeft = mixedLeft * feedback;
        s.feedbackRight = mixedRight * feedback;
        outLeft = mixedLeft * s.sign;
        outRight = mixedRight * s.sign;
    }

    static constexpr int kPresetCount = 6;
    static constexpr int kParameterCount = 12;
    static constexpr int kMaxStages = 11;

private:
    // One sample of each channel through `sections` first-order all-passes, channel c with
    // gain g[c]: each section is h' = g t + x, y = t - g h' with t the section's last h, in
    // that order. The two channels' chains run side by side. Other orders of the same
    // arithmetic are not used: with feedback near its ends the loop carries their rounding
    // far past 1e-4.
    static void allPassChains(float* historyLeft, float* historyRight, int sections, const float g[2], float x[2]) {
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
