#include <gtest/gtest.h>

#include <vector>

#include "EffectTestSupport.h"
#include "audio/fx/effects/Phaser.h"

using namespace fxtest;

namespace {

// A phaser whose LFO the test can place.
struct OpenPhaser : Phaser {
    using Phaser::Phaser;
    EffectLFO& oscillator() { return lfo; }
};

// One-frame blocks: the coefficient of a block's only sample is the previous block's
// target (x = 0/1), so a zero block followed by an impulse shows the first target g of
// the zero block. From a cleared state the two all-pass sections of one stage give
//   section 1: h = g*0 + l = l,   out = 0 - g*l = -g*l
//   section 2: h = -g*l,          out = 0 - g*(-g*l) = g^2*l
// so the left output is g^2 times the panned impulse.
struct OneFrameBlocks : ::testing::Test {
    EngineGlobals globals{48000, 1};
    std::vector<float> outLeft = std::vector<float>(8, 0.0f);
    std::vector<float> outRight = std::vector<float>(8, 0.0f);

    float impulseAfterOneSilentBlock(Phaser& phaser) {
        float left = 0.0f, right = 0.0f;
        phaser.process(&left, &right);
        left = 1.0f;
        phaser.process(&left, &right);
        EXPECT_EQ(outRight[0], 0.0f) << "nothing crosses over with cross 0";
        return outLeft[0];
    }
};

}  // namespace

// A new phaser holds preset 0 (phase 20, depth 110, panning 64, feedback 64, one stage)
// and its LFO starts at cosine phase 0: control a = 1, shaped a' = (e^2-1)/(e^2-1) = 1.
//   g = 1 - (20/127)(1 - 110/127) - (107/127)(110/127)
//     = (16129 - 20*17 - 107*110) / 16129 = 4019/16129 = 0.2491785
// The first block glides from 0 towards g; the impulse in the second block leaves
//   g^2 * 64/127 = 0.06209 * 0.503937 = 0.0312894
TEST_F(OneFrameBlocks, AFreshPhasersFirstTargetFollowsPresetZero) {
    Phaser phaser(1, outLeft.data(), outRight.data());
    EXPECT_NEAR(impulseAfterOneSilentBlock(phaser), 0.0312894f, 2e-7f);
}

// With depth 127 and phase 0 the target is g = 1 - a', a' = (e^(2a) - 1)/(e^2 - 1),
// e = 2.7182818, e^2 - 1 = 6.3890561. Panning 127 passes the impulse whole, so the
// output is g^2:
//   cosine at phase 0.5:    cos(pi) = -1,  a = 0,    a' = 0,
//                           g = 1,                                       g^2 = 1
//   cosine at phase 0.25:   cos(pi/2) = 0, a = 0.5,  a' = (e - 1)/6.3890561
//                           = 1.7182818/6.3890561 = 0.2689414, g = 0.7310586, g^2 = 0.5344466
//   triangle at phase 0.125: 4*0.125 = 0.5, a = 0.75, a' = (e^1.5 - 1)/6.3890561
//                           = 3.4816891/6.3890561 = 0.5449458, g = 0.4550542, g^2 = 0.2070743
TEST_F(OneFrameBlocks, ShapedControlSetsTheCoefficient) {
    struct Case {
        const char* name;
        unsigned char shape;
        float lfoPhase;
        float expected;
    } cases[] = {
        {"cosine trough", 0, 0.5f, 1.0f},
        {"cosine middle", 0, 0.25f, 0.5344466f},
        {"triangle three quarters", 1, 0.125f, 0.2070743f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenPhaser phaser(1, outLeft.data(), outRight.data());
        const unsigned char bytes[][2] = {{1, 127}, {4, c.shape}, {6, 127}, {7, 64}, {9, 0}, {10, 0}, {11, 0}};
        for (const auto& b : bytes) phaser.setParameterChar(b[0], b[1]);
        phaser.setParameterChar(8, 1);  // clears the state and the previous coefficients
        phaser.oscillator().phaseLeft = c.lfoPhase;
        EXPECT_NEAR(impulseAfterOneSilentBlock(phaser), c.expected, 2e-6f);
    }
}
