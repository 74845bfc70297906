/*
 * Builds a bank of parallel formant filters from a FilterState, plus a table of each vowel's
 * formant frequency, amplitude and Q, and then moves along the set's vowel sequence. setpos picks
 * the two neighbouring sequence vowels for a position, blends their table rows along an arctangent
 * curve and eases the result into currentFormants, which retune the filters. process sends the
 * same gained input through every formant filter and sums the outputs, each weighted by its
 * formant's amplitude. Amplitudes that changed since the last block are ramped. The constructor
 * runs initialize; the destructor runs finalize, which releases the filters and buffers.
 */
#include "audio/fx/dsp/FormantFilter.h"

#include <cmath>

FormantFilter::FormantFilter(FilterState* pars) {
    initialized = false;
    initialize(pars);
}

FormantFilter::~FormantFilter() { finalize(this); }

void FormantFilter::initialize(FilterState* pars) {
    // The set may hold any byte; the tables hold 12 formants and 8 sequence positions.
    formantCount = pars->usedFormantCount();
    for (int i = 0; i < formantCount; ++i) formants[i] = new AnalogFilter(4, 1000.0f, 10.0f, pars->stages);
    cleanup();
    inputBuffer = new float[kMaxBlockFrames]();
    workBuffer = new float[kMaxBlockFrames]();

    for (int j = 0; j < kVowelCount; ++j) {
        for (int i = 0; i < formantCount; ++i) {
            const FilterState::Formant& f = pars->vowels[j][i];
            formantTable[j][i].freq = pars->getformantfreq(f.freq);
            formantTable[j][i].amp = pars->getformantamp(f.amp);
            formantTable[j][i].q = pars->getformantq(f.q);
        }
    }
    for (int i = 0; i < kMaxFormants; ++i) oldFormantAmp[i] = 1.0f;
    for (int i = 0; i < formantCount; ++i) currentFormants[i] = FormantValues{1000.0f, 1.0f, 2.0f};

    // Smoothing weight applied on each setpos call. Byte 0 gives 1, so values jump straight to the
    // target; byte 64 gives 0.125; byte 127 gives about 5e-7.
    formantSlowness = (float)std::pow(1.0 - pars->formantSlowness / 128.0, 3.0);
    sequenceSize = pars->usedSequenceSize();
    for (int k = 0; k < sequenceSize; ++k) {
        const unsigned char vowel = pars->sequence[k];
        sequence[k] = vowel < kVowelCount ? vowel : kVowelCount - 1;
    }
    vowelClearness = (float)std::pow(10.0, (pars->vowelClearness - 32.0) / 48.0);
    // Byte 32 gives 1 and byte 80 gives 0.1 sequence cycles per unit of position. Reversal flips
    // the sign, and setpos wraps the result back into 0..1.
    sequenceStretch = (float)std::pow(0.1, (pars->sequenceStretch - 32.0) / 48.0);
    if (pars->sequenceReversed) sequenceStretch *= -1.0f;
    outputGain = (float)dBToLinear(pars->getgain());

    oldInput = -1.0f;
    qFactor = 1.0f;
    oldQFactor = 1.0f;
    firstTime = 1;
    initialized = true;
}

void FormantFilter::finalize(FormantFilter*) {
    for (int i = 0; i < formantCount; ++i) {
        delete formants[i];
        formants[i] = nullptr;
    }
    delete[] inputBuffer;
    delete[] workBuffer;
    inputBuffer = workBuffer = nullptr;
    initialized = false;
}

void FormantFilter::cleanup() {
    for (int i = 0; i < formantCount; ++i) formants[i]->cleanup();
}

void FormantFilter::setFrequency(float position) { setpos(position); }

void FormantFilter::setFrequency_and_Q(float position, float q) {
    qFactor = q;
    setpos(position);
}

void FormantFilter::setQ(float q) {
    qFactor = q;
    // The new factor applies at once to each filter's current Q. oldQFactor is left unchanged, so
    // the next setpos sees the change and skips its early exit.
    for (int i = 0; i < formantCount; ++i) formants[i]->setQ(qFactor * currentFormants[i].q);
}

