#pragma once
// Sine sources and tone measurements for the spectral processor tests.

#include <cmath>
#include <complex>
#include <vector>

namespace spectral_test {

inline std::vector<float> sines(std::initializer_list<double> hz, double rate, int count, double amplitude = 0.25) {
    std::vector<float> x(static_cast<size_t>(count), 0.0f);
    for (double f : hz)
        for (int i = 0; i < count; ++i) x[i] += static_cast<float>(amplitude * std::sin(2 * M_PI * f * i / rate));
    return x;
}

// Amplitude of the component at `hz` in x[from … from + count), through a Hann window.
inline double toneLevel(const std::vector<float>& x, int from, int count, double hz, double rate) {
    std::complex<double> sum = 0, phasor = 1;
    const std::complex<double> step = std::polar(1.0, -2 * M_PI * hz / rate);
    double weights = 0;
    for (int i = 0; i < count; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / count);
        sum += w * double(x[from + i]) * phasor;
        weights += w;
        phasor *= step;
    }
    return 2 * std::abs(sum) / weights;
}

// Root-sum-square of the component levels within ±halfWidthHz of centreHz, at the
// resolution of the measured stretch.
inline double bandLevel(const std::vector<float>& x, int from, int count, double centreHz, double halfWidthHz,
                        double rate) {
    const double step = rate / count;
    double power = 0;
    for (double f = centreHz - halfWidthHz; f <= centreHz + halfWidthHz; f += step) {
        const double level = toneLevel(x, from, count, f, rate);
        power += level * level;
    }
    return std::sqrt(power);
}

inline double decibels(double ratio) { return 20 * std::log10(ratio); }

inline double cents(double hz, double reference) { return 1200 * std::log2(hz / reference); }

// Frequency of the strongest component between lowHz and highHz: a scan in 10-cent steps,
// refined in tenths of a cent.
inline double peakFrequency(const std::vector<float>& x, int from, int count, double rate, double lowHz,
                            double highHz) {
    auto best = [&](double lo, double hi, double stepCents) {
        double bestHz = lo, bestLevel = -1;
        for (double f = lo; f <= hi; f *= std::exp2(stepCents / 1200)) {
            const double level = toneLevel(x, from, count, f, rate);
            if (level > bestLevel) bestLevel = level, bestHz = f;
        }
        return bestHz;
    };
    const double coarse = best(lowHz, highHz, 10);
    return best(coarse * std::exp2(-10.0 / 1200), coarse * std::exp2(10.0 / 1200), 0.1);
}

}  // namespace spectral_test
