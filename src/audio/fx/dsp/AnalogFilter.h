#pragma once
// AnalogFilter: the library's biquad block filter. Nine response types (0 one-pole low-pass,
// 1 one-pole high-pass, 2 two-pole low-pass, 3 two-pole high-pass, 4 band-pass, 5 notch,
// 6 peak, 7 low shelf, 8 high shelf), frequency in Hz, Q, gain in dB and up to six cascaded
// identical sections. `H` gives the cascade's linear magnitude at a frequency.
//
// Render thread: `process` never allocates; the crossfade block is part of the object.

#include "audio/fx/dsp/BlockLimit.h"
#include "audio/fx/dsp/Filter2.h"
#include "audio/fx/misc/BaseClass.h"

class AnalogFilter : public BaseClass, public Filter2 {
public:
    AnalogFilter(unsigned char type, float frequency, float q, unsigned char stages);
    ~AnalogFilter() override;

    void setParameter(int /*index*/, float /*value*/) override {}
    float getParameter(int /*index*/) override { return 0.0f; }

    void process(float* buffer) override;  // [render]
    void setFrequency(float frequency) override;
    void setFrequency_and_Q(float frequency, float q) override;
    void setQ(float q) override;
    void setGain(float dB) override;

    void initialize(unsigned char type, float frequency, float q, unsigned char stages);
    void finalize(AnalogFilter* filter);
    void cleanup();
    void setType(int type);
    void setStages(int stages);
    float H(float frequency);

    int getType() const { return type; }
    int getStages() const { return stages; }
    float getQ() const { return q; }
    bool isInitialized() const { return initialized; }
    // True while the next block crossfades from the response before a large frequency jump.
    bool crossfadePending() const { return needsInterpolation != 0; }
    const float* getForwardCoefs() const { return forwardCoefs; }
    const float* getBackCoefs() const { return backCoefs; }

    struct FStage {
        float c1 = 0.0f;  // previous value
        float c2 = 0.0f;  // the one before it
    };

private:
    static constexpr int kMaxSections = 6;

    void computefiltercoefs();
    void singlefilterout(float* buffer, int n, FStage& x, FStage& y, const float* c, const float* d);

    int type = 0;
    int stages = 0;
    float frequency = 0.0f;
    float q = 0.0f;
    float gain = 1.0f;
    int order = 0;
    float forwardCoefs[3] = {};
    float backCoefs[3] = {};
    float oldForwardCoefs[3] = {};
    float oldBackCoefs[3] = {};
    FStage inputHistory[kMaxSections];
    FStage outputHistory[kMaxSections];
    FStage oldInputHistory[kMaxSections];
    FStage oldOutputHistory[kMaxSections];
    int needsInterpolation = 0;
    int firstTime = 0;
    int aboveNyquist = 0;
    int oldAboveNyquist = 0;
    bool initialized = false;
    float crossfadeBlock[kMaxBlockFrames];
};
