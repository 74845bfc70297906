#pragma once
// EQ: the eight-band parametric equaliser. Each band is a pair of biquads (one per channel)
// whose type, frequency, gain, Q and stages are byte parameters 10 + 5b .. 14 + 5b for band b;
// byte 0 is the volume. `getFrequencyResponse` gives the overall magnitude in dB.
//
// Render thread: `process` never allocates; the sixteen filters live as long as the effect.

#include "audio/fx/dsp/AnalogFilter.h"
#include "audio/fx/misc/BaseClass.h"
#include "audio/fx/misc/Effect.h"

class EQ : public BaseClass, public Effect {
public:
    EQ(int insertion, float* outputLeft, float* outputRight);
    ~EQ() override;

    void setParameter(int /*index*/, float /*value*/) override {}
    float getParameter(int /*index*/) override { return 0.0f; }

    void cleanup() override;
    void process(float* left, float* right) override;  // [render]
    void setPreset(unsigned char number) override;
    void setParameterChar(int index, unsigned char value) override;
    unsigned char getParameter_Char(int index) override;
    float getFrequencyResponse(float frequency) override;

    void setVolume(unsigned char value);

    static constexpr int kBands = 8;
    static constexpr int kPresetCount = 2;

    AnalogFilter* leftFilter(int band) { return bands[band].left; }

private:
    struct Band {
        unsigned char type = 0;
        unsigned char frequency = 0;
        unsigned char gain = 0;
        unsigned char q = 0;
        unsigned char stages = 0;
        AnalogFilter* left = nullptr;
        AnalogFilter* right = nullptr;
    };

    unsigned char volumeByte = 0;
    Band bands[kBands];
};
