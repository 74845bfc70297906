// Runs each spectral processor over 4096-sample blocks at 48 kHz (frame 4096, overlap 4)
// and reports its cost as seconds of processing per second of audio ("cost/s").

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "audio/ChromaticPitch.h"
#include "audio/CrossModulator.h"
#include "audio/PitchShifter.h"
#include "audio/SuperSpectro.h"
#include "foundation/Print.h"

namespace {

constexpr int kBlock = 4096;
constexpr float kRate = 48000;

// A 0.25-amplitude sine at hz, one block long at 48 kHz.
std::vector<float> tones(double hz) {
    std::vector<float> x(kBlock);
    for (int i = 0; i < kBlock; ++i) x[i] = (float)(0.25 * std::sin(2 * M_PI * hz * i / kRate));
    return x;
}

void reportCost(benchmark::State& state) {
    // With kInvert the rate becomes time per second of audio: 100 iterations (8.53 s of audio) in
    // 0.5 s gives 0.0586.
    state.counters["cost/s"] = benchmark::Counter((double)state.iterations() * kBlock / kRate,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <class Processor, class Setup>
void runMono(benchmark::State& state, Setup setup) {
    StdoutCapture quiet;  // the analyser's construction line
    // Frame size 4096 and overlap 4.
    Processor p(4096, 4, kRate);
    setup(p);
    const std::vector<float> source = tones(440);
    std::vector<float> block(kBlock);
    for (auto _ : state) {
        // The block is restored each iteration since process writes into it, keeping every pass's
        // input identical.
        block = source;
        p.process(block.data(), kBlock);
        benchmark::DoNotOptimize(block.data());
    }
    reportCost(state);
}

void ChromaticFilter(benchmark::State& state) {
    runMono<SPECTRO::ChromaticFilter>(state, [](SPECTRO::ChromaticFilter& f) { f.setChromaticFilterBand2(69, 0); });
}

void ChromaticPitch(benchmark::State& state) {
    runMono<SPECTRO::ChromaticPitch>(state, [&](SPECTRO::ChromaticPitch& p) {
        // The setup lambda captures state by reference to read the mode argument.
        p.setMode((int)state.range(0));
        // All 128 notes get the same setting.
        for (int note = 0; note < 128; ++note) p.setChromaticPitch(note, 1.5f, 1);
    });
}

void PitchShifter(benchmark::State& state) {
    runMono<SPECTRO::PitchShifter>(state, [](SPECTRO::PitchShifter& p) { p.setShift(1.5f); });
}

void SuperSpectro(benchmark::State& state) {
    runMono<SPECTRO::SuperSpectro>(state, [](SPECTRO::SuperSpectro&) {});
}

void CrossModulator(benchmark::State& state) {
    SPECTRO::CrossModulator c(4096, 4, kRate);
    const std::vector<float> modulator = tones(440), carrier = tones(1000);
    std::vector<float> mod(kBlock), block(kBlock);
    for (auto _ : state) {
        // Both inputs are restored each iteration; the carrier buffer is the one marked as used.
        mod = modulator;
        block = carrier;
        c.process(mod.data(), block.data(), kBlock);
        benchmark::DoNotOptimize(block.data());
    }
    reportCost(state);
}

}  // namespace

BENCHMARK(ChromaticFilter);
// Modes 0 to 3.
BENCHMARK(ChromaticPitch)->DenseRange(0, 3)->ArgName("mode");
BENCHMARK(CrossModulator);
BENCHMARK(PitchShifter);
BENCHMARK(SuperSpectro);
