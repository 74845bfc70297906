#pragma once
// Rules shared by the effects of the library: the random source, the two volume laws, the
// byte mappings several effects have in common, the preset loader and the common part of the
// LFO-driven effects.

#include <cmath>
#include <cstdlib>

#include "audio/fx/effects/EffectLFO.h"
#include "audio/fx/misc/BaseClass.h"
#include "audio/fx/misc/Effect.h"

// A value in [0, 1) from the process-wide generator, as every effect draws it.
inline double randomUnit() { return rand() / 2147483648.0; }

// Volume law of the reverb, echo and distortion: a system effect gets an output volume of
// 4 * 0.01^(1 - v/127) and mixes at 1.0; an insertion effect gets v/127 for both.
inline void applyFamilyVolume(Effect& effect, unsigned char value, bool insertion) {
    if (insertion) {
        effect.outputVolume = (float)(value / 127.0);
        effect.volume = effect.outputVolume;
    } else {
        effect.outputVolume = (float)(4.0 * std::pow(0.01, 1.0 - value / 127.0));
        effect.volume = 1.0f;
    }
}

// Volume law of the modulation effects: output volume v/127; a system effect mixes at 1.0.
inline void applyLinearVolume(Effect& effect, unsigned char value, bool insertion) {
    effect.outputVolume = (float)(value / 127.0);
    effect.volume = insertion ? effect.outputVolume : 1.0f;
}

// The plain 0..1 reading of a byte (panning, cross, depth, phase).
inline float unitFromByte(unsigned char value) { return (float)(value / 127.0); }

// The centred feedback reading of a byte: about -1 at 0, 0 at 64, just under 1 at 127.
inline float feedbackFromByte(unsigned char value) { return (float)((value - 64.0) / 64.1); }

// Cutoff in Hz of the low-pass byte of the reverb and the distortion: 25000^sqrt(v/127) + 40.
inline float lowPassFrequencyFromByte(unsigned char value) {
    return (float)(std::exp(std::sqrt(value / 127.0) * std::log(25000.0)) + 40.0);
}

// [render] Inverts both output blocks (the "subtract" option of the phaser and the chorus).
inline void invertBlocks(float* left, float* right, int n) {
    for (int i = 0; i < n; ++i) {
        left[i] *= -1.0f;
        right[i] *= -1.0f;
    }
}

// Applies row `number` of a preset table (the last row for a number past its end) through the
// effect's own byte setters, in index order. Returns the row applied.
template <int Rows, int Columns>
unsigned char applyPresetRow(Effect& effect, const unsigned char (&table)[Rows][Columns], unsigned char number) {
    if (number >= Rows) number = Rows - 1;
    for (int n = 0; n < Columns; ++n) effect.setParameterChar(n, table[number][n]);
    return number;
}

// Common part of the LFO-driven effects (phaser, chorus, alienwah, dynamic filter): byte 0 is
// the volume under the linear law, byte 1 the panning, bytes 2 to 5 the LFO's. These effects
// keep the insertion flag in a field of their own and read only that one.
class ModulationEffect : public BaseClass, public Effect {
public:
    void setVolume(unsigned char value) {
        volumeByte = value;
        applyLinearVolume(*this, value, insertion != 0);
    }

    void setPanning(unsigned char value) {
        panningByte = value;
        panning = unitFromByte(value);
    }

protected:
    explicit ModulationEffect(int insertion_) : insertion(insertion_) { Effect::insertion = insertion_; }

    // Sets byte 0 to 5; an LFO byte takes effect through UpdateParameters. False, doing
    // nothing, for any other index.
    bool setSharedByte(int index, unsigned char value) {
        switch (index) {
        case 0: setVolume(value); return true;
        case 1: setPanning(value); return true;
        case 2: lfo.frequency = value; break;
        case 3: lfo.randomness = value; break;
        case 4: lfo.shape = value; break;
        case 5: lfo.stereo = value; break;
        default: return false;
        }
        lfo.UpdateParameters();
        return true;
    }

    // Reads byte 0 to 5 into `value`; false for any other index.
    bool getSharedByte(int index, unsigned char& value) const {
        switch (index) {
        case 0: value = volumeByte; return true;
        case 1: value = panningByte; return true;
        case 2: value = lfo.frequency; return true;
        case 3: value = lfo.randomness; return true;
        case 4: value = lfo.shape; return true;
        case 5: value = lfo.stereo; return true;
        default: return false;
        }
    }

    unsigned char volumeByte = 0;
    unsigned char panningByte = 0;
    EffectLFO lfo;
    int insertion;
    float panning = 0.0f;
};
