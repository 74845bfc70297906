/*
 * Wraps one concrete filter chosen by a FilterState's category. `initialize` builds it on the heap
 * with a 1000 Hz starting frequency and the set's Q and stages, and routes the set's gain into it.
 * The other methods forward to it, and `finalize` deletes it.
 */
#include "audio/fx/dsp/Filter.h"

#include <cmath>

#include "audio/fx/dsp/AnalogFilter.h"
#include "audio/fx/dsp/FormantFilter.h"
#include "audio/fx/dsp/SVFilter.h"

namespace {

constexpr unsigned char kBiquad = 0;
constexpr unsigned char kFormant = 1;
constexpr unsigned char kStateVariable = 2;

// A category the front does not know builds (and converts as) a biquad.
unsigned char knownCategory(unsigned char category) {
    return category == kFormant || category == kStateVariable ? category : kBiquad;
}

}  // namespace

Filter::Filter(FilterState* pars) {
    initialized = false;
    initialize(pars);
}

Filter::~Filter() { finalize(this); }

void Filter::initialize(FilterState* pars) {
    const unsigned char type = pars->type;
    const unsigned char stages = pars->stages;
    category = knownCategory(pars->category);

    switch (category) {
    case kFormant: filter = new FormantFilter(pars); break;
    case kStateVariable: {
        // The state-variable filter has outputs for types 0..3 only; others take the low-pass.
        SVFilter* sv = new SVFilter(type <= 3 ? type : 0, 1000.0f, pars->getq(), stages);
        float gain = (float)dBToLinear(pars->getgain());
        // State-variable gain above unity is softened by a square root: +12 dB (about 3.98)
        // becomes about 1.995, i.e. +6 dB, while cuts pass unchanged.
        if (gain > 1.0f) gain = std::sqrt(gain);
        sv->outputGain = gain;
        filter = sv;
        break;
    }
    default: {
        AnalogFilter* biquad = new AnalogFilter(type, 1000.0f, pars->getq(), stages);
        // Peak and shelf types take the gain into their coefficients; the rest apply it as a plain
        // output factor.
        if (type >= 6 && type <= 8) biquad->setGain(pars->getgain());
        else biquad->outputGain = (float)dBToLinear(pars->getgain());
        filter = biquad;
        break;
    }
    }
    initialized = true;
}

void Filter::finalize(Filter*) {
    delete filter;
    filter = nullptr;
    initialized = false;
}

void Filter::process(float* buffer) { filter->process(buffer); }

void Filter::setFrequency(float frequency) { filter->setFrequency(frequency); }

void Filter::setFrequency_and_Q(float frequency, float q) { filter->setFrequency_and_Q(frequency, q); }

void Filter::setQ(float q) { filter->setQ(q); }

float Filter::getRealFrequency(float x) {
    // 2^9.96578428 is about 1000, so x counts octaves from 1 kHz: x = 0 gives 1000 Hz and x = 1
    // about 2000 Hz. Formant filters receive x unchanged.
    if (category == kBiquad || category == kStateVariable) return (float)std::pow(2.0, x + 9.96578428);
    return x;
}
