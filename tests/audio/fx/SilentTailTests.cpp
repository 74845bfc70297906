#include <gtest/gtest.h>

#include <string>

#include "EffectTestSupport.h"
#include "audio/fx/effects/EffectManager.h"

using namespace fxtest;

namespace {

// Preset counts of effects 1..8.
const int kPresetCounts[9] = {0, 13, 9, 10, 6, 4, 6, 2, 5};

// One minute at 48 kHz in blocks of kFrames.
constexpr int kTailBlocks = 60 * 48000 / kFrames + 1;

struct SilentTail : ::testing::TestWithParam<int> {
    EngineGlobals globals{48000, kFrames};
    void SetUp() override { acquireDenormalKillBuffer(); }
    void TearDown() override { releaseDenormalKillBuffer(); }
};

// Whether any sample of the block is subnormal; the first such sample's index otherwise -1.
int firstSubnormal(const float* samples) {
    for (int i = 0; i < kFrames; ++i)
        if (std::fpclassify(samples[i]) == FP_SUBNORMAL) return i;
    return -1;
}

}  // namespace

// Decaying feedback paths (reverb combs, echo lines, filters, all-pass chains) must not
// creep down into subnormal numbers while they ring out: a minute of silence after a block
// of full-scale noise leaves every wet sample and every blended sample normal or zero.
// The effects' state is their own; what they write is where it shows.
TEST_P(SilentTail, AMinuteOfSilenceAfterNoiseNeverGivesSubnormals) {
    const int effect = GetParam();
    for (int preset = 0; preset < kPresetCounts[effect]; ++preset) {
        SCOPED_TRACE("effect " + std::to_string(effect) + " preset " + std::to_string(preset));
        EffectManager slot(0, 1);
        slot.changeEffect(effect);
        slot.changePreset((unsigned char)preset);
        StereoBlock noise = noiseBlock((uint32_t)(effect * 100 + preset));
        slot.process(noise.left.data(), noise.right.data());
        StereoBlock in;
        for (int block = 0; block < kTailBlocks; ++block) {
            std::fill(in.left.begin(), in.left.end(), 0.0f);
            std::fill(in.right.begin(), in.right.end(), 0.0f);
            slot.process(in.left.data(), in.right.data());
            const float* blocks[] = {slot.wetLeft(), slot.wetRight(), in.left.data(), in.right.data()};
            for (const float* samples : blocks) {
                const int at = firstSubnormal(samples);
                ASSERT_EQ(at, -1) << "block " << block << " sample " << at << " value " << samples[at];
                ASSERT_TRUE(allFinite(samples, kFrames)) << "block " << block;
            }
        }
    }
}

std::string effectName(const ::testing::TestParamInfo<int>& info) {
    static const char* const names[] = {"",         "Reverb",     "Echo", "Chorus",       "Phaser",
                                        "Alienwah", "Distorsion", "EQ",   "DynamicFilter"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(EveryEffect, SilentTail, ::testing::Range(1, 9), effectName);
