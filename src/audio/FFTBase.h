#pragma once
// Short-time Fourier analysis and resynthesis with overlapping Hann-windowed frames: the
// abstract base of the spectral toolkit.
//
// A subclass feeds samples (`process`) into the input FIFO and handles each full frame
// (`onBufferReady`); the steps of the analysis → modification → resynthesis chain are
// virtual so that subclasses can replace any of them. True bin frequencies come from the
// phase-vocoder method: the phase advance of a bin between frames minus the advance its
// centre frequency explains.
//
// Arrays are allocated by `init` (growing only); the per-frame steps allocate nothing.
// Every step does nothing while a buffer it needs is missing. Not thread-safe.
// A buffer argument that is null means the default buffer named for the step.

#include "audio/DynaBuffer.h"

namespace SPECTRO {

class FFTBase {
public:
    // Frame size N (a power of two), overlap (≥ 1, divides N), sample rate in Hz.
    FFTBase(int frameSize, int overlap, float samplerate);
    virtual ~FFTBase() = default;
    FFTBase(const FFTBase&) = delete;
    FFTBase& operator=(const FFTBase&) = delete;

    virtual void setSamplerate(float samplerate);
    virtual void setSize(int frameSize);
    virtual void setOverlap(int overlap);
    virtual float getSamplerate() { return fSamplerate; }
    virtual int getSize() { return lFrameSize; }
    virtual int getOverlap() { return lOverlap; }

    virtual float* getFrequencies() { return frequencies.getBuffer(); }
    virtual float* getMagnitudes() { return magnitudes.getBuffer(); }
    virtual float* getMagnitudesNormalized() { return magnitudes_norm.getBuffer(); }
    virtual float* getMagnitudesPeaks() { return magnitudes_peaks.getBuffer(); }
    virtual float* getPhases() { return phases.getBuffer(); }
    virtual float* getWave() { return input.getBuffer(); }
    // Unchecked element access.
    virtual float getFrequencies(int i) { return frequencies[i]; }
    virtual float getMagnitudes(int i) { return magnitudes[i]; }
    virtual float getMagnitudesNormalized(int i) { return magnitudes_norm[i]; }
    virtual float getMagnitudesPeaks(int i) { return magnitudes_peaks[i]; }
    virtual float getPhases(int i) { return phases[i]; }
    virtual float getWave(int i) { return input[i]; }

    virtual void process(float* samples, int count) = 0;
    virtual void reset() { clear(); }

    // Windows `source` (default `input`) into the interleaved spectrum `destination`
    // (default `complex`) and transforms it forward.
    virtual void buffer2complex(float* source, float* destination);
    // Magnitudes, true frequencies and phases of every bin 0..N/2, then `onAnalysis`.
    virtual void complex2frequencies(float* spectrum);
    // Builds a spectrum from magnitudes and frequencies, advancing the phase accumulator.
    virtual void frequencies2complex(float* mags, float* freqs, float* accumulator, float* spectrum);
    // Inverse transform, windowed overlap-add, output of one hop, shift of the accumulator.
    virtual void complex2buffer(float* spectrum, float* destination);
    virtual void doOutput(float* destination);
    virtual void shiftInput(float* fifo);
    virtual void shiftResyn();
    virtual void init();
    virtual void clear();
    virtual void onBufferReady() = 0;
    // Normalisation by a slowly falling running maximum, and a decaying peak hold.
    virtual void onAnalysis(float* freqs, float* mags);
    virtual void onComplex(float* /*spectrum*/) {}
    // In-place radix-2 transform of N interleaved complex values; sign −1 forward,
    // +1 inverse; unnormalised (forward then inverse multiplies by N).
    virtual void fft(int sign, float* data);

    // State, readable by subclasses and tests.
    DynaBuffer window;
    DynaBuffer complex;
    DynaBuffer input;
    DynaBuffer output;
    DynaBuffer frequencies;
    DynaBuffer magnitudes;
    DynaBuffer magnitudes_norm;
    DynaBuffer magnitudes_peaks;
    DynaBuffer phases;
    DynaBuffer resynth;

    int lFrameSize;
    float fSamplerate;
    int lOverlap;
    float max = 1.0f;
    float freqPerBin = 0;
    float expct = 0;
    int fftFrameSize = 0;
    int fftFrameSize2 = 0;
    int _2fftFrameSize = 0;
    int inFifoLatency = 0;
    int osamp = 1;
    int stepSize = 0;
    int iterator = 0;

protected:
    // One sample through the FIFOs: stores it in `input`, returns the sample at the same
    // place of the latest output hop, and runs a frame when the FIFO is full.
    // Without the FIFO buffers the sample comes back unchanged.
    float streamSample(float sample);

private:
    void initBase();
    bool has(DynaBuffer& b, int count) { return b.getBuffer() && b.getSize() >= count; }
};

}  // namespace SPECTRO
