/*
 * Stores a filter's settings as bytes, mostly on a 0 … 127 scale with 64 as the neutral middle,
 * and turns them into Hz, Q, dB and octave values on request. Formant settings are a table of
 * vowels, each with kMaxFormants formants, plus a sequence of vowel indices. The same bytes are
 * written to and read from an XML tree, and `setValuesFromString` and `getValuesAsString` wrap
 * that tree in a branch named by `getName()`. `formantfilterH` renders one vowel's response as a
 * dB curve.
 */
#include "audio/fx/dsp/FilterState.h"

#include <cmath>
#include <cstdlib>

#include "audio/fx/misc/Globals.h"
#include "audio/fx/misc/XMLwrapper.h"

// The constructor's type, frequency and Q are kept so `defaults()` can restore them later.
FilterState::FilterState(unsigned char type_, unsigned char frequency_, unsigned char q_) {
    setpresettype("Pfilter");
    defaultType = type_;
    defaultFrequency = frequency_;
    defaultQ = q_;
    changed = false;
    defaults();
}

FilterState::~FilterState() {}

void FilterState::defaults() {
    type = defaultType;
    frequency = defaultFrequency;
    q = defaultQ;
    stages = 0;
    frequencyTracking = 64;
    gain = 64;
    category = 0;
    formantCount = 3;
    formantSlowness = 64;
    // Each call draws fresh formant frequencies from the shared `rand()` generator.
    for (int n = 0; n < kVowelCount; ++n) _defaults(n);
    sequenceSize = 3;
    // Sequence positions cycle through the vowel indices, 0, 1, 2, …, wrapping at kVowelCount.
    for (int i = 0; i < kMaxSequenceSize; ++i) sequence[i] = (unsigned char)(i % kVowelCount);
    sequenceStretch = 40;
    sequenceReversed = 0;
    centerFrequency = 64;
    octavesFrequency = 64;
    vowelClearness = 64;
}

void FilterState::_defaults(int n) {
    if (n < 0 || n >= kVowelCount) return;
    for (int i = 0; i < kMaxFormants; ++i) {
        // `r` lies below 1, so freq ends up at most 126.
        const float r = (float)(rand() / 2147483648.0);
        vowels[n][i].freq = (unsigned char)(int)(r * 127.0);
        vowels[n][i].amp = 127;
        vowels[n][i].q = 64;
    }
}

void FilterState::getfromFilterParams(FilterState* other) {
    // `defaults()` runs first, so a null source leaves the defaults in place.
    defaults();
    if (other == nullptr) return;
    category = other->category;
    type = other->type;
    frequency = other->frequency;
    q = other->q;
    stages = other->stages;
    frequencyTracking = other->frequencyTracking;
    gain = other->gain;
    formantCount = other->formantCount;
    formantSlowness = other->formantSlowness;
    for (int n = 0; n < kVowelCount; ++n)
        for (int i = 0; i < kMaxFormants; ++i) vowels[n][i] = other->vowels[n][i];
    sequenceSize = other->sequenceSize;
    for (int i = 0; i < kMaxSequenceSize; ++i) sequence[i] = other->sequence[i];
    sequenceStretch = other->sequenceStretch;
    sequenceReversed = other->sequenceReversed;
    centerFrequency = other->centerFrequency;
    octavesFrequency = other->octavesFrequency;
    vowelClearness = other->vowelClearness;
}

int FilterState::usedFormantCount() const { return formantCount > kMaxFormants ? kMaxFormants : formantCount; }

int FilterState::usedSequenceSize() const {
    // A stored size of 0 counts as 1, so callers get at least one sequence position.
    if (sequenceSize == 0) return 1;
    return sequenceSize > kMaxSequenceSize ? kMaxSequenceSize : sequenceSize;
}

// Octaves from 1 kHz: byte 64 gives 0, byte 0 gives −5, and byte 127 gives about 4.92.
float FilterState::getfreq() { return (float)((frequency / 64.0 - 1.0) * 5.0); }

