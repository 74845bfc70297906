/*
 * Builds the process-wide note-frequency, waveform and ramp tables once per process, and
 * implements the NoiseOscillator and Modulator setters, which clamp their inputs and derive
 * rate-dependent values. Without prebuilt tables, a static initialiser calls ensureTables while
 * the program starts. Constructors and getValueFrequencyScaled also call it, so whichever comes
 * first finds the tables filled. An atomic flag read with acquire order skips the once-flag after
 * the build. Phase is fixed point with 2^24 units per cycle, and `lobits` counts how many
 * doublings take a table size up to that unit count.
 */
#include "audio/Modulator.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "audio/ClampedCast.h"
#include "audio/Wavetables.h"

namespace {
constexpr float kPhaseUnitsPerCycle = 16777216.0f;  // 2^24
#ifdef QBP_MODULATOR_TABLES_BUILT
// The library holds the tables as buildTables() wrote them while it was built
// (generated/ModulatorTables.cpp, from modulator_tables).
std::atomic<bool> tablesReady{true};
#else
// Stays false until the one-time build in ensureTables stores true with release order.
std::atomic<bool> tablesReady{false};
#endif
}

// ---- NoiseOscillator ---------------------------------------------------------

NoiseOscillator::NoiseOscillator() : randseed(33333), fFrequency(1.0f), fVolume(1.0f), lMode(0) {
    init();
    // setSamplerate derives `freq` from `fFrequency`, so `fFrequency` must already be set; 1.0 at
    // 44100 Hz gives 44100.
    setSamplerate(44100);
    setFrequency(fFrequency);
}

void NoiseOscillator::init() { noise = noise2 = last = inc = skip = 0; }

void NoiseOscillator::setSamplerate(float rate) {
    samplerate = rate;
    freq = fFrequency * samplerate;
    // Bounds `freq` to 1…samplerate; for example, `fFrequency` 0 gives 1.
    if (freq > samplerate) freq = samplerate;
    if (freq < 1) freq = 1;
}

void NoiseOscillator::setFrequency(float frequency) {
    fFrequency = frequency < 0 ? 0 : (frequency > 1 ? 1 : frequency);
    // Unlike setSamplerate, this does not raise `freq` to at least 1, so frequency 0 gives `freq`
    // 0.
    freq = fFrequency * samplerate;
}

// ---- Modulator -------------------------------------------------------------------

#ifndef QBP_MODULATOR_TABLES_BUILT
float Modulator::freqTable[128];
float Modulator::freqFactors[128];
float Modulator::waveSine[kTableSize];
float Modulator::waveSaw[kTableSize];
float Modulator::waveSineSquar[kTableSize];
float Modulator::waveSineQuad[kTableSize];
float Modulator::waveRampLinUp[kTableSize];
float Modulator::waveRampLinDown[kTableSize];
float Modulator::waveRampExponUp[kTableSize];
float Modulator::waveRampExponDown[kTableSize];
float Modulator::wave100[kTableSize];
float Modulator::waveRampLogUp[kTableSize];
float Modulator::waveRampLogDown[kTableSize];
float Modulator::maxFrequency = 0;
#endif
// Raised in init and lowered in the destructor.
std::atomic<int64_t> Modulator::count{0};

#ifndef QBP_MODULATOR_TABLES_BUILT
// Built while the program starts, so that table readers never depend on a modulator.
static const bool kTablesBuiltAtStart = (Modulator::ensureTables(), true);
#endif

Modulator::Modulator() {
    // The sample rate is set before init so that `sicvt` is defined when init runs.
    setSamplerate(48000);
    init();
}

Modulator::~Modulator() { --count; }

void Modulator::buildTables() {
    // 6.875 raised by three semitones is MIDI note 0 (about 8.18 Hz). Each entry is one semitone
    // (factor 2^(1/12)) above the last, so entry 69 is 440 Hz.
    double v = 6.875;
    for (int k = 0; k < 3; ++k) v *= 1.059463094359;
    for (int i = 0; i < 128; ++i) {
        freqTable[i] = static_cast<float>(v);
        v *= 1.059463094359;
    }
    // Ratios to note 60: entry 60 is 1 and entry 72 is about 2.
    for (int i = 0; i < 128; ++i) freqFactors[i] = freqTable[i] / freqTable[60];

    // 0.000244140625 is 1/4096, so x runs from 0 to just under 1 across the table.
    auto xOf = [](int i) { return static_cast<float>(i) * 0.000244140625f; };
    // One sine per point serves the three sine shapes.
    for (int i = 0; i < kTableSize; ++i) {
        const float s = std::sin(6.2831855f * xOf(i));
        waveSine[i] = (s + 1.0f) * 0.5f;
        // The eighth root of |sin| pushes values towards 1 and squares off the wave. The sign
        // comes back from the table half: the first half lies above 0.5 and the second half below.
        const float q = std::sqrt(std::sqrt(std::sqrt(std::fabs(s))));
        waveSineSquar[i] = i < kTableSize / 2 ? (q + 1.0f) * 0.5f : (1.0f - q) * 0.5f;
        waveSineQuad[i] = (s * s * s + 1.0f) * 0.5f;
    }
    for (int i = 0; i < kTableSize; ++i) waveSaw[i] = 1.0f - xOf(i);
    for (int i = 0; i < kTableSize; ++i) waveRampLinUp[i] = xOf(i);
    for (int i = 0; i < kTableSize; ++i) waveRampLinDown[i] = 1.0f - xOf(i);
    for (int i = 0; i < kTableSize; ++i) waveRampExponUp[i] = xOf(i) * xOf(i) * xOf(i);
    for (int i = 0; i < kTableSize; ++i) waveRampExponDown[i] = waveRampExponUp[kTableSize - 1 - i];
    // 440 × 2^5 = 14080 Hz, the top of `wave100`.
    maxFrequency = 440.0f * std::pow(2.0f, 5.0f);
    // Five octaves either side of 440 Hz, from 13.75 Hz up to just under 14080 Hz.
    for (int i = 0; i < kTableSize; ++i) wave100[i] = 440.0f * std::pow(2.0f, xOf(i) * 10.0f - 5.0f);
    // At i = 2048, x is 0.5 and `wave100` is 440, so the entry is 440 / 14080 × 0.5 = 0.015625.
    for (int i = 0; i < kTableSize; ++i) waveRampLogUp[i] = (wave100[i] / maxFrequency) * xOf(i);
    for (int i = 0; i < kTableSize; ++i) waveRampLogDown[i] = waveRampLogUp[kTableSize - 1 - i];
}

