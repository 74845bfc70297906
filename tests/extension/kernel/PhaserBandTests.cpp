#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "audio/fx/effects/EffectManager.h"
#include "audio/fx/misc/Globals.h"
#include "extension/kernel/KernelTestSupport.h"
#include "extension/kernel/ParameterTable.h"
#include "extension/kernel/Quolt_Brin_Phaser_Extension_DSPKernel.h"
#include "extension/kernel/dsp/FlushDenormals.h"
#include "foundation/Print.h"
#include "support/Signal.h"

namespace {

using Kernel = Quolt_Brin_Phaser_Extension_DSPKernel;

// A stereo kernel at 48000 Hz with the audio unit's defaults and a fully wet mix.
std::unique_ptr<Kernel> makeKernel() {
    auto kernel = makeDefaultKernel();
    StdoutCapture quiet;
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
            for (unsigned i = 0; i < kPiece; ++i) difference[i] = withPhaser.samples[c][i] - without.samples[c][i];
            const double middle = rms(b.bandBP(c), std::size_t(kPiece));
            ASSERT_GT(middle, 0.01);
            EXPECT_GT(rms(difference.data(), std::size_t(kPiece)), 0.2 * middle) << "channel " << c;
        }
    }
}

// The kernel runs the crossover, the slot, the band sum and the blend in one frame loop. A
// twin kernel's own parts run the same pieces pass by pass (split, the slot's process, mix,
// blend): the outputs and the bands agree bit for bit, piece after piece, across settings
// that reach every branch of a frame.
TEST(PhaserBand, TheFrameLoopEqualsThePassesBitForBit) {
    struct Case {
        const char* name;
        float mix, stages, feedback, cross;
        bool inverted;
    } cases[] = {
        {"defaults", 0.5f, 0.25f, 0.33f, 0.5f, false},
        {"full wet, most stages, strong feedback", 1.0f, 0.95f, 1.0f, 0.9f, false},
        {"inverted, negative feedback, dry mix", 0.0f, 0.5f, 0.0f, 0.1f, true},
        {"partial mix, one stage", 0.3f, 0.1f, 0.7f, 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fused = makeKernel();
        auto passes = makeKernel();
        for (Kernel* k : {fused.get(), passes.get()}) {
            StdoutCapture quiet;
            k->setParameter(quoltParameterAddress("kPhaserDryWet"), c.mix);
            k->setParameter(quoltParameterAddress("kPhaserStages"), c.stages);
            k->setParameter(quoltParameterAddress("kPhaserFeedback"), c.feedback);
            k->setParameter(quoltParameterAddress("kPhaserCross"), c.cross);
            k->applyParameterChanges();
            k->effect()->setParameterChar(10, c.inverted ? 1 : 0);
        }
        std::mt19937 rng(5);
        for (const unsigned frames : {512u, 37u, 4096u, 1u, 700u}) {
            SCOPED_TRACE(frames);
            StereoBuffers in(frames);
            in.fillNoise(rng, 0.8f);
            const StereoBuffers out = render(*fused, in, frames);

            std::vector<std::vector<float>> expected = in.samples;
            {
                EngineScope engine(48000, int(frames));
                FlushDenormalsScope flush;
                BandSplitFilter3& bands = passes->crossover();
                bands.split(expected[0].data(), expected[1].data(), int(frames));
                passes->effect()->process(bands.getBPLeft(), bands.getBPRight());
                std::vector<float> sum[2] = {std::vector<float>(frames), std::vector<float>(frames)};
                bands.mix(sum[0].data(), sum[1].data(), int(frames));
                for (int ch = 0; ch < 2; ++ch)
                    for (unsigned i = 0; i < frames; ++i)
                        expected[ch][i] = sum[ch][i] * c.mix + expected[ch][i] * (1 - c.mix);
            }
            for (int ch = 0; ch < 2; ++ch) {
                ASSERT_EQ(std::memcmp(out.samples[ch].data(), expected[ch].data(), frames * sizeof(float)), 0)
                    << "channel " << ch;
                for (const auto row : {&BandSplitFilter3::bandLP, &BandSplitFilter3::bandBP, &BandSplitFilter3::bandHP})
                    ASSERT_EQ(std::memcmp((fused->crossover().*row)(ch), (passes->crossover().*row)(ch),
                                          frames * sizeof(float)),
                              0);
            }
        }
    }
}
