#pragma once
// Helpers of the plug-in tests: the phaser loaded from its bundle, and spectra that
// compare a rendered signal with its dry source.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <future>
#include <random>
#include <sndfile.h>
#include <string>
#include <vector>

#include "avfaudio/AVAudioUnit.h"
#include "support/Phaser.h"

namespace {

constexpr int kRate = 48000;
constexpr std::size_t kWindow = 4096;

void fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2 * M_PI / double(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1;
            for (std::size_t k = 0; k < len / 2; ++k, w *= step) {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// Power per bin of a Hann-windowed stretch of `samples` starting at `start`.
std::vector<double> spectrum(const std::vector<float>& samples, std::size_t start) {
    std::vector<std::complex<double>> a(kWindow);
    for (std::size_t i = 0; i < kWindow; ++i)
        a[i] = samples[start + i] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(kWindow)));
    fft(a);
    std::vector<double> power(kWindow / 2);
    for (std::size_t k = 0; k < power.size(); ++k) power[k] = std::norm(a[k]);
    return power;
}

// Wet over dry in dB per band of 8 bins (94 Hz), relative to the median band.
std::vector<double> transfer(const std::vector<float>& wet, const std::vector<float>& dry, std::size_t start) {
    const auto w = spectrum(wet, start), d = spectrum(dry, start);
    std::vector<double> bands;
    for (std::size_t k = 8; k + 8 <= 1024; k += 8) {  // 94 Hz to 12 kHz
        double sw = 0, sd = 0;
        for (std::size_t j = k; j < k + 8; ++j) sw += w[j], sd += d[j];
        bands.push_back(10 * std::log10((sw + 1e-12) / (sd + 1e-12)));
    }
    auto sorted = bands;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    for (double& b : bands) b -= median;
    return bands;
}

// One second of seeded white noise in stereo at 48 kHz.
inline void writeNoise(const std::string& path) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_TRUE(out);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    std::vector<float> samples(2 * kRate);
    for (float& s : samples) s = noise(random);
    sf_writef_float(out, samples.data(), kRate);
    sf_close(out);
}

}  // namespace
