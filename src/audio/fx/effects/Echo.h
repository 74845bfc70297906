#pragma once
// Echo: one delay line per channel, lengths differing by a left/right offset, with feedback
// (subtracted, so the echoes alternate in sign), cross-feeding and a damping low-pass in the
// loop. Byte parameters: 0 volume, 1 panning, 2 delay, 3 left/right delay, 4 cross,
// 5 feedback, 6 damping.
//
// Render thread: `process` never allocates; setting either delay byte rebuilds both lines.

#include "audio/fx/misc/BaseClass.h"
#include "audio/fx/misc/Effect.h"

class Echo : public BaseClass, public Effect {
public:
    Echo(int insertion, float* outputLeft, float* outputRight);
    ~Echo() override;

    void setParameter(int /*index*/, float /*value*/) override {}
    float getParameter(int /*index*/) override { return 0.0f; }

    void cleanup() override;
    void process(float* left, float* right) override;  // [render]
    void setPreset(unsigned char number) override;
    void setParameterChar(int index, unsigned char value) override;
    unsigned char getParameter_Char(int index) override;

    void initdelays();
    void setVolume(unsigned char value);
    void setPanning(unsigned char value);
    void setDelay(unsigned char value);
    void setLRDelay(unsigned char value);
    void setCross(unsigned char value);
    void setFeedback(unsigned char value);
    void setDamp(unsigned char value);

    static constexpr int kPresetCount = 9;
    static constexpr int kParameterCount = 7;

    int leftLength() const { return leftLengthSamples; }
    int rightLength() const { return rightLengthSamples; }
    int lrDelaySamples() const { return lrDelay; }
    float panningGain() const { return panning; }

private:
    unsigned char volumeByte = 0;
    unsigned char panningByte = 0;
    unsigned char delayByte = 0;
    unsigned char lrDelayByte = 0;
    unsigned char crossByte = 0;
    unsigned char feedbackByte = 0;
    unsigned char dampingByte = 0;
    float panning = 0.0f;
    float cross = 0.0f;
    float feedback = 0.0f;
    float damping = 0.0f;
    int leftLengthSamples = 1;
    int rightLengthSamples = 1;
    int delay = 1;
    int lrDelay = 0;
    float* leftLine = nullptr;
    float* rightLine = nullptr;
    float leftState = 0.0f;
    float rightState = 0.0f;
    int leftPosition = 0;
    int rightPosition = 0;
};
