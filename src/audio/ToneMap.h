#pragma once
// Sorting the bins of an analysed frame into the semitone tones of a scale.
//
// The walk goes up the scale only: a bin whose true frequency lies at or below the current
// tone's lower bound goes to the tone before it, so a bin below the previous tone's range
// still lands there. Allocates nothing.

#include "audio/Scala.h"

namespace SPECTRO {

// Writes the tone index (0…139) of each bin 0…bins − 1 into `toneMap`.
void mapBinsToTones(const Scala& scala, const float* freqs, int bins, int* toneMap);

// Maps the bins, then adds each tone's magnitude sum (bins in rising order) to the scale's
// per-note sums of notes first … end − 1: the sums the tones' bin lists would give,
// without making bin records.
void sumBinsByTone(Scala& scala, const float* freqs, const float* mags, int bins, int* toneMap, int first, int end);

}  // namespace SPECTRO
