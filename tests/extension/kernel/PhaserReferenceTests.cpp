// The kernel's phaser against a plain rendering of its arithmetic as first written (each
// all-pass section as h = g t + x, y = t - g h, channel by channel, the cross-mix in double
// precision): over 60 s of full-scale noise, at the unit's default settings with every stage
// count and at the extremes of feedback, stages, depth and cross with a random LFO, every
// output sample stays within 1e-4 of it.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "audio/fx/effects/EffectLFO.h"
#include "audio/fx/effects/EffectManager.h"
#include "audio/fx/effects/Phaser.h"
#include "audio/fx/misc/Globals.h"
#include "extension/kernel/ParameterTable.h"
#include "extension/kernel/Quolt_Brin_Phaser_Extension_DSPKernel.h"
#include "foundation/Print.h"

namespace {

// Both paths render blocks of this fixed length, and the reference reads its LFO once per block.
constexpr int kRate = 48000;
constexpr int kFrames = 512;

class ReferencePhaser {
public:
    // Builds the reference from the same bytes the kernel gave its phaser. Feedback maps byte b to
    // (b − 64) / 64.1, so 0 gives about −0.998 and 127 about 0.983. The section count is twice
    // byte 8, so each stage is two all-pass sections.
    explicit ReferencePhaser(const unsigned char (&bytes)[Phaser::kParameterCount]) {
        lfo.frequency = bytes[2];
        lfo.randomness = bytes[3];
        lfo.shape = bytes[4];
        lfo.stereo = bytes[5];
        lfo.UpdateParameters();
        panning = float(bytes[1] / 127.0);
        depth = float(bytes[6] / 127.0);
        feedback = float((bytes[7] - 64.0) / 64.1);
        sections = 2 * bytes[8];
        cross = float(bytes[9] / 127.0);
        phase = float(bytes[11] / 127.0);
    }

    // The LFO is read once per block. Each channel's gain ramps linearly from the previous block's
    // target at frame 0 towards the new target, which it reaches at the next block's first frame.
    // The output is cross-mixed in double, and the cross-mixed output is fed back into the next
    // frame's input.
    void process(const float* left, const float* right, float* outLeft, float* outRight) {
        float controlLeft = 0, controlRight = 0;
        lfo.process(&controlLeft, &controlRight);
        const float gainLeft = target(shape(controlLeft));
        const float gainRight = target(shape(controlRight));
        for (int i = 0; i < kFrames; ++i) {
            const float x = float(i) / float(kFrames);
            const float gl = gainLeft * x + lastLeft * (1.0f - x);
            const float gr = gainRight * x + lastRight * (1.0f - x);
            const float l = chain(historyLeft, gl, left[i] * panning + feedbackLeft);
            const float r = chain(historyRight, gr, right[i] * (1.0f - panning) + feedbackRight);
            outLeft[i] = float(double(l) * (1.0 - cross) + double(r) * cross);
            outRight[i] = float(double(r) * (1.0 - cross) + double(l) * cross);
            feedbackLeft = outLeft[i] * feedback;
            feedbackRight = outRight[i] * feedback;
        }
        lastLeft = gainLeft;
        lastRight = gainRight;
    }

private:
    // Maps x = 0 to 0 and x = 1 to 1 along (e^{2x} − 1) / (e² − 1), so mid-range controls are
    // pulled down.
    static float shape(float x) { return float(double(expf(2.0f * x) - 1.0f) / (double(expf(2.0f)) - 1.0)); }

    // g = 1 − phase·(1 − depth) − (1 − phase)·control·depth, clamped to 0..1. With depth 0, g is 1
    // whatever the control.
    float target(float control) const {
        const float g = float(1.0 - double(phase) * (1.0 - double(depth)) -
                              (1.0 - double(phase)) * double(control) * double(depth));
        return g < 0 ? 0 : (g > 1 ? 1 : g);
    }

    // Each section keeps one float of history in place. t is the old history, the new history is
    // g·t + x, and the section outputs t − g·(new history), which feeds the next section.
    float chain(float* history, float g, float x) const {
        for (int j = 0; j < sections; ++j) {
            const float t = history[j];
            history[j] = g * t + x;
            x = t - g * history[j];
        }
        return x;
    }

