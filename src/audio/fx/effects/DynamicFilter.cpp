/*
 * Runs an envelope-following filter. Each block, process copies the input to the outputs while a
 * per-sample follower tracks the mean absolute level. Three more once-per-block stages smooth that
 * level, and its square root times sensitivity is added with the LFO value to the base frequency
 * before both channels are filtered and panned. setPreset loads the effect bytes from presets and
 * the filter fields from filterPresets into the owned FilterState. reinitfilter rebuilds both
 * Filter objects from that state, and cleanup and the changed flag also trigger it.
 */
#include "audio/fx/effects/DynamicFilter.h"

#include <cmath>

#include "audio/fx/dsp/BlockLimit.h"
#include "audio/fx/effects/EffectFamily.h"

namespace {

// Ten bytes per row, one for each effect parameter index; the filter side of the same preset is
// the matching row of filterPresets.
const unsigned char presets[DynamicFilter::kPresetCount][DynamicFilter::kParameterCount] = {
    {110, 64, 80, 0, 0, 64, 0, 90, 0, 60}, {110, 64, 70, 0, 0, 80, 70, 0, 0, 60}, {100, 64, 30, 0, 0, 50, 80, 0, 0, 60},
    {110, 64, 80, 0, 0, 64, 0, 64, 0, 60}, {127, 64, 50, 0, 0, 96, 64, 0, 0, 60},
};

// The filter bytes each preset stores into the parameter set; every other field keeps its
// default.
struct FilterPreset {
    unsigned char category, type, frequency, q, stages, gain;
};

const FilterPreset filterPresets[DynamicFilter::kPresetCount] = {
    {0, 2, 45, 64, 1, 64}, {2, 0, 72, 64, 0, 64}, {0, 4, 64, 64, 2, 64}, {1, 0, 50, 70, 1, 64}, {1, 0, 64, 70, 1, 64},
};

void setFormant(FilterState& pars, int vowel, int formant, unsigned char freq, unsigned char amp, unsigned char q) {
    pars.vowels[vowel][formant].freq = freq;
    pars.vowels[vowel][formant].amp = amp;
    pars.vowels[vowel][formant].q = q;
}

// number must index filterPresets, 0..4; setPreset passes the value applyPresetRow returned.
void applyFilterPreset(FilterState& pars, int number) {
    const FilterPreset& row = filterPresets[number];
    pars.category = row.category;
    pars.type = row.type;
    pars.frequency = row.frequency;
    pars.q = row.q;
    pars.stages = row.stages;
    pars.gain = row.gain;
    // The two formant presets also bring their vowels.
    if (number == 3) {
        // Preset 3 sets vowels 0 and 1 with three formants each; preset 4 also drops to two
        // formants and sets vowelClearness to 0.
        pars.sequenceSize = 2;
        setFormant(pars, 0, 0, 34, 127, 64);
        setFormant(pars, 0, 1, 99, 122, 64);
        setFormant(pars, 0, 2, 108, 112, 64);
        setFormant(pars, 1, 0, 61, 127, 64);
        setFormant(pars, 1, 1, 71, 121, 64);
        setFormant(pars, 1, 2, 99, 117, 64);
    } else if (number == 4) {
        pars.formantCount = 2;
        pars.vowelClearness = 0;
        pars.sequenceSize = 2;
        setFormant(pars, 0, 0, 70, 127, 64);
        setFormant(pars, 0, 1, 80, 122, 64);
        setFormant(pars, 1, 0, 20, 127, 64);
        setFormant(pars, 1, 1, 100, 121, 64);
    }
}

}  // namespace

DynamicFilter::DynamicFilter(int insertion_, float* outputLeft_, float* outputRight_) : ModulationEffect(insertion_) {
    outputLeft = outputLeft_;
    outputRight = outputRight_;
    preset = 0;
    filterLeft = filterRight = nullptr;
    // The effect owns this parameter set, builds both filters from it and deletes it in the
    // destructor.
    filterState = new FilterState(0, 64, 64);
    // setPreset already builds both filters through reinitfilter; cleanup then rebuilds them again
    // and zeroes the envelope.
    setPreset(0);
    cleanup();
}

DynamicFilter::~DynamicFilter() {
    delete filterState;
    delete filterLeft;
    delete filterRight;
}

void DynamicFilter::reinitfilter() {
    delete filterLeft;
    delete filterRight;
    // Each rebuild deletes and allocates both filters, reading the current filter parameter set.
    filterLeft = new Filter(filterState);
    filterRight = new Filter(filterState);
}

void DynamicFilter::cleanup() {
    reinitfilter();
    for (float& stage : envelope) stage = 0.0f;
}

