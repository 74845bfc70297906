/*
 * Applies the volume to both channels, then runs each active band's two filters over the outputs
 * in series, band 0 first. setParameterChar maps an index to a band and field, stores the byte and
 * converts it into the matching setting on both filters; getParameter_Char reads the bytes back. A
 * band with type 0 is skipped in process and in getFrequencyResponse.
 */
#include "audio/fx/effects/EQ.h"

#include <cmath>

#include "audio/fx/dsp/BlockLimit.h"
#include "audio/fx/effects/EffectFamily.h"

namespace {

// Each preset holds only the volume byte.
const unsigned char presets[EQ::kPresetCount][1] = {{67}, {67}};

constexpr int kFirstBandIndex = 10;
constexpr int kFieldsPerBand = 5;
// Band indices therefore run from 10 to 49.
constexpr int kLastBandIndex = kFirstBandIndex + EQ::kBands * kFieldsPerBand - 1;

}  // namespace

EQ::EQ(int insertion_, float* outputLeft_, float* outputRight_) {
    outputLeft = outputLeft_;
    outputRight = outputRight_;
    insertion = insertion_;
    filterState = nullptr;
    for (Band& band : bands) {
        band.type = 0;
        band.frequency = 64;
        band.gain = 64;
        band.q = 64;
        band.stages = 0;
        band.left = new AnalogFilter(6, 1000.0f, 1.0f, 0);
        // The band bytes are stored directly, so the filters keep these construction settings
        // until a band parameter is set.
        band.right = new AnalogFilter(6, 1000.0f, 1.0f, 0);
    }
    preset = 0;
    volumeByte = 50;
    setPreset(0);
    cleanup();
}

EQ::~EQ() {
    for (Band& band : bands) {
        delete band.left;
        delete band.right;
    }
}

void EQ::cleanup() {
    for (Band& band : bands) {
        band.left->cleanup();
        band.right->cleanup();
    }
}

void EQ::process(float* left, float* right) {
    const int n = blockFrames();
    for (int i = 0; i < n; ++i) {
        outputLeft[i] = left[i] * volume;
        outputRight[i] = right[i] * volume;
    }
    for (Band& band : bands) {
        if (band.type == 0) continue;
        band.left->process(outputLeft);
        band.right->process(outputRight);
    }
}

void EQ::setVolume(unsigned char value) {
    volumeByte = value;
    outputVolume = (float)(10.0 * std::pow(0.005, 1.0 - value / 127.0));
    // The gain 10*0.005^(1 - value/127) runs from 0.05 at 0 to 10 at 127, with 67 giving about
    // 0.82. Only an insertion effect applies it in process, but getFrequencyResponse always
    // includes it.
    volume = insertion != 0 ? outputVolume : 1.0f;
}

void EQ::setParameterChar(int index, unsigned char value) {
    if (index == 0) {
        setVolume(value);
        return;
    }
    if (index < kFirstBandIndex || index > kLastBandIndex) return;
    // For example, index 17 gives band 1, field 2, which is its gain.
    Band& band = bands[(index - kFirstBandIndex) / kFieldsPerBand];
    switch ((index - kFirstBandIndex) % kFieldsPerBand) {
    case 0:
        // Types above 9 switch the band off; any nonzero type selects filter type type - 1.
        band.type = value > 9 ? 0 : value;
        if (band.type != 0) {
            band.left->setType(band.type - 1);
            band.right->setType(band.type - 1);
        }
        break;
    case 1: {
        band.frequency = value;
        // The frequency is 600*30^((value-64)/64): 0 gives 20 Hz, 64 gives 600 Hz and 127 about 17
        // kHz.
        const float f = (float)(600.0 * std::pow(30.0, (value - 64.0) / 64.0));
        band.left->setFrequency(f);
        band.right->setFrequency(f);
        break;
    }
    case 2: {
        band.gain = value;
        // The gain spans -30 dB at 0 to about +29.5 dB at 127, with 0 dB at 64.
        const float g = (float)(30.0 * (value - 64.0) / 64.0);
        band.left->setGain(g);
        band.right->setGain(g);
        break;
    }
    case 3: {
        band.q = value;
        // Q spans 1/30 at 0 to about 28 at 127, with 1 at 64.
        const float q = (float)std::pow(30.0, (value - 64.0) / 64.0);
        band.left->setQ(q);
        band.right->setQ(q);
        break;
    }
    case 4:
        band.stages = value > 4 ? 4 : value;
        band.left->setStages(band.stages);
        band.right->setStages(band.stages);
        break;
    }
}

unsigned char EQ::getParameter_Char(int index) {
    if (index == 0) return volumeByte;
    if (index < kFirstBandIndex || index > kLastBandIndex) return 0;
    const Band& band = bands[(index - kFirstBandIndex) / kFieldsPerBand];
    switch ((index - kFirstBandIndex) % kFieldsPerBand) {
    case 0: return band.type;
    case 1: return band.frequency;
    case 2: return band.gain;
    case 3: return band.q;
    default: return band.stages;
    }
}

void EQ::setPreset(unsigned char number) {
    number = applyPresetRow(*this, presets, number);
    preset = number;
}

float EQ::getFrequencyResponse(float frequency) {
    float response = 1.0f;
    for (Band& band : bands)
        if (band.type != 0) response *= band.left->H(frequency);
    // Multiplies the active left filters' magnitudes by the output gain, then converts to dB as 20
    // ln(x)/ln 10. The right filters get the same settings and are not read.
    return (float)(20.0 * std::log(response * outputVolume) / 2.302585093);
}
