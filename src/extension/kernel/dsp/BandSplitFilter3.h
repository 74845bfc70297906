#pragma once
// Three-band stereo crossover built from complementary splitters: high = HP₂(x),
// low = LP₁(x − high), middle = (x − high) − low. With the middle band untouched the
// bands sum back to the input (up to float rounding of the subtractions).
//
// The bands live in buffers of the crossover so that the effect can run in place on the
// middle band; they hold the longest piece the owner renders (`setMaximumFrames`, at most
// kMaxPieceFrames), and longer pieces are cut to it. Filter states carry over between calls,
// so consecutive calls form one continuous stream per channel.
//
// Render thread: `split`, `mix` never allocate, lock or do I/O; the band rows are made by
// the constructor and `setMaximumFrames` only. Cutoffs may be set from another thread
// between pieces.

#include <cstddef>
#include <initializer_list>
#include <memory>

#include "audio/fx/misc/Globals.h"
#include "extension/kernel/dsp/SVFilter4Pole1.h"

// The crossover's two points, normalised 0..1, the first never above the second.
struct SplitPoints {
    float first = 0.33f;
    float second = 0.66f;

    // Sets point 0 or 1 to `value`, held on its side of the other; false, changing
    // nothing, for a value outside 0..1.
    bool set(int point, float value) {
        if (!(value >= 0 && value <= 1)) return false;
        if (point == 0) first = value > second ? second : value;
        else second = value < first ? first : value;
        return true;
    }
};

class BandSplitFilter3 {
public:
    static constexpr int kMaxFrames = kMaxPieceFrames;

    explicit BandSplitFilter3(int maxFrames = kMaxFrames) {
        setMaximumFrames(maxFrames);
        setSamplerate(48000);
        reset();
        setCutoff1(0.333f);
        setCutoff2(0.666f);
    }

    // Normalised 0..1; other values are ignored. Never crosses the other point.
    void setCutoff1(float value) {
        if (!fPoints.set(0, value)) return;
        lpf[0].setCutoff(fPoints.first);
        lpf[1].setCutoff(fPoints.first);
    }

    void setCutoff2(float value) {
        if (!fPoints.set(1, value)) return;
        hpf[0].setCutoff(fPoints.second);
        hpf[1].setCutoff(fPoints.second);
    }

    void setSamplerate(float value) {
        fSamplerate = value;
        for (auto* filter : {&lpf[0], &lpf[1], &hpf[0], &hpf[1]}) filter->setSamplerate(value);
    }

