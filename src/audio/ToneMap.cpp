/*
 * Assigns each spectrum bin to a scale tone in one upward walk whose tone position carries over
 * from bin to bin, so `freqs` must rise. `sumBinsByTone` then totals bin magnitudes per tone in a
 * stack array and passes the totals to the scale.
 */
#include "audio/ToneMap.h"

namespace SPECTRO {

void mapBinsToTones(const Scala& scala, const float* freqs, int bins, int* toneMap) {
    constexpr int last = Scala::kTones - 1;
    int t = 0;
    for (int k = 0; k < bins; ++k) {
        const float f = freqs[k];
        int tone;
        for (;;) {
            const Tone& current = scala.tones[t];
            if (f <= current.lowerfreq) {
                tone = t > 0 ? t - 1 : 0;
                break;
            }
            if (f <= current.upperfreq) {
                tone = t;
                // After a hit, t moves on. A following bin in the same tone then fails the
                // lower-bound test of the next tone and gets t − 1.
                if (t < last) ++t;
                break;
            }
            if (t < last) {
                ++t;
                continue;
            }
            tone = last;
            break;
        }
        toneMap[k] = tone;
    }
}

void sumBinsByTone(Scala& scala, const float* freqs, const float* mags, int bins, int* toneMap, int first, int end) {
    mapBinsToTones(scala, freqs, bins, toneMap);
    float sums[Scala::kTones] = {};
    for (int k = 0; k < bins; ++k) sums[toneMap[k]] += mags[k];
    scala.addChromaticSums(sums, first, end);
}

}  // namespace SPECTRO
