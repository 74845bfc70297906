#pragma once
// Three-band stereo crossover built from complementary splitters: high = HP₂(x),
// low = LP₁(x − high), middle = (x − high) − low. With the middle band untouched the
// bands sum back to the input (up to float rounding of the subtractions).
//
// The bands live in buffers of the crossover so that the effect can run in place on the
// middle band; pieces are at most 4096 frames. Filter states carry over between calls,
// so consecutive calls form one continuous stream per channel.
//
// Render thread: `split`, `mix` never allocate, lock or do I/O; everything is held by
// value. Cutoffs may be set from another thread between pieces.

#include <initializer_list>

#include "extension/kernel/dsp/SVFilter4Pole1.h"

class BandSplitFilter3 {
public:
    static constexpr int kMaxFrames = 4096;

    BandSplitFilter3() {
        setSamplerate(48000);
        reset();
        setCutoff1(0.333f);
        setCutoff2(0.666f);
    }

    // Normalised 0..1; other values are ignored. Never crosses the other point.
    void setCutoff1(float value) {
        if (!(value >= 0 && value <= 1)) return;
        fCutoff1 = value > fCutoff2 ? fCutoff2 : value;
        lpf[0].setCutoff(fCutoff1);
        lpf[1].setCutoff(fCutoff1);
    }

    void setCutoff2(float value) {
        if (!(value >= 0 && value <= 1)) return;
        fCutoff2 = value < fCutoff1 ? fCutoff1 : value;
        hpf[0].setCutoff(fCutoff2);
        hpf[1].setCutoff(fCutoff2);
    }

    void setSamplerate(float value) {
        fSamplerate = value;
        for (auto* filter : {&lpf[0], &lpf[1], &hpf[0], &hpf[1]}) filter->setSamplerate(value);
    }

    // Zeroes the bands and returns the filters to cutoff 0.5 until the next cutoff write.
    void reset() { init(); }

    void init() {
        clear();
        hpf[0].reset();
        hpf[1].reset();
        lpf[0].reset();
        lpf[1].reset();
    }

    void clear() {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kMaxFrames; ++i) bufferLP[c][i] = bufferHP[c][i] = bufferBP[c][i] = 0;
    }

    // Reads `count` samples of each input (at most 4096) into the three bands.
    void split(float* left, float* right, int count) {
        const int n = limit(count);
        hpf[0].processBufferHP(left, bufferHP[0], bufferBP[0], n);
        hpf[1].processBufferHP(right, bufferHP[1], bufferBP[1], n);
        lpf[0].processBufferLP(bufferBP[0], bufferLP[0], bufferBP[0], n);
        lpf[1].processBufferLP(bufferBP[1], bufferLP[1], bufferBP[1], n);
    }

    // The middle-band rows, where the effect works in place.
    float* getBPLeft() { return bufferBP[0]; }
    float* getBPRight() { return bufferBP[1]; }

    // Sums the bands of `count` samples (at most 4096) into the outputs.
    void mix(float* left, float* right, int count) {
        const int n = limit(count);
        for (int i = 0; i < n; ++i) left[i] = (bufferLP[0][i] * fGainLP + bufferBP[0][i] * fGainBP) + bufferHP[0][i] * fGainHP;
        for (int i = 0; i < n; ++i) right[i] = (bufferLP[1][i] * fGainLP + bufferBP[1][i] * fGainBP) + bufferHP[1][i] * fGainHP;
    }

    float fGainLP = 1.0f;
    float fGainBP = 1.0f;
    float fGainHP = 1.0f;
    float fSamplerate = 48000;
    float fCutoff1 = 0.33f;
    float fCutoff2 = 0.66f;
    float bufferLP[2][kMaxFrames] = {};
    float bufferHP[2][kMaxFrames] = {};
    float bufferBP[2][kMaxFrames] = {};
    SVFilter4Pole1 lpf[2];
    SVFilter4Pole1 hpf[2];

private:
    static int limit(int count) { return count < 0 ? 0 : (count > kMaxFrames ? kMaxFrames : count); }
};