// Q = 1000^((q/127)²) − 0.9: byte 0 gives 0.1, byte 64 about 4.88, and byte 127 about 999.1.
float FilterState::getq() { return (float)(std::exp(std::pow(q / 127.0, 2.0) * std::log(1000.0)) - 0.9); }

float FilterState::getfreqtracking(float noteFrequency) {
    // 44.361419584 is 64·ln 2, so the result is log2(note/440)·(tracking − 64)/64 octaves. At
    // tracking 127, a note at 880 Hz shifts the filter about 0.98 octave up; at 64 there is no
    // shift.
    return (float)(std::log(noteFrequency / 440.0) * (frequencyTracking - 64.0) / 44.361419584);
}

// Decibels: byte 64 gives 0, byte 0 gives −30, and byte 127 about +29.5.
float FilterState::getgain() { return (float)((gain / 64.0 - 1.0) * 30.0); }

// Byte 127 gives 10 kHz, byte 0 gives 100 Hz, and byte 64 about 1018 Hz.
float FilterState::getcenterfreq() { return (float)(10000.0 * std::pow(10.0, -(1.0 - centerFrequency / 127.0) * 2.0)); }

// The span in octaves runs 0.25 … 10.25; byte 64 gives about 5.29.
float FilterState::getoctavesfreq() { return (float)(0.25 + 10.0 * octavesFrequency / 127.0); }

// Position x maps exponentially across a span centred on the center frequency: x = 0 sits half the
// span below it, 0.5 on it and 1 half the span above.
float FilterState::getfreqx(float x) {
    if (x > 1.0f) x = 1.0f;
    const float octaves = std::pow(2.0f, getoctavesfreq());
    return (float)(getcenterfreq() / std::sqrt((double)octaves) * std::pow((double)octaves, (double)x));
}

// Inverse of `getfreqx`: log2(f / getfreqx(0)) divided by the span.
float FilterState::getfreqpos(float f) {
    return (float)((std::log((double)f) - std::log((double)getfreqx(0.0f))) / std::log(2.0) / getoctavesfreq());
}

float FilterState::getformantfreq(unsigned char value) { return getfreqx((float)(value / 127.0)); }

// Byte 127 gives 1, and byte 0 gives 0.1^4 = 0.0001 (−80 dB).
float FilterState::getformantamp(unsigned char value) { return (float)std::pow(0.1, (1.0 - value / 127.0) * 4.0); }

// Byte 32 gives Q 1, byte 96 gives 25, and byte 0 gives 0.2.
float FilterState::getformantq(unsigned char value) { return (float)std::pow(25.0, (value - 32.0) / 64.0); }

