#pragma once
// Rules shared by the effects of the library: the random source and the two volume laws.

#include <cmath>
#include <cstdlib>

#include "audio/fx/misc/Effect.h"

// A value in [0, 1) from the process-wide generator, as every effect draws it.
inline double randomUnit()
{
    return rand() / 2147483648.0;
}

// Volume law of the reverb, echo and distortion: a system effect gets an output volume of
// 4 * 0.01^(1 - v/127) and mixes at 1.0; an insertion effect gets v/127 for both.
inline void applyFamilyVolume(Effect& effect, unsigned char value, bool insertion)
{
    if (insertion) {
        effect.outputVolume = (float)(value / 127.0);
        effect.volume = effect.outputVolume;
    } else {
        effect.outputVolume = (float)(4.0 * std::pow(0.01, 1.0 - value / 127.0));
        effect.volume = 1.0f;
    }
}

// Volume law of the modulation effects: output volume v/127; a system effect mixes at 1.0.
inline void applyLinearVolume(Effect& effect, unsigned char value, bool insertion)
{
    effect.outputVolume = (float)(value / 127.0);
    effect.volume = insertion ? effect.outputVolume : 1.0f;
}
