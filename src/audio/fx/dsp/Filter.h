#pragma once
// Filter: builds a working block filter from a FilterState (category 1 formant, 2
// state-variable, any other a biquad), applies the set's gain the way that filter takes it,
// and forwards processing and frequency/Q changes to it. It also turns the set's frequency
// value (octaves relative to 1 kHz) into Hz.
//
// Building allocates; `process` and the setters do not (a formant filter's frequency changes
// retune its biquads without allocation).

#include "audio/fx/dsp/Filter2.h"
#include "audio/fx/dsp/FilterState.h"
#include "audio/fx/misc/BaseClass.h"

class Filter final : public BaseClass {
public:
    explicit Filter(FilterState* pars);
    ~Filter();

    void setParameter(int /*index*/, float /*value*/) override {}
    float getParameter(int /*index*/) override { return 0.0f; }

    void initialize(FilterState* pars);
    void finalize(Filter* filter);

    void process(float* buffer);  // [render]
    void setFrequency(float frequency);
    void setFrequency_and_Q(float frequency, float q);
    void setQ(float q);

    float getRealFrequency(float x);

    Filter2* getFilter() { return filter; }
    bool isInitialized() const { return initialized; }

private:
    bool initialized = false;
    Filter2* filter = nullptr;
    unsigned char category = 0;
};