    // Makes zeroed band rows for pieces of up to `frames` (held to 0..kMaxFrames).  [main]
    void setMaximumFrames(int frames) {
        capacity = frames < 0 ? 0 : (frames > kMaxFrames ? kMaxFrames : frames);
        rows = std::make_unique<float[]>(static_cast<std::size_t>(6 * capacity));
        for (int c = 0; c < 2; ++c) {
            bufferLP[c] = rows.get() + (0 + c) * capacity;
            bufferHP[c] = rows.get() + (2 + c) * capacity;
            bufferBP[c] = rows.get() + (4 + c) * capacity;
        }
    }
    int maximumFrames() const { return capacity; }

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
            for (int i = 0; i < capacity; ++i) bufferLP[c][i] = bufferHP[c][i] = bufferBP[c][i] = 0;
    }

    // Reads `count` samples of each input (at most maximumFrames()) into the three bands.
    void split(float* left, float* right, int count) {
        const int n = limit(count);
        if (splitsFrameByFrame()) {
            Running running = beginFrames();
            for (int i = 0; i < n; ++i) storeFrame(i, splitFrame(running, left[i], right[i]));
            endFrames(running);
            return;
        }
        hpf[0].processBufferHP(left, bufferHP[0], bufferBP[0], n);
        hpf[1].processBufferHP(right, bufferHP[1], bufferBP[1], n);
        lpf[0].processBufferLP(bufferBP[0], bufferLP[0], bufferBP[0], n);
        lpf[1].processBufferLP(bufferBP[1], bufferLP[1], bufferBP[1], n);
    }

    // One frame of the three bands, channel 0 left, 1 right.
    struct Frame {
        float low[2], middle[2], high[2];
    };
    // The first-stage states of the four splitters while a frame-by-frame pass runs.
    struct Running {
        float highBand[2], highLow[2], lowBand[2], lowLow[2];
    };

    // While every splitter's stages hold the same state, the four filters can run frame by
    // frame, each through its first stage only, so that their recurrences overlap with
    // each other and with whatever the caller does to the frame; the results equal the
    // filter-by-filter form bit for bit.
    bool splitsFrameByFrame() const {
        return hpf[0].stagesIdentical() && hpf[1].stagesIdentical() && lpf[0].stagesIdentical() &&
               lpf[1].stagesIdentical();
    }

    // A frame-by-frame pass: beginFrames, then splitFrame and storeFrame for each frame
    // in order (the caller may change the middle band in between), then endFrames. Only
    // while splitsFrameByFrame() holds; at most maximumFrames() frames.
    Running beginFrames() const {
        Running s;
        for (int c = 0; c < 2; ++c) {
            s.highBand[c] = hpf[c].bandState(1);
            s.highLow[c] = hpf[c].lowState(1);
            s.lowBand[c] = lpf[c].bandState(1);
            s.lowLow[c] = lpf[c].lowState(1);
        }
        return s;
    }

    Frame splitFrame(Running& s, float x0, float x1) const {
        Frame f;
        f.high[0] = hpf[0].runFirstStage(x0, true, s.highBand[0], s.highLow[0]);
        f.high[1] = hpf[1].runFirstStage(x1, true, s.highBand[1], s.highLow[1]);
        const float rest0 = x0 - f.high[0];
        const float rest1 = x1 - f.high[1];
        f.low[0] = lpf[0].runFirstStage(rest0, false, s.lowBand[0], s.lowLow[0]);
        f.low[1] = lpf[1].runFirstStage(rest1, false, s.lowBand[1], s.lowLow[1]);
        f.middle[0] = rest0 - f.low[0];
        f.middle[1] = rest1 - f.low[1];
        return f;
    }

    void storeFrame(int i, const Frame& f) {
        for (int c = 0; c < 2; ++c) {
            bufferHP[c][i] = f.high[c];
            bufferLP[c][i] = f.low[c];
            bufferBP[c][i] = f.middle[c];
        }
    }

    void endFrames(const Running& s) {
        for (int c = 0; c < 2; ++c) {
            hpf[c].setRunningStages(s.highBand[c], s.highLow[c]);
            lpf[c].setRunningStages(s.lowBand[c], s.lowLow[c]);
        }
    }

    // The middle-band rows, where the effect works in place.
    float* getBPLeft() { return bufferBP[0]; }
    float* getBPRight() { return bufferBP[1]; }

    // Sums the bands of `count` samples (at most maximumFrames()) into the outputs.
    void mix(float* left, float* right, int count) {
        const int n = limit(count);
        for (int i = 0; i < n; ++i)
            left[i] = (bufferLP[0][i] * fGainLP + bufferBP[0][i] * fGainBP) + bufferHP[0][i] * fGainHP;
        for (int i = 0; i < n; ++i)
            right[i] = (bufferLP[1][i] * fGainLP + bufferBP[1][i] * fGainBP) + bufferHP[1][i] * fGainHP;
    }

    // Read access for tests.
    float gainLP() const { return fGainLP; }
    float gainBP() const { return fGainBP; }
    float gainHP() const { return fGainHP; }
    float samplerate() const { return fSamplerate; }
    float cutoff1() const { return fPoints.first; }
    float cutoff2() const { return fPoints.second; }
    const SplitPoints& points() const { return fPoints; }
    const float* bandLP(int channel) const { return bufferLP[channel]; }
    const float* bandBP(int channel) const { return bufferBP[channel]; }
    const float* bandHP(int channel) const { return bufferHP[channel]; }
    SVFilter4Pole1& lowSplitter(int channel) { return lpf[channel]; }
    SVFilter4Pole1& highSplitter(int channel) { return hpf[channel]; }

private:
    float fGainLP = 1.0f;
    float fGainBP = 1.0f;
    float fGainHP = 1.0f;
    float fSamplerate = 48000;
    SplitPoints fPoints;
    int capacity = 0;
    std::unique_ptr<float[]> rows;  // the six band rows, one block
    float* bufferLP[2] = {};
    float* bufferHP[2] = {};
    float* bufferBP[2] = {};
    SVFilter4Pole1 lpf[2];
    SVFilter4Pole1 hpf[2];

    int limit(int count) const { return count < 0 ? 0 : (count > capacity ? capacity : count); }
};
