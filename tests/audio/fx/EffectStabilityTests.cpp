#include <gtest/gtest.h>

#include <string>

#include "EffectTestSupport.h"
#include "audio/fx/effects/EffectManager.h"

using namespace fxtest;

namespace {

// Preset counts of effects 1..8.
const int kPresetCounts[9] = {0, 13, 9, 10, 6, 4, 6, 2, 5};

enum class Signal { Silence, Noise, Impulse };

// Holds the shared denormal buffer the way a kernel does while the test runs.
struct StabilityFixture : ::testing::Test {
    EngineGlobals globals;
    void SetUp() override { acquireDenormalKillBuffer(); }
    void TearDown() override { releaseDenormalKillBuffer(); }
};

}  // namespace

// Every effect at every preset, in both slot kinds, stays finite and never settles on
// subnormal numbers, for silence, full-scale noise and an impulse followed by silence.
TEST_F(StabilityFixture, EveryPresetStaysFiniteAndFreeOfDenormals) {
    for (int effect = 1; effect <= 8; ++effect) {
        for (int preset = 0; preset < kPresetCounts[effect]; ++preset) {
            for (int insertion : {1, 0}) {
                for (Signal signal : {Signal::Silence, Signal::Noise, Signal::Impulse}) {
                    SCOPED_TRACE("effect " + std::to_string(effect) + " preset " + std::to_string(preset) +
                                 (insertion ? " insertion" : " system") + " signal " + std::to_string((int)signal));
                    EffectManager slot(0, insertion);
                    slot.changeEffect(effect);
                    slot.changePreset((unsigned char)preset);
                    for (int block = 0; block < 3; ++block) {
                        StereoBlock in;
                        if (block == 0 && signal == Signal::Noise) in = noiseBlock((uint32_t)(effect * 100 + preset));
                        if (block == 0 && signal == Signal::Impulse) in = impulseBlock();
                        slot.process(in.left.data(), in.right.data());
                        ASSERT_TRUE(allFinite(in.left.data(), kFrames));
                        ASSERT_TRUE(allFinite(in.right.data(), kFrames));
                        ASSERT_TRUE(allFinite(slot.wetLeft(), kFrames));
                        ASSERT_TRUE(allFinite(slot.wetRight(), kFrames));
                        if (block == 2) {
                            ASSERT_TRUE(noSubnormals(in.left.data(), kFrames));
                            ASSERT_TRUE(noSubnormals(in.right.data(), kFrames));
                        }
                    }
                }
            }
        }
    }
}
