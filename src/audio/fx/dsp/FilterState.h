#pragma once
// FilterState: every parameter of one filter as bytes (0..127, 64 the centre): the category
// (0 biquad, 1 formant, 2 state-variable), type, frequency, Q, stages, frequency tracking and
// gain, and for the formant filter six vowels of twelve formants and a vowel sequence. It
// converts the bytes into octaves, Hz, dB and linear factors, and reads and writes itself in
// an XML parameter document.
//
// Used on one thread at a time; an editor that changes a set an effect runs with raises
// `changed`, which the dynamic filter picks up at its next block.

#include "audio/fx/misc/BaseClass.h"
#include "audio/fx/misc/Presets.h"

class XMLwrapper;

class FilterState : public BaseClass, public Presets {
public:
    static constexpr int kVowelCount = 6;
    static constexpr int kMaxFormants = 12;
    static constexpr int kMaxSequenceSize = 8;

    FilterState(unsigned char type, unsigned char frequency, unsigned char q);

    void setParameter(int /*index*/, float /*value*/) override {}
    float getParameter(int /*index*/) override { return 0.0f; }
    void setValuesFromString(const char* text) override;
    char* getValuesAsString() override;

    ~FilterState() override;
    void defaults() override;
    void add2XML(XMLwrapper* xml) override;
    void add2XMLsection(XMLwrapper* xml, int n) override;
    void getFromXML(XMLwrapper* xml) override;
    void getFromXMLsection(XMLwrapper* xml, int n) override;
    using Presets::defaults;

    void _defaults(int n);
    void getfromFilterParams(FilterState* other);

    float getfreq();
    float getq();
    float getfreqtracking(float noteFrequency);
    float getgain();
    float getcenterfreq();
    float getoctavesfreq();
    float getfreqx(float x);
    float getfreqpos(float frequency);
    float getformantfreq(unsigned char value);
    float getformantamp(unsigned char value);
    float getformantq(unsigned char value);

    void formantfilterH(int vowel, int count, float* out);

    // Formant and sequence counts as the tables can hold them.
    int usedFormantCount() const;
    int usedSequenceSize() const;

    struct Formant {
        unsigned char freq = 0;
        unsigned char amp = 0;
        unsigned char q = 0;
    };

    unsigned char category = 0;
    unsigned char type = 0;
    unsigned char frequency = 0;
    unsigned char q = 0;
    unsigned char stages = 0;
    unsigned char frequencyTracking = 0;
    unsigned char gain = 0;
    unsigned char formantCount = 0;
    unsigned char formantSlowness = 0;
    unsigned char vowelClearness = 0;
    unsigned char centerFrequency = 0;
    unsigned char octavesFrequency = 0;
    unsigned char sequenceSize = 0;
    unsigned char sequenceStretch = 0;
    unsigned char sequenceReversed = 0;
    Formant vowels[kVowelCount][kMaxFormants];
    unsigned char sequence[kMaxSequenceSize] = {};
    bool changed = false;
    unsigned char defaultType;
    unsigned char defaultFrequency;
    unsigned char defaultQ;
};
