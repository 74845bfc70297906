#pragma once
// SVFilter: the library's state-variable block filter. One two-integrator section gives the
// low-pass (type 0), high-pass (1), band-pass (2) or notch (3) output; frequency in Hz, Q and
// up to six cascaded identical sections. A type outside 0..3 gives the low-pass output.
//
// Render thread: `process` never allocates; the crossfade block is part of the object.

#include "audio/fx/dsp/BlockLimit.h"
#include "audio/fx/dsp/Filter2.h"
#include "audio/fx/misc/BaseClass.h"

class SVFilter : public BaseClass, public Filter2 {
public:
    SVFilter(unsigned char type, float frequency, float q, unsigned char stages);
    ~SVFilter() override;

    void setParameter(int /*index*/, float /*value*/) override {}
    float getParameter(int /*index*/) override { return 0.0f; }

    void process(float* buffer) override;  // [render]
    void setFrequency(float frequency) override;
    void setFrequency_and_Q(float frequency, float q) override;
    void setQ(float q) override;
    void setGain(float dB) override;

    void initialize(unsigned char type, float frequency, float q, unsigned char stages);
    void finalize(SVFilter* filter);
    void cleanup();
    void setType(int type);
    void setStages(int stages);

    struct FParams {
        float f = 0.0f;
        float q = 0.0f;
        float qSqrt = 0.0f;
    };
    struct FStage {
        float low = 0.0f;
        float high = 0.0f;
        float band = 0.0f;
        float notch = 0.0f;
    };

    int getType() const { return type; }
    int getStages() const { return stages; }
    const FParams& getParams() const { return params; }
    bool isInitialized() const { return initialized; }
    // True while the next block crossfades from the response before a large frequency jump.
    bool crossfadePending() const { return needsInterpolation != 0; }

private:
    static constexpr int kMaxSections = 6;

    void computefiltercoefs();
    void singlefilterout(float* buffer, int n, FStage& state, const FParams& p);

    int type = 0;
    int stages = 0;
    float frequency = 0.0f;
    float q = 0.0f;
    float gain = 1.0f;
    FParams params;
    FParams oldParams;
    FStage states[kMaxSections];
    int needsInterpolation = 0;
    int firstTime = 0;
    int aboveNyquist = 0;
    int oldAboveNyquist = 0;
    bool initialized = false;
    float crossfadeBlock[kMaxBlockFrames];
};
