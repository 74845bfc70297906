#pragma once
// Semitone scale: 140 equal-tempered tones from 6.875 Hz, each with quarter-tone bounds,
// MIDI note, octave, pitch class, name and white-key flag, and the list of FFT bins that
// fell into it in the latest analysed frame. The scale also sums per-note magnitudes over
// frames and hands out their average (`getChromatic`).
//
// The spectral analysers group bins by pitch with it. Not thread-safe; the shared
// `Scala::names` hands out one result buffer, so scales are built one at a time.

#include <cstdint>

#include "tools/CPointerList.h"

// One FFT bin of an analysed frame; owned by the tone whose list holds it.
struct Bin {
    float magnitude;
    float frequency;  // Hz
    float phase;
};

class Names {
public:
    constexpr Names() = default;

    // "C " followed by 4 for note 60 in octave 4, written into this object's result
    // buffer (overwritten by the next call); "-" outside notes 0..127.
    const char* getName(int note, int octave);
    // 1 white key, 0 black key, −1 outside notes 0..127.
    static int getWhite(int note);

    char names[12][3] = {"C ", "C#", "D ", "D#", "E ", "F ", "F#", "G ", "G#", "A ", "A#", "B "};
    char result[8] = {};
};

class Tone {
public:
    Tone() = default;
    ~Tone() { clear(); }
    Tone(const Tone&) = delete;
    Tone& operator=(const Tone&) = delete;

    // Deletes the bin records of the latest frame.
    void clear();
    // Sum of the bin magnitudes, in list order; 0 when empty.
    float getSum();

    SDO::CPointerList bins;
    int exclusive = 0;
    int index = -1;
    int note = -1;
    int octave = -2;
    int group = -1;  // pitch class 1..12, 1 = C
    int white = -1;
    float lowerfreq = 0;  // exclusive
    float centerfreq = 0;
    float upperfreq = 0;  // inclusive
    char name[5] = {};
};

class Scala {
public:
    static constexpr int kTones = 140;

    Scala();
    Scala(const Scala&) = delete;
    Scala& operator=(const Scala&) = delete;

    void clear();
    // Adds the sums of tones first + 3 … end + 2 to the per-note sums of notes first … end − 1.
    void chromaticScaleSums(int first, int end);
    // The same, with each tone's sum given (indexed by tone) instead of read from its bin
    // list; allocates nothing.
    void addChromaticSums(const float* toneSums, int first, int end);
    // Averages the sums of notes first … end − 1 over the summations since the last read
    // into `average`, optionally scaled so the largest is 1, then empties the sums and
    // their count. Without a summation since the last read, `average` as it was.
    float* getChromatic(int first, int end, bool normalise);

    static Names names;

    Tone tones[kTones];
    float chromatic[kTones] = {};  // per-note sums since the last read
    float spectrum[kTones];
    int chromaticCount = 0;
    float average[kTones] = {};  // result of the latest read
};
