#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/Modulator.h"
#include "extension/kernel/dsp/BandSplitFilter3.h"

namespace {

double energy(const float* x, int n) {
    double e = 0;
    for (int i = 0; i < n; ++i) e += double(x[i]) * x[i];
    return e;
}

// Energy of band `upper` over band `lower` for a steady sine of `hz` at rate `fs`, with
// the audio unit's default split points (the kernel sends the square roots of 0.33 and
// 0.66). Bands: 0 low, 1 middle, 2 high.
double bandRatio(float fs, double hz, int lower, int upper) {
    auto bands = std::make_unique<BandSplitFilter3>();
    bands->setSamplerate(fs);
    bands->setCutoff1(std::sqrt(0.33f));
    bands->setCutoff2(std::sqrt(0.66f));
    std::vector<float> tone(4096);
    double phase = 0;
    for (int piece = 0; piece < 6; ++piece) {
        for (float& x : tone) {
            x = float(std::sin(phase));
            phase += 2 * M_PI * hz / fs;
        }
        bands->split(tone.data(), tone.data(), 4096);
    }
    const float* rows[3] = {bands->bandLP(0), bands->bandBP(0), bands->bandHP(0)};
    return energy(rows[upper], 4096) / energy(rows[lower], 4096);
}

// The frequency where band `upper` takes over from band `lower`, found by bisection on a
// logarithmic scale.
double crossing(float fs, int lower, int upper) {
    double low = 10, high = fs * 0.45;
    for (int step = 0; step < 40; ++step) {
        const double middle = std::sqrt(low * high);
        (bandRatio(fs, middle, lower, upper) < 1 ? low : high) = middle;
    }
    return std::sqrt(low * high);
}

// The natural frequency of a state-variable filter with frequency coefficient c:
// c = 2 sin(pi f / fs), f = fs asin(c / 2) / pi.
double naturalFrequency(float fs, float splitPoint) {
    const double c = Modulator::getValueFrequencyScaled(splitPoint);
    return fs * std::asin(c / 2) / M_PI;
}

}  // namespace

// The unit's default split points map to c = 0.0301 (sqrt 0.33) and c = 0.2211 (sqrt 0.66),
// natural frequencies of 0.004778 fs and 0.03526 fs: 210.7 and 1554.8 Hz at 44.1 kHz,
// 458.6 and 3384.6 Hz at 96 kHz. The bands take over from each other (equal energy) a
// little away from those, at about 201 and 1706 Hz at 44.1 kHz. The coefficients do not depend on the rate, so the
// split points in Hz move with it: at 96 kHz they lie 96/44.1 times higher.
TEST(SplitFrequencies, FollowTheSampleRateInHertz) {
    struct Case {
        float fs;
        double lowHz, highHz;
    } cases[] = {{44100.0f, 201.1, 1706.4}, {96000.0f, 437.7, 3714.6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs);
        const double lowSplit = crossing(c.fs, 0, 1), highSplit = crossing(c.fs, 1, 2);
        EXPECT_NEAR(lowSplit, c.lowHz, c.lowHz * 0.02);
        EXPECT_NEAR(highSplit, c.highHz, c.highHz * 0.02);
        EXPECT_NEAR(lowSplit / naturalFrequency(c.fs, std::sqrt(0.33f)), 1.0, 0.1);
        EXPECT_NEAR(highSplit / naturalFrequency(c.fs, std::sqrt(0.66f)), 1.0, 0.15);
        EXPECT_NEAR(lowSplit / c.fs, 201.1 / 44100.0, 201.1 / 44100.0 * 0.01);
        EXPECT_NEAR(highSplit / c.fs, 1706.4 / 44100.0, 1706.4 / 44100.0 * 0.01);
    }
}