// Fills count points spaced evenly in position across the formant span. For each used formant of
// the vowel, it builds the band-pass section `AnalogFilter` uses and adds that section's magnitude
// times the formant's amplitude. It then converts each sum to dB plus the set's gain, with −90 for
// points near zero, so an invalid vowel yields −90 everywhere.
void FilterState::formantfilterH(int vowel, int count, float* out) {
    if (out == nullptr || count <= 0) return;
    for (int i = 0; i < count; ++i) out[i] = 0.0f;
    if (vowel >= 0 && vowel < kVowelCount) {
        const int formants = usedFormantCount();
        for (int k = 0; k < formants; ++k) {
            const Formant& formant = vowels[vowel][k];
            const float filterFreq = getformantfreq(formant.freq);
            float filterQ = getformantq(formant.q) * getq();
            // Uses the same per-section Q split as `AnalogFilter`, so the curve matches a cascade
            // of stages + 1 sections.
            if (stages > 0 && filterQ > 1.0f) filterQ = (float)std::pow((double)filterQ, 1.0 / (stages + 1));
            const float filterAmp = getformantamp(formant.amp);
            // Formants within 100 Hz of Nyquist are left out entirely.
            if ((double)filterFreq > (double)(SAMPLE_RATE / 2) - 100.0) continue;

            const float omega = (float)(6.2831853072 * filterFreq / SAMPLE_RATE);
            const float sn = std::sin(omega);
            const float cs = std::cos(omega);
            const float alpha = sn / (2.0f * filterQ);
            const float t = 1.0f + alpha;
            const float c[3] = {alpha / t * std::sqrt(filterQ + 1.0f), 0.0f, -alpha / t * std::sqrt(filterQ + 1.0f)};
            // The double negations give d[1] = 2·cs/t and d[2] = −(1 − alpha)/t, matching the sign
            // convention of `AnalogFilter`'s `backCoefs`.
            const float d[3] = {0.0f, -2.0f * cs / t * (-1.0f), (1.0f - alpha) / t * (-1.0f)};

            for (int i = 0; i < count; ++i) {
                const float freq = getfreqx((float)i / (float)count);
                // Positions rise with i, so once a point passes Nyquist every later one does too.
                // The tail is zeroed, which also drops what earlier formants added there.
                if (freq > (float)(SAMPLE_RATE / 2)) {
                    for (int tail = i; tail < count; ++tail) out[tail] = 0.0f;
                    break;
                }
                const float fr = (float)(freq / SAMPLE_RATE * 3.1415926536 * 2.0);
                float x = c[0];
                float y = 0.0f;
                for (int m = 1; m < 3; ++m) {
                    x += std::cos(m * fr) * c[m];
                    y -= std::sin(m * fr) * c[m];
                }
                const float numerator = x * x + y * y;
                x = 1.0f;
                y = 0.0f;
                for (int m = 1; m < 3; ++m) {
                    x -= std::cos(m * fr) * d[m];
                    y += std::sin(m * fr) * d[m];
                }
                const float denominator = x * x + y * y;
                // As in `AnalogFilter::H`, the squared-magnitude ratio raised to (stages + 1)/2 is
                // the cascade's linear magnitude.
                out[i] += std::pow(numerator / denominator, (stages + 1.0f) / 2.0f) * filterAmp;
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        // 20·ln(v)/ln 10 equals 20·log10(v); a sum of 1 with gain byte 64 gives 0 dB.
        if (out[i] > 1e-9f) out[i] = (float)(20.0 * std::log(out[i]) / 2.302585093 + getgain());
        else out[i] = -90.0f;
    }
}

void FilterState::add2XMLsection(XMLwrapper* xml, int n) {
    if (n < 0 || n >= kVowelCount) return;
    for (int i = 0; i < kMaxFormants; ++i) {
        xml->beginBranch("FORMANT", i);
        xml->addParameter_Int("freq", vowels[n][i].freq);
        xml->addParameter_Int("amp", vowels[n][i].amp);
        xml->addParameter_Int("q", vowels[n][i].q);
        xml->endBranch();
    }
}

void FilterState::add2XML(XMLwrapper* xml) {
    xml->addParameter_Int("category", category);
    xml->addParameter_Int("type", type);
    xml->addParameter_Int("freq", frequency);
    xml->addParameter_Int("q", q);
    xml->addParameter_Int("stages", stages);
    xml->addParameter_Int("freq_track", frequencyTracking);
    xml->addParameter_Int("gain", gain);

    // In minimal output, the formant block is written only for category 1.
    if (category != 1 && xml->minimal) return;

    xml->beginBranch("FORMANT_FILTER");
    xml->addParameter_Int("num_formants", formantCount);
    xml->addParameter_Int("formant_slowness", formantSlowness);
    xml->addParameter_Int("vowel_clearness", vowelClearness);
    xml->addParameter_Int("center_freq", centerFrequency);
    xml->addParameter_Int("octaves_freq", octavesFrequency);
    for (int n = 0; n < kVowelCount; ++n) {
        xml->beginBranch("VOWEL", n);
        add2XMLsection(xml, n);
        xml->endBranch();
    }
    xml->addParameter_Int("sequence_size", sequenceSize);
    xml->addParameter_Int("sequence_stretch", sequenceStretch);
    xml->addParameter_Bool("sequence_reversed", sequenceReversed);
    for (int i = 0; i < kMaxSequenceSize; ++i) {
        xml->beginBranch("SEQUENCE_POS", i);
        xml->addParameter_Int("vowel_id", sequence[i]);
        xml->endBranch();
    }
    xml->endBranch();
}

void FilterState::getFromXMLsection(XMLwrapper* xml, int n) {
    if (n < 0 || n >= kVowelCount) return;
    for (int i = 0; i < kMaxFormants; ++i) {
        // A formant with no branch keeps its current values.
        if (!xml->enterBranch("FORMANT", i)) continue;
        vowels[n][i].freq = (unsigned char)xml->getParameter_Int("freq", vowels[n][i].freq);
        vowels[n][i].amp = (unsigned char)xml->getParameter_Int("amp", vowels[n][i].amp);
        vowels[n][i].q = (unsigned char)xml->getParameter_Int("q", vowels[n][i].q);
        xml->exitBranch();
    }
}

void FilterState::getFromXML(XMLwrapper* xml) {
    // Each read passes the current value as its fallback, and the cast cuts the result to a byte.
    category = (unsigned char)xml->getParameter_Int("category", category);
    type = (unsigned char)xml->getParameter_Int("type", type);
    frequency = (unsigned char)xml->getParameter_Int("freq", frequency);
    q = (unsigned char)xml->getParameter_Int("q", q);
    stages = (unsigned char)xml->getParameter_Int("stages", stages);
    frequencyTracking = (unsigned char)xml->getParameter_Int("freq_track", frequencyTracking);
    gain = (unsigned char)xml->getParameter_Int("gain", gain);

    // Without a FORMANT_FILTER branch, the formant settings stay as they were.
    if (!xml->enterBranch("FORMANT_FILTER")) return;
    // A document may hold any byte; the vowel tables hold 12 formants and 8 positions.
    formantCount = (unsigned char)xml->getParameter_Int("num_formants", formantCount);
    if (formantCount > kMaxFormants) formantCount = kMaxFormants;
    formantSlowness = (unsigned char)xml->getParameter_Int("formant_slowness", formantSlowness);
    vowelClearness = (unsigned char)xml->getParameter_Int("vowel_clearness", vowelClearness);
    centerFrequency = (unsigned char)xml->getParameter_Int("center_freq", centerFrequency);
    octavesFrequency = (unsigned char)xml->getParameter_Int("octaves_freq", octavesFrequency);
    for (int n = 0; n < kVowelCount; ++n) {
        if (!xml->enterBranch("VOWEL", n)) continue;
        getFromXMLsection(xml, n);
        xml->exitBranch();
    }
    sequenceSize = (unsigned char)xml->getParameter_Int("sequence_size", sequenceSize);
    // The sequence size is held to 1 … kMaxSequenceSize after the read.
    if (sequenceSize < 1) sequenceSize = 1;
    if (sequenceSize > kMaxSequenceSize) sequenceSize = kMaxSequenceSize;
    sequenceStretch = (unsigned char)xml->getParameter_Int("sequence_stretch", sequenceStretch);
    sequenceReversed = xml->getParameter_Bool("sequence_reversed", sequenceReversed) ? 1 : 0;
    for (int i = 0; i < kMaxSequenceSize; ++i) {
        if (!xml->enterBranch("SEQUENCE_POS", i)) continue;
        // `vowel_id` is read with bounds 0 and kVowelCount − 1 so it can index `vowels`.
        sequence[i] = (unsigned char)xml->getParameter("vowel_id", sequence[i], 0, kVowelCount - 1);
        xml->exitBranch();
    }
    xml->exitBranch();
}

void FilterState::setValuesFromString(const char* text) {
    if (text == nullptr) return;
    XMLwrapper xml;
    if (!xml.putXMLdata(text)) return;
    // Returns without change on null text, unparsable text, or no element named `getName()`
    // anywhere below the root.
    if (mxmlFindElement(xml.root, xml.root, getName(), nullptr, nullptr, MXML_DESCEND) == nullptr) return;
    if (xml.enterBranch(getName())) getFromXML(&xml);
}

char* FilterState::getValuesAsString() {
    XMLwrapper xml;
    // Wraps `add2XML` in a branch named `getName()`, the element `setValuesFromString` looks for.
    xml.beginBranch(getName());
    add2XML(&xml);
    xml.endBranch();
    return xml.getXMLdata();
}
