#pragma once
// Distorsion: the input, mixed to mono or kept in stereo, is driven, shaped by one of fourteen
// wave shapes (`waveshapesmps`), filtered by a low- and a high-pass before or after the
// shaper, cross-fed and scaled by an output level. Byte parameters: 0 volume, 1 panning,
// 2 cross, 3 drive, 4 level, 5 shape (0..13), 6 negate, 7 low-pass, 8 high-pass, 9 stereo,
// 10 pre-filtering.
//
// Render thread: `process` never allocates; the four filters live as long as the effect.

#include "audio/fx/dsp/AnalogFilter.h"
#include "audio/fx/misc/BaseClass.h"
#include "audio/fx/misc/Effect.h"

// Shapes `n` samples in place with wave shape `type` (1..14) at intensity `drive` (0..127);
// any other type leaves the samples unchanged. Keeps no state.                       [any]
void waveshapesmps(int n, float* smps, unsigned char type, unsigned char drive);

class Distorsion : public BaseClass, public Effect {
public:
    Distorsion(int insertion, float* outputLeft, float* outputRight);
    ~Distorsion() override;

    void setParameter(int /*index*/, float /*value*/) override {}
    float getParameter(int /*index*/) override { return 0.0f; }

    void cleanup() override;
    void process(float* left, float* right) override;  // [render]
    void setPreset(unsigned char number) override;
    void setParameterChar(int index, unsigned char value) override;
    unsigned char getParameter_Char(int index) override;

    void applyfilters(float* left, float* right);
    void setVolume(unsigned char value);
    void setPanning(unsigned char value);
    void setCross(unsigned char value);
    void setLPF(unsigned char value);
    void setHPF(unsigned char value);

    static constexpr int kPresetCount = 6;
    static constexpr int kParameterCount = 11;

private:
    unsigned char volumeByte = 0;
    unsigned char panningByte = 0;
    unsigned char crossByte = 0;
    unsigned char driveByte = 0;
    unsigned char levelByte = 0;
    unsigned char shapeByte = 0;
    unsigned char negateByte = 0;
    unsigned char lowPassByte = 0;
    unsigned char highPassByte = 0;
    unsigned char stereoByte = 0;
    unsigned char preFilteringByte = 0;
    float panning = 0.0f;
    float cross = 0.0f;
    AnalogFilter* lowPassLeft = nullptr;
    AnalogFilter* lowPassRight = nullptr;
    AnalogFilter* highPassLeft = nullptr;
    AnalogFilter* highPassRight = nullptr;
};