// Rebuilding would write the same values while other threads may read them, so the
// tables are built once per process rather than each time `count` returns to 0.
void Modulator::ensureTables() {
    // Fast path once built; the acquire load pairs with the release store so the table contents
    // are visible.
    if (tablesReady.load(std::memory_order_acquire)) return;
    static std::once_flag built;
    std::call_once(built, [] {
        buildTables();
        tablesReady.store(true, std::memory_order_release);
    });
}

void Modulator::init() {
    ++count;
    ensureTables();

    lobits = 0;
    // 4096 needs 12 doublings to reach 2^24, so `lobits` becomes 12.
    for (int64_t size = kTableSize; size < (int64_t{1} << 24); size <<= 1) ++lobits;
    setMode(1);
    setPhase(0);
    setFrequency(1.0f);
    setGain(0.5f);
    retrigger();
    // 65 is above 64, so both tables become the shared sine.
    setTable(65);
}

void Modulator::setSamplerate(float rate) {
    // A rate of 0 is ignored, which keeps the division below away from zero.
    if (rate == 0) return;
    fSamplerate = rate;
    // Phase units per cycle divided by the rate; 48000 Hz gives about 349.5.
    sicvt = kPhaseUnitsPerCycle / rate;
}

void Modulator::setPhase(float phaseInCycles) {
    // Negative phases become 0; 0.25 cycle becomes 4194304 units.
    phase = phaseInCycles >= 0 ? clampedCast<int32_t>(kPhaseUnitsPerCycle * phaseInCycles) : 0;
}

float Modulator::getPhase() const { return static_cast<float>(phase) / kPhaseUnitsPerCycle; }

void Modulator::setFrequency(float frequencyHz) {
    fFrequency = frequencyHz;
    if (fFrequency < 0) fFrequency = 0;
    // Keeps the frequency below the sample rate; at 48000 Hz the ceiling is 47999.
    if (fFrequency >= fSamplerate) fFrequency = fSamplerate - 1;
}

void Modulator::setGain(float gain) { fGain = gain < -1 ? -1 : (gain > 1 ? 1 : gain); }

void Modulator::setShape(float shape) { fShape = shape < 0 ? 0 : (shape > 1 ? 1 : shape); }

void Modulator::retrigger() {
    setPhase(0);
    currentIndex = 0;
    cycles = 0;
    currentValue = 0;
}

void Modulator::setTable(int number) {
    // A negative number becomes a huge unsigned value, so it falls to the sine branch together
    // with 65 and above.
    const unsigned n = static_cast<unsigned>(number);
    if (n <= 64) {
        wavetablesFill();
        setTables(table_sine, wavetable(static_cast<int>(n) + 1), kWavetableSize);
    } else {
        setTables(waveSine, waveSine, kTableSize);
    }
}

void Modulator::setTables(float* first, float* second, int size) {
    waveTable1 = first;
    waveTable2 = second;
    lobits = 0;
    // A size under 1 counts as 1, giving 24 doublings; 4096 gives 12.
    for (int64_t s = size < 1 ? 1 : size; s < (int64_t{1} << 24); s <<= 1) ++lobits;
}

float Modulator::getValueFrequencyScaled(float value) {
    ensureTables();
    // 0.5 gives index 2048; 1.0 gives 4096, which is the table size, so it returns 1.
    const int i = clampedCast<int32_t>(std::fabs(value) * 4096.0f);
    float r;
    if (i < 0) r = 0;
    else if (i >= kTableSize) r = 1.0f;
    else r = waveRampLogUp[i];
    // The table is read with the magnitude, then the sign is put back, so −0.5 gives −0.015625.
    return value < 0 ? -r : r;
}
