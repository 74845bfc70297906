/*
 * The constructor fills the 140-tone table once, with names taken through the shared Names buffer.
 * Per-note magnitude sums are kept across frames: chromaticScaleSums or addChromaticSums add one
 * frame, and getChromatic divides by the frame count, optionally normalises, then resets. Tone k
 * holds MIDI note k − 3, so note and tone indices differ by three throughout.
 */
#include "audio/Scala.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
bool isZeroOrDenormal(float v) { return std::fpclassify(v) == FP_ZERO || std::fpclassify(v) == FP_SUBNORMAL; }
// The highest allowed note is 137, so note + 3 stays below 140; for example, 200 becomes 137.
int clampNote(int first) { return first < 0 ? 0 : (first > Scala::kTones - 3 ? Scala::kTones - 3 : first); }
}  // namespace

constinit Names Scala::names;

const char* Names::getName(int note, int octave) {
    if (note < 0 || note > 127) return "-";
    std::snprintf(result, sizeof result, "%s%d", names[note % 12], octave);
    return result;
}

int Names::getWhite(int note) {
    if (note < 0 || note > 127) return -1;
    switch (note % 12) {
    case 0:
    case 2:
    case 4:
    case 5:
    case 7:
    case 9:
    case 11: return 1;
    default: return 0;
    }
}

void Tone::clear() {
    if (bins.Count() == 0) return;
    bins.Rewind();
    // Each bin record is deleted through the list before the list is emptied, since the list only
    // holds the pointers.
    for (uint32_t i = bins.Count(); i > 0; --i) delete static_cast<Bin*>(bins.Next());
    bins.Clear();
}

float Tone::getSum() {
    float sum = 0;
    bins.Rewind();
    for (uint32_t i = bins.Count(); i > 0; --i) sum += static_cast<Bin*>(bins.Next())->magnitude;
    return sum;
}

Scala::Scala() {
    // Starts at −2 and rises at each C: tone 3 (note 0) is octave −1 and note 60 is octave 4.
    int octave = -2;
    for (int k = 0; k < kTones; ++k) {
        Tone& t = tones[k];
        t.index = k;
        t.note = k - 3;
        int r = t.note % 12;
        if (r == 0) ++octave;
        t.octave = octave;
        // C++ `%` keeps the sign, so note −3 gives −3 and group 10, the same as A.
        t.group = (r < 0 ? r + 12 : r) + 1;
        // Negative notes get the name "-".
        std::snprintf(t.name, sizeof t.name, "%s", names.getName(t.note, octave));
        t.white = Names::getWhite(t.note);
        // Each lower bound is the previous upper bound, so the bands tile without gaps.
        t.lowerfreq = k == 0 ? 0.0f : tones[k - 1].upperfreq;
        // Tone k is centred at 6.875 × 2^(k/12), and its upper bound is a quarter tone higher.
        // Tone 72 (note 69) is centred at 440 Hz.
        t.centerfreq = static_cast<float>(6.875 * std::exp(std::log(2.0) * (2.0 * k) / 24.0));
        t.upperfreq = static_cast<float>(6.875 * std::exp(std::log(2.0) * (2.0 * k + 1.0) / 24.0));
    }
}

void Scala::clear() {
    for (Tone& t : tones) t.clear();
}

// Note ranges are kept inside the table (a note i reads tone i + 3).
void Scala::chromaticScaleSums(int first, int end) {
    // Zero-initialised so that tones outside the range add nothing.
    float sums[kTones] = {};
    for (int i = clampNote(first); i < clampNote(end); ++i) sums[i + 3] = tones[i + 3].getSum();
    addChromaticSums(sums, first, end);
}

void Scala::addChromaticSums(const float* toneSums, int first, int end) {
    for (int i = clampNote(first); i < clampNote(end); ++i) chromatic[i] += toneSums[i + 3];
    // Counts a summation even when the clamped range is empty.
    ++chromaticCount;
}

float* Scala::getChromatic(int first, int end, bool normalise) {
    if (chromaticCount == 0) return average;
    first = clampNote(first);
    end = clampNote(end);
    float largest = 0;
    for (int i = first; i < end; ++i) {
        average[i] = chromatic[i] / static_cast<float>(chromaticCount);
        // Denormal averages are flushed to 0.
        if (isZeroOrDenormal(average[i])) average[i] = 0;
        if (average[i] > largest) largest = average[i];
    }
    // Scaling happens only when the largest average exceeds 1; averages all at or below 1 stay as
    // they are.
    if (normalise && largest > 1) {
        for (int i = first; i < end; ++i) {
            average[i] /= largest;
            if (isZeroOrDenormal(average[i])) average[i] = 0;
        }
    }
    // The sums and their count restart together, so the next average covers every
    // summation after this read and a second read without one gives the same result.
    std::memset(chromatic, 0, sizeof chromatic);
    chromaticCount = 0;
    return average;
}
