#pragma once
// FormantFilter: imitates a voice by summing up to 12 parallel band-pass biquads (formants)
// whose frequency, amplitude and Q are interpolated between the vowels of a FilterState.
// `setFrequency` takes a position along the set's vowel sequence, not a frequency.
//
// Render thread: `process` never allocates; both block buffers are made at construction with
// the kernel's block limit.

#include "audio/fx/dsp/AnalogFilter.h"
#include "audio/fx/dsp/BlockLimit.h"
#include "audio/fx/dsp/Filter2.h"
#include "audio/fx/dsp/FilterState.h"
#include "audio/fx/misc/BaseClass.h"

class FormantFilter : public BaseClass, public Filter2 {
public:
    explicit FormantFilter(FilterState* pars);
    ~FormantFilter() override;

    void setParameter(int /*index*/, float /*value*/) override {}
    float getParameter(int /*index*/) override { return 0.0f; }

    void process(float* buffer) override;  // [render]
    void setFrequency(float position) override;
    void setFrequency_and_Q(float position, float q) override;
    void setQ(float q) override;

    void initialize(FilterState* pars);
    void finalize(FormantFilter* filter);
    void cleanup();

    struct FormantValues {
        float freq = 0.0f;
        float amp = 0.0f;
        float q = 0.0f;
    };

    int getFormantCount() const { return formantCount; }
    int getSequenceSize() const { return sequenceSize; }
    const FormantValues& getCurrentFormant(int i) const { return currentFormants[i]; }
    bool isInitialized() const { return initialized; }

private:
    static constexpr int kMaxFormants = FilterState::kMaxFormants;
    static constexpr int kVowelCount = FilterState::kVowelCount;
    static constexpr int kMaxSequenceSize = FilterState::kMaxSequenceSize;

    void setpos(float input);

    AnalogFilter* formants[kMaxFormants] = {};
    float* inputBuffer = nullptr;
    float* workBuffer = nullptr;
    FormantValues formantTable[kVowelCount][kMaxFormants];
    FormantValues currentFormants[kMaxFormants];
    unsigned char sequence[kMaxSequenceSize] = {};
    float oldFormantAmp[kMaxFormants] = {};
    int sequenceSize = 1;
    int formantCount = 0;
    int firstTime = 1;
    float oldInput = -1.0f;
    float slowInput = 0.0f;
    float qFactor = 1.0f;
    float oldQFactor = 1.0f;
    float formantSlowness = 1.0f;
    float vowelClearness = 1.0f;
    float sequenceStretch = 1.0f;
    bool initialized = false;
};