    EffectLFO lfo;
    float panning, depth, feedback, cross, phase;
    int sections;
    // Sized for the largest stage count; only the first sections entries are used.
    float historyLeft[2 * Phaser::kMaxStages] = {};
    float historyRight[2 * Phaser::kMaxStages] = {};
    float feedbackLeft = 0, feedbackRight = 0, lastLeft = 0, lastRight = 0;
};

// One setting of the unit's phaser parameters: the table's defaults with some values changed.
struct Setting {
    std::string name;
    std::vector<std::pair<AUParameterAddress, float>> values;
};

// Puts the value in the middle of the stage's twelfth: 1 stage gives 1.5/12 = 0.125, which the
// test below expects to map to byte 1.
float stagesValue(int stages) { return (float(stages) + 0.5f) / 12.0f; }

// The first kMaxStages entries vary only the stage count. After them come 16 extremes: every
// combination of feedback, stages, depth and cross at their ends, each with the LFO randomness at
// 1.
std::vector<Setting> settings() {
    std::vector<Setting> all;
    for (int stages = 1; stages <= Phaser::kMaxStages; ++stages)
        all.push_back({"defaults, " + std::to_string(stages) + " stages",
                       {{quoltParameterAddress("kPhaserStages"), stagesValue(stages)}}});
    for (float feedback : {0.0f, 1.0f})
        for (int stages : {1, Phaser::kMaxStages})
            for (float depth : {0.0f, 1.0f})
                for (float cross : {0.0f, 1.0f})
                    all.push_back({"feedback " + std::to_string(feedback) + ", " + std::to_string(stages) +
                                       " stages, depth " + std::to_string(depth) + ", cross " + std::to_string(cross) +
                                       ", random LFO",
                                   {{quoltParameterAddress("kPhaserFeedback"), feedback},
                                    {quoltParameterAddress("kPhaserStages"), stagesValue(stages)},
                                    {quoltParameterAddress("kPhaserDepth"), depth},
                                    {quoltParameterAddress("kPhaserCross"), cross},
                                    {quoltParameterAddress("kPhaserLFORandom"), 1.0f}}});
    return all;
}

// The bytes the kernel hands its phaser for a setting.
std::vector<unsigned char> kernelBytes(const Setting& setting) {
    StdoutCapture quiet;
    Quolt_Brin_Phaser_Extension_DSPKernel kernel;
    kernel.init(2, kRate);
    for (const auto& row : kQuoltParameters) kernel.setParameter(row.address, row.defaultValue);
    for (const auto& [address, value] : setting.values) kernel.setParameter(address, value);
    kernel.applyParameterChanges();
    std::vector<unsigned char> bytes(Phaser::kParameterCount);
    for (int i = 0; i < Phaser::kParameterCount; ++i) bytes[size_t(i)] = kernel.effect()->getParameter_Char(i);
    return bytes;
}

TEST(PhaserReference, SixtySecondsOfNoiseStayWithinATenThousandthAtDefaultsAndExtremes) {
    EngineScope engine(kRate, kFrames);
    const auto all = settings();
    // The extremes reach the bytes they are meant to.
    const std::vector<unsigned char> lowest = kernelBytes(all[Phaser::kMaxStages]);
    const std::vector<unsigned char> highest = kernelBytes(all.back());
    EXPECT_EQ((std::vector<int>{lowest[7], lowest[8], lowest[6], lowest[9], lowest[3]}),
              (std::vector<int>{0, 1, 0, 0, 127}));
    EXPECT_EQ((std::vector<int>{highest[7], highest[8], highest[6], highest[9], highest[3]}),
              (std::vector<int>{127, Phaser::kMaxStages, 127, 127, 127}));

    for (size_t index = 0; index < all.size(); ++index) {
        const Setting& setting = all[index];
        SCOPED_TRACE(setting.name);
        const std::vector<unsigned char> bytes = kernelBytes(setting);
        // Copied into a fixed array because the reference's constructor takes an array of exactly
        // kParameterCount bytes.
        unsigned char fixed[Phaser::kParameterCount];
        std::copy(bytes.begin(), bytes.end(), fixed);

        std::vector<float> outLeft(kFrames), outRight(kFrames), refLeft(kFrames), refRight(kFrames);
        // The phaser writes its result into outLeft and outRight, which the loop compares with the
        // reference's output.
        Phaser phaser(1, outLeft.data(), outRight.data());
        for (int i = 0; i < Phaser::kParameterCount; ++i) phaser.setParameterChar(i, fixed[i]);
        ReferencePhaser reference(fixed);

        std::mt19937 rng(static_cast<unsigned>(index + 1));
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        std::vector<float> left(kFrames), right(kFrames);
        float worst = 0;
        // 60 × 48000 / 512 = 5625 blocks of fresh noise, seeded per setting so each setting gets
        // different noise.
        for (int block = 0; block < 60 * kRate / kFrames; ++block) {
            for (int i = 0; i < kFrames; ++i) {
                left[i] = noise(rng);
                right[i] = noise(rng);
            }
            reference.process(left.data(), right.data(), refLeft.data(), refRight.data());
            phaser.process(left.data(), right.data());
            for (int i = 0; i < kFrames; ++i)
                worst = std::fmax(worst,
                                  std::fmax(std::fabs(outLeft[i] - refLeft[i]), std::fabs(outRight[i] - refRight[i])));
        }
        // The worst absolute difference over both channels and all 60 s must be at most 1e-4.
        EXPECT_LE(worst, 1e-4f);
    }
}

}  // namespace
