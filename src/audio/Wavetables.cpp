#include "audio/Wavetables.h"

#include <cmath>
#include <mutex>

namespace {

float tables[kWavetableCount][kWavetableSize];

constexpr int kHarmonics = 48;

// Amplitude of harmonic h (1-based) of timbre n (3 … 64): families of odd/all harmonic
// sets with different roll-offs, some with a formant-like bump, so each table sounds
// distinct. The classic shapes use their textbook series.
double harmonicAmplitude(int n, int h) {
    switch (n) {
    case 0: return h == 1 ? 1.0 : 0.0;                                                    // sine
    case 1: return (h % 2) ? ((((h - 1) / 2) % 2) ? -1.0 : 1.0) / (double(h) * h) : 0.0;  // tri
    case 2: return 1.0 / h;                                                               // saw
    case 3: return (h % 2) ? 1.0 / h : 0.0;                                               // sqr
    default: break;
    }
    const int k = n - 4;  // 0 … 61
    const double rollOff = 0.6 + 0.1 * (k % 16);
    const bool oddOnly = (k / 16) % 2 == 1;
    if (oddOnly && h % 2 == 0) return 0.0;
    double a = 1.0 / std::pow(double(h), rollOff);
    const int formant = 2 + (k * 7) % 23;
    if (k >= 32) a += 0.8 * std::exp(-0.5 * std::pow((h - formant) / 2.0, 2.0));
    return (k % 3 == 2 && h % 2 == 0) ? -a : a;
}

// Harmonic h of point i is sine[(h × i) mod size]: exact, and no sin() per term.
void synthesise(int n, const double* sine, float* out) {
    double sum[kWavetableSize] = {};
    double amps[kHarmonics + 1];
    for (int h = 1; h <= kHarmonics; ++h) amps[h] = harmonicAmplitude(n, h);
    for (int i = 0; i < kWavetableSize; ++i) {
        double s = 0;
        for (int h = 1; h <= kHarmonics; ++h)
            if (amps[h] != 0.0) s += amps[h] * sine[(static_cast<long>(h) * i) % kWavetableSize];
        sum[i] = s;
    }
    double peak = 0;
    for (double s : sum) peak = std::fmax(peak, std::fabs(s));
    const double level = (n == 2 ? 0.99 : 1.0) / (peak > 0 ? peak : 1.0);
    for (int i = 0; i < kWavetableSize; ++i) out[i] = static_cast<float>(sum[i] * level);
}

}  // namespace

void wavetablesFill() {
    static std::once_flag once;
    std::call_once(once, [] {
        static double sine[kWavetableSize];
        for (int i = 0; i < kWavetableSize; ++i) sine[i] = std::sin(2.0 * M_PI * i / kWavetableSize);
        for (int n = 0; n < kWavetableCount; ++n) synthesise(n, sine, tables[n]);
    });
}

float* wavetable(int n) { return (n >= 0 && n < kWavetableCount) ? tables[n] : nullptr; }

float* const table_sine = tables[0];
float* const table_tri = tables[1];
float* const table_saw = tables[2];
float* const table_sqr = tables[3];
#define QBP_DEFINE_WAVETABLE(nn) float* const table_##nn = tables[1##nn - 100 + 1];
QBP_WAVETABLE_NUMBERS(QBP_DEFINE_WAVETABLE)
#undef QBP_DEFINE_WAVETABLE