void FormantFilter::setpos(float input) {
    // A non-finite position (from a non-finite input level) would poison every formant.
    if (!std::isfinite(input)) return;
    if (firstTime) slowInput = input;
    else slowInput = slowInput * (1.0f - formantSlowness) + input * formantSlowness;

    // Nothing is recomputed while the input, its smoothed copy and the Q factor all stay within
    // 0.001 of their previous values.
    if (std::fabs(oldInput - input) < 0.001f && std::fabs(slowInput - input) < 0.001f &&
        std::fabs(qFactor - oldQFactor) < 0.001f) {
        firstTime = 0;
        return;
    }
    oldInput = input;

    // Example: input 0.3 with stretch 1 and a sequence of 4 gives scaled 1.2, so p2 is 1 and p1 is
    // 0. In the first step p2 is 0 and p1 wraps to the last entry.
    float pos = std::fmod(input * sequenceStretch, 1.0f);
    if (pos < 0.0f) pos += 1.0f;

    // Rounding can make pos * size reach the size itself; wrap so the sequence stays cyclic.
    const float scaled = pos * (float)sequenceSize;
    const int p2 = scaled >= 0.0f && scaled < (float)sequenceSize ? (int)scaled : 0;
    int p1 = p2 - 1;
    if (p1 < 0) p1 += sequenceSize;

    // The fraction inside the step is the blend weight from sequence[p1] toward sequence[p2]. With
    // clearness 1, a fraction of 0.2 becomes (atan(-0.6)/atan(1)+1)/2 ≈ 0.156. A larger clearness
    // pushes weights toward 0 or 1, so each vowel holds longer.
    pos = std::fmod(pos * sequenceSize, 1.0f);
    if (pos < 0.0f) pos = 0.0f;
    else if (pos > 1.0f) pos = 1.0f;
    pos = (float)((std::atan((pos * 2.0 - 1.0) * vowelClearness) / std::atan(vowelClearness) + 1.0) * 0.5);

    const int a = sequence[p1];
    const int b = sequence[p2];
    for (int i = 0; i < formantCount; ++i) {
        const FormantValues& from = formantTable[a][i];
        const FormantValues& to = formantTable[b][i];
        const float freq = from.freq * (1.0f - pos) + to.freq * pos;
        const float amp = from.amp * (1.0f - pos) + to.amp * pos;
        const float q = from.q * (1.0f - pos) + to.q * pos;
        FormantValues& current = currentFormants[i];
        // On the first update the formants snap to the target and the amplitude ramp starts from
        // it, so process does not fade in from 1.
        if (firstTime) {
            current.freq = freq;
            current.amp = amp;
            current.q = q;
            oldFormantAmp[i] = amp;
        } else {
            current.freq = current.freq * (1.0f - formantSlowness) + freq * formantSlowness;
            current.amp = current.amp * (1.0f - formantSlowness) + amp * formantSlowness;
            current.q = current.q * (1.0f - formantSlowness) + q * formantSlowness;
        }
        formants[i]->setFrequency_and_Q(current.freq, current.q * qFactor);
    }
    firstTime = 0;
    oldQFactor = qFactor;
}

void FormantFilter::process(float* buffer) {
    const int n = blockFrames();
    for (int i = 0; i < n; ++i) {
        inputBuffer[i] = buffer[i];
        buffer[i] = 0.0f;
    }
    for (int j = 0; j < formantCount; ++j) {
        for (int i = 0; i < n; ++i) workBuffer[i] = inputBuffer[i] * outputGain;
        formants[j]->process(workBuffer);

        const float oldAmp = oldFormantAmp[j];
        const float newAmp = currentFormants[j].amp;
        // A relative change above 1e-4 is ramped across the block. Going from 1.0 to 0.5 gives
        // 0.667, and sample i is weighted 1 - 0.5*i/n. The 1e-10 avoids a division by zero when
        // the sum is zero.
        if (2.0f * std::fabs(newAmp - oldAmp) / std::fabs(newAmp + oldAmp + 1e-10f) > 0.0001f) {
            for (int i = 0; i < n; ++i) buffer[i] += workBuffer[i] * (oldAmp + (newAmp - oldAmp) * (float)i / (float)n);
        } else {
            for (int i = 0; i < n; ++i) buffer[i] += workBuffer[i] * newAmp;
        }
        oldFormantAmp[j] = newAmp;
    }
}