void DynamicFilter::process(float* left, float* right) {
    // The flag is cleared before cleanup, so one flagged change costs exactly one rebuild.
    if (filterState->changed) {
        filterState->changed = false;
        cleanup();
    }

    float lfoLeft = 0.0f;
    float lfoRight = 0.0f;
    // The LFO is sampled once per block and scaled by depth*5, so at depth byte 127 the frequency
    // swings by five times the LFO output.
    lfo.process(&lfoLeft, &lfoRight);
    lfoLeft *= depth * 5.0f;
    lfoRight *= depth * 5.0f;
    const float freq = filterState->getfreq();
    const float q = filterState->getq();

    const int n = blockFrames();
    for (int i = 0; i < n; ++i) {
        outputLeft[i] = left[i];
        outputRight[i] = right[i];
        const float x = (std::fabs(left[i]) + std::fabs(right[i])) * 0.5f;
        // This is a one-pole follower with coefficient smoothing; the 1e-10 keeps it from settling
        // at exactly zero.
        envelope[0] = envelope[0] * (1.0f - smoothing) + x * smoothing + 1e-10f;
    }

    // Smoothing 0.99 (byte 0) gives s of about 0.30, and byte 127 gives about 0.04, for the three
    // per-block stages.
    const float s = (float)(std::pow((double)smoothing, 0.2) * 0.3);
    envelope[1] = envelope[1] * (1.0f - s) + envelope[0] * s;
    envelope[2] = envelope[2] * (1.0f - s) + envelope[1] * s;
    envelope[3] = envelope[3] * (1.0f - s) + envelope[2] * s;

    // The square root compresses the envelope. A negative sensitivity lowers the frequency as the
    // level rises.
    const float e = std::sqrt(envelope[3]) * sensitivity;
    // The frequency moves only once per block, and getRealFrequency turns the summed control value
    // into the frequency passed to setFrequency_and_Q.
    const float frequencyLeft = filterLeft->getRealFrequency(freq + lfoLeft + e);
    const float frequencyRight = filterRight->getRealFrequency(freq + lfoRight + e);
    filterLeft->setFrequency_and_Q(frequencyLeft, q);
    filterRight->setFrequency_and_Q(frequencyRight, q);

    filterLeft->process(outputLeft);
    filterRight->process(outputRight);

    for (int i = 0; i < n; ++i) {
        // Panning is applied after filtering: the left channel by panning and the right by its
        // complement.
        outputLeft[i] *= panning;
        outputRight[i] *= 1.0f - panning;
    }
}

void DynamicFilter::setDepth(unsigned char value) {
    depthByte = value;
    // The depth is squared, so byte 64 gives about 0.25.
    depth = (float)std::pow(value / 127.0, 2.0);
}

void DynamicFilter::setSensitivity(unsigned char value) {
    // The sensitivity is (value/127)^2.5 * 10, so 127 gives 10 and 64 about 1.8. Smoothing is
    // recomputed here too, with byte 0 giving 0.99 and 64 about 0.0064, which is why indices 8 and
    // 9 re-run this with the stored byte.
    sensitivity = (float)(std::pow(value / 127.0, 2.5) * 10.0);
    if (inversionByte != 0) sensitivity *= -1.0f;
    smoothing = (float)(std::exp(-smoothingByte / 127.0 * 10.0) * 0.99);
    sensitivityByte = value;
}

void DynamicFilter::setParameterChar(int index, unsigned char value) {
    // Indices that setSharedByte accepts are handled there and return early.
    if (setSharedByte(index, value)) return;
    switch (index) {
    case 6: setDepth(value); break;
    case 7: setSensitivity(value); break;
    case 8:
        inversionByte = value;
        setSensitivity(sensitivityByte);
        break;
    case 9:
        smoothingByte = value;
        setSensitivity(sensitivityByte);
        break;
    default: break;
    }
}

unsigned char DynamicFilter::getParameter_Char(int index) {
    unsigned char shared = 0;
    if (getSharedByte(index, shared)) return shared;
    switch (index) {
    case 6: return depthByte;
    case 7: return sensitivityByte;
    case 8: return inversionByte;
    case 9: return smoothingByte;
    default: return 0;
    }
}

void DynamicFilter::setPreset(unsigned char number) {
    number = applyPresetRow(*this, presets, number);
    // defaults() resets the whole filter set before the preset's filter fields and vowels are
    // applied.
    filterState->defaults();
    applyFilterPreset(*filterState, number);
    // As a non-insertion effect the preset volume is halved, e.g. 110 becomes 55.
    if (insertion == 0) setParameterChar(0, presets[number][0] / 2);
    preset = number;
    // Only the filters are rebuilt; the envelope keeps its values.
    reinitfilter();
}
