#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "audio/fx/effects/EffectManager.h"
#include "extension/kernel/KernelTestSupport.h"
#include "extension/kernel/ParameterTable.h"
#include "extension/kernel/Quolt_Brin_Phaser_Extension_DSPKernel.h"
#include "foundation/Print.h"

namespace {

using Kernel = Quolt_Brin_Phaser_Extension_DSPKernel;

// A stereo kernel at 48000 Hz with the audio unit's defaults and a fully wet mix.
std::unique_ptr<Kernel> makeKernel() {
    StdoutCapture quiet;
    auto kernel = std::make_unique<Kernel>();
    kernel->init(2, 48000);
    kernel->allocateRenderResources();
    for (const auto& row : kQuoltParameters) kernel->setParameter(row.address, row.defaultValue);
    kernel->setParameter(quoltParameterAddress("kPhaserDryWet"), 1.0f);
    return kernel;
}

StereoBuffers render(Kernel& kernel, StereoBuffers& in, unsigned frames) {
    StereoBuffers out(frames);
    kernel.setBuffers(in.list(), out.list(), 0);
    AudioTimeStamp time;
    kernel.processWithEvents(&time, frames, nullptr, nullptr);
    return out;
}

double rms(const float* samples, int n) {
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / n);
}

}  // namespace

// The same noise through a kernel running the phaser and through one whose slot holds no
// effect: the low and high bands are bit for bit the same, while the middle band, and so
// the output, differ by a good part of the middle band's level in every piece.
TEST(PhaserBand, ThePhaserVisiblyChangesOnlyTheMiddleBand) {
    auto phased = makeKernel();
    auto plain = makeKernel();
    plain->effect()->changeEffect(0);

    constexpr unsigned kPiece = 4096;
    std::mt19937 rng(11);
    for (int piece = 0; piece < 6; ++piece) {
        SCOPED_TRACE(piece);
        StereoBuffers in(kPiece), inCopy(kPiece);
        in.fillNoise(rng, 0.5f);
        inCopy.samples[0] = in.samples[0];
        inCopy.samples[1] = in.samples[1];
        StereoBuffers withPhaser = render(*phased, in, kPiece);
        StereoBuffers without = render(*plain, inCopy, kPiece);

        for (int c = 0; c < 2; ++c) {
            BandSplitFilter3& a = phased->crossover();
            BandSplitFilter3& b = plain->crossover();
            for (unsigned i = 0; i < kPiece; ++i) {
                ASSERT_EQ(a.bandLP(c)[i], b.bandLP(c)[i]) << "channel " << c << " frame " << i;
                ASSERT_EQ(a.bandHP(c)[i], b.bandHP(c)[i]) << "channel " << c << " frame " << i;
            }
            std::vector<float> difference(kPiece);
            for (unsigned i = 0; i < kPiece; ++i)
                difference[i] = withPhaser.samples[c][i] - without.samples[c][i];
            const double middle = rms(b.bandBP(c), kPiece);
            ASSERT_GT(middle, 0.01);
            EXPECT_GT(rms(difference.data(), kPiece), 0.2 * middle) << "channel " << c;
        }
    }
}
