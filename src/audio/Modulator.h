#pragma once
// Wavetable modulator and the process-wide tables its first instance builds.
//
// The lasting use of the class is its shared tables: MIDI note frequencies, unipolar
// waveforms and ramps of 4096 points, and the logarithmic ramp `waveRampLogUp` through
// which the crossover filters map a normalised cutoff to a coefficient
// (`getValueFrequencyScaled`). Instances carry oscillator settings but are never run as
// oscillators on the phaser's road.
//
// The library holds the tables ready-made: `buildTables` computes them while the library
// is built (the program modulator_tables writes them out as its data). Compiled without
// them, they are written once, while the program starts (or by the first `ensureTables`
// or construction, should that come earlier). Either way they are read-only while a
// program runs, so any thread may read them without constructing a modulator.

#include <atomic>
#include <cstdint>

// A seeded noise source's settings; the generator itself is not part of this road.
class NoiseOscillator {
public:
    NoiseOscillator();

    void init();
    void setSamplerate(float samplerate);
    void setFrequency(float frequency);  // normalised rate 0..1

    uint32_t randseed;
    float fFrequency;
    float fVolume;
    int64_t lMode;
    float samplerate;
    float freq;
    float noise = 0, noise2 = 0, last = 0, inc = 0, skip = 0;
};

class Modulator {
public:
    static constexpr int kTableSize = 4096;

    Modulator();
    ~Modulator();
    Modulator(const Modulator&) = delete;
    Modulator& operator=(const Modulator&) = delete;

    void init();
    void setSamplerate(float samplerate);
    void setMode(int mode) { lMode = mode; }
    int getMode() const { return lMode; }
    void setPhase(float phaseInCycles);
    float getPhase() const;
    void setFrequency(float frequencyHz);
    float getFrequency() const { return fFrequency; }
    void setGain(float gain);
    float getGain() const { return fGain; }
    void setShape(float shape);
    float getShape() const { return fShape; }
    void setNumCycles(int n) { numCycles = n; }
    int getNumCycles() const { return numCycles; }
    void retrigger();
    void setTable(int number);
    void setTables(float* first, float* second, int size);

    // Maps a normalised value through `waveRampLogUp`, keeping its sign: 0 → 0,
    // 0.5 → 0.015625, 1 and above → 1.
    static float getValueFrequencyScaled(float value);

    // Builds the shared tables unless they are built; leaves `count` alone.
    static void ensureTables();

    // Shared tables.
    static float freqTable[128];
    static float freqFactors[128];
    static float waveSine[kTableSize];
    static float waveSaw[kTableSize];
    static float waveSineSquar[kTableSize];
    static float waveSineQuad[kTableSize];
    static float waveRampLinUp[kTableSize];
    static float waveRampLinDown[kTableSize];
    static float waveRampExponUp[kTableSize];
    static float waveRampExponDown[kTableSize];
    static float wave100[kTableSize];
    static float waveRampLogUp[kTableSize];
    static float waveRampLogDown[kTableSize];
    static float maxFrequency;
    static std::atomic<int64_t> count;  // modulators are made on several threads at once

    void (*onCycleEnd)(void*) = nullptr;
    void (*onSyncReceived)(void*) = nullptr;
    void* triggerDestination = nullptr;
    NoiseOscillator noise;
    bool isBidirectional = false;
    int lMode = 9;
    float fSamplerate = 48000;
    float fFrequency = 1.0f;
    float fGain = 1.0f;
    float fShape = 1.0f;
    float currentValue = 0;
    float sicvt = 0;
    int64_t lobits = 0;
    int64_t phase = 0;  // 2^24 units per cycle
    int64_t currentIndex = 0;
    int cycles = 0;
    int numCycles = 0;
    float* waveTable1 = nullptr;
    float* waveTable2 = nullptr;

private:
    static void buildTables();
};
