#pragma once
// Reverb: sixteen feedback combs with a damping low-pass inside each loop, then eight
// all-passes, fed by the mono sum of the input through an optional initial delay and optional
// low- and high-pass filters. Combs 0-7 and all-passes 0-3 make the left channel, the rest
// the right. Byte parameters: 0 volume, 1 panning, 2 time, 3 initial delay, 4 initial-delay
// feedback, 5 and 6 inert, 7 low-pass, 8 high-pass, 9 damping, 10 type, 11 room size.
//
// Render thread: `process` never allocates; the setters of type, room size, initial delay and
// the two filters rebuild lines and are meant for parameter changes, not every block.

#include "audio/fx/dsp/AnalogFilter.h"
#include "audio/fx/misc/BaseClass.h"
#include "audio/fx/misc/Effect.h"

class Reverb : public BaseClass, public Effect {
public:
    Reverb(int insertion, float* outputLeft, float* outputRight);
    ~Reverb() override;

    void setParameter(int /*index*/, float /*value*/) override {}
    float getParameter(int /*index*/) override { return 0.0f; }

    void process(float* left, float* right) override;  // [render]
    void cleanup() override;
    void setPreset(unsigned char number) override;
    void setParameterChar(int index, unsigned char value) override;
    unsigned char getParameter_Char(int index) override;

    void processmono(int channel, float* output);
    void setVolume(unsigned char value);
    void setPan(unsigned char value);
    void setTime(unsigned char value);
    void setiDelay(unsigned char value);
    void setiDelayFeedback(unsigned char value);
    void setLPF(unsigned char value);
    void setHPF(unsigned char value);
    void setDamp(unsigned char value);
    void setType(unsigned char value);
    void setRoomSize(unsigned char value);

    static constexpr int kCombs = 16;
    static constexpr int kAllPasses = 8;
    static constexpr int kPresetCount = 13;
    static constexpr int kParameterCount = 12;

    int combLength(int i) const { return combLengths[i]; }
    int allPassLength(int i) const { return allPassLengths[i]; }
    int initialDelayLength() const { return initialDelayLine != nullptr ? initialDelayLengthSamples : 0; }
    float combFeedback(int i) const { return combFeedbacks[i]; }
    bool hasLowPass() const { return lowPass != nullptr; }
    bool hasHighPass() const { return highPass != nullptr; }
    float roomGainValue() const { return roomGain; }

private:
    unsigned char volumeByte = 0;
    unsigned char panningByte = 0;
    unsigned char timeByte = 0;
    unsigned char initialDelayByte = 0;
    unsigned char initialDelayFeedbackByte = 0;
    unsigned char inertByte5 = 0;
    unsigned char inertByte6 = 0;
    unsigned char lowPassByte = 0;
    unsigned char highPassByte = 0;
    unsigned char dampingByte = 0;
    unsigned char typeByte = 0;
    unsigned char roomSizeByte = 0;
    float pan = 0.0f;
    int initialDelayLengthSamples = 0;
    int initialDelayPosition = 0;
    float damping = 0.0f;
    float initialDelayFeedback = 0.0f;
    float roomScale = 1.0f;
    float roomGain = 1.0f;
    int combLengths[kCombs] = {};
    int allPassLengths[kAllPasses] = {};
    float* combLines[kCombs] = {};
    int combPositions[kCombs] = {};
    float combFeedbacks[kCombs] = {};
    float combLowPass[kCombs] = {};
    float* allPassLines[kAllPasses] = {};
    int allPassPositions[kAllPasses] = {};
    float* initialDelayLine = nullptr;
    AnalogFilter* lowPass = nullptr;
    AnalogFilter* highPass = nullptr;
    float* work = nullptr;
};
