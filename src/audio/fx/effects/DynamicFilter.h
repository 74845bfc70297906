#pragma once
// DynamicFilter: an auto-wah. One filter per channel, built from the effect's own filter
// parameter set, whose frequency the LFO and a smoothed measure of the input level move once
// per block. Byte parameters: 0 volume, 1 panning, 2-5 LFO frequency, randomness, shape and
// stereo, 6 depth, 7 amplitude sensitivity, 8 sensitivity inversion, 9 amplitude smoothing.
//
// Render thread: `process` allocates only when an editor has flagged the filter parameter
// set as changed, which rebuilds both filters.

#include "audio/fx/dsp/Filter.h"
#include "audio/fx/dsp/FilterState.h"
#include "audio/fx/effects/EffectFamily.h"

class DynamicFilter : public ModulationEffect {
public:
    DynamicFilter(int insertion, float* outputLeft, float* outputRight);
    ~DynamicFilter() override;

    void setParameter(int /*index*/, float /*value*/) override {}
    float getParameter(int /*index*/) override { return 0.0f; }

    void cleanup() override;
    void process(float* left, float* right) override;  // [render]
    void setPreset(unsigned char number) override;
    void setParameterChar(int index, unsigned char value) override;
    unsigned char getParameter_Char(int index) override;

    void reinitfilter();
    // setVolume and setPanning come with ModulationEffect.
    void setDepth(unsigned char value);
    void setSensitivity(unsigned char value);

    static constexpr int kPresetCount = 5;
    static constexpr int kParameterCount = 10;

    float sensitivityValue() const { return sensitivity; }
    float smoothingValue() const { return smoothing; }
    float depthValue() const { return depth; }
    Filter* leftFilter() { return filterLeft; }
    Filter* rightFilter() { return filterRight; }

private:
    unsigned char depthByte = 0;
    unsigned char sensitivityByte = 0;
    unsigned char inversionByte = 0;
    unsigned char smoothingByte = 0;
    float depth = 0.0f;
    float sensitivity = 0.0f;
    float smoothing = 0.0f;
    Filter* filterLeft = nullptr;
    Filter* filterRight = nullptr;
    float envelope[4] = {};
};
