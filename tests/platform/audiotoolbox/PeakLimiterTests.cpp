/*
 * Tests the registry's peak limiter through its render block, its parameter calls and its
 * PeakLimiterDSP core. The fixture finds and instantiates the unit, then sets stereo 48 kHz
 * formats on both busses. It allocates render resources before taking the render block, which
 * renderAll then drives over two float vectors in place. The DSP tests run PeakLimiterDSP
 * directly. One compares it bit for bit with ReferenceLimiter, a frame-by-frame model of the same
 * gain law.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "audiotoolbox/AudioComponent.h"
#include "audiotoolbox/PeakLimiterUnit.h"

namespace {

constexpr double kRate = 48000;

// A stereo limiter with render resources for `maxFrames`, made through the registry.
struct LimiterFixture : ::testing::Test {
    AUAudioUnitPtr unit;
    AUInternalRenderBlock render;
    std::vector<float> left, right;

    void SetUp() override {
        AudioComponentDescription d{kAudioUnitType_Effect, kAudioUnitSubType_PeakLimiter, kAudioUnitManufacturer_Apple,
                                    0, 0};
        // A null first argument asks AudioComponentFindNext for the first registered component
        // matching d.
        unit = AudioComponentInstantiateUnit(AudioComponentFindNext(nullptr, &d), 0, nullptr);
        ASSERT_TRUE(unit);
        auto format = AVAudioFormat::standardFormat(kRate, 2);
        ASSERT_TRUE((*unit->inputBusses())[0]->setFormat(format, nullptr));
        ASSERT_TRUE((*unit->outputBusses())[0]->setFormat(format, nullptr));
        // Formats are set before allocation, because the render block taken next is used at these
        // formats.
        ASSERT_TRUE(unit->allocateRenderResources(nullptr));
        render = unit->internalRenderBlock();
    }

    // Renders the two channels in place in blocks of 512 frames.
    AUAudioUnitStatus renderAll(const AURenderPullInputBlock& pull = {}) {
        for (std::size_t start = 0; start < left.size(); start += 512) {
            // The last block is shorter when the length is not a multiple of 512: 4800 frames give
            // nine blocks of 512 and one of 192.
            auto frames = AUAudioFrameCount(std::min<std::size_t>(512, left.size() - start));
            // Raw storage sized by audioBufferListSize for two buffers, aligned for the struct, so
            // the list's variable-length buffer array fits.
            alignas(AudioBufferList) unsigned char storage[audioBufferListSize(2)];
            auto* list = reinterpret_cast<AudioBufferList*>(storage);
            list->mNumberBuffers = 2;
            // Each buffer holds one channel and points into the test's own vector, so the
            // limiter's output replaces the input where it lies.
            list->mBuffers[0] = {1, UInt32(frames * sizeof(float)), left.data() + start};
            list->mBuffers[1] = {1, UInt32(frames * sizeof(float)), right.data() + start};
            AudioUnitRenderActionFlags flags = 0;
            AudioTimeStamp ts;
            ts.mSampleTime = double(start);
            // The first nonzero status stops the loop and is returned; later blocks are not
            // rendered.
            if (auto status = render(&flags, &ts, frames, 0, list, nullptr, pull)) return status;
        }
        return noErr;
    }

    void fillSine(float amplitude, double hz, std::size_t frames) {
        left.resize(frames);
        right.resize(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            left[i] = amplitude * float(std::sin(2 * M_PI * hz * double(i) / kRate));
            // The right channel is the left one negated, so both channels have the same peak in
            // every frame.
            right[i] = -left[i];
        }
    }
};

}  // namespace

TEST_F(LimiterFixture, IsTheSystemPeakLimiterWithOneBusEachWay) {
    EXPECT_EQ(unit->audioUnitName(), "AUPeakLimiter");
    EXPECT_EQ(unit->manufacturerName(), "Apple");
    EXPECT_EQ(unit->inputBusses()->count(), 1u);
    EXPECT_EQ(unit->outputBusses()->count(), 1u);
    EXPECT_EQ(unit->latency(), 0.0);
    EXPECT_TRUE(unit->canProcessInPlace());
}

TEST_F(LimiterFixture, PassesAHalfScaleSineUnchanged) {
    // A 441 Hz sine at half scale for 0.1 s never exceeds full scale, so with 0 dB pre-gain the
    // output must match the input exactly.
    fillSine(0.5f, 441, 4800);
    auto original = left;
    auto originalRight = right;
    ASSERT_EQ(renderAll(), noErr);
    EXPECT_EQ(left, original);
    EXPECT_EQ(right, originalRight);
}

TEST_F(LimiterFixture, HoldsAFourfoldSineWithinFullScale) {
    fillSine(4.0f, 100, 48000);
    ASSERT_EQ(renderAll(), noErr);
    float peak = 0, settledPeak = 0;
    // 0.03 s at 48 kHz is 1440 frames. The full-scale bound covers every frame, the attack
    // included, while the settled peak is measured only after it.
    const std::size_t afterAttack = std::size_t(0.03 * kRate);
    for (std::size_t i = 0; i < left.size(); ++i) {
        peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        if (i >= afterAttack) settledPeak = std::max(settledPeak, std::fabs(left[i]));
    }
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(settledPeak, 0.5f);  // limited, not silenced
}

TEST_F(LimiterFixture, RecoversAfterALoudBurstAndPassesQuietSoundUnchangedAgain) {
    fillSine(0.5f, 441, 48000);
    // Frames 0 to 4799 reach amplitude 4, so the limiter must pull the gain down to about 0.25 and
    // later release it.
    for (std::size_t i = 0; i < 4800; ++i) {  // 0.1 s at eight times the level
        left[i] *= 8;
        right[i] *= 8;
    }
    auto original = left;
    ASSERT_EQ(renderAll(), noErr);
    // 4800 + 20 × 0.024 × 48000 = 27840. The default decay is 0.024 s, so from this frame on the
    // gain must be back at exactly 1.
    const std::size_t recovered = 4800 + std::size_t(20 * 0.024 * kRate);  // twenty decay times later
    for (std::size_t i = recovered; i < left.size(); ++i) ASSERT_EQ(left[i], original[i]) << "frame " << i;
}

TEST_F(LimiterFixture, AppliesNoDelay) {
    left.assign(1024, 0.0f);
    right.assign(1024, 0.0f);
    // Impulses at 0 and 700 must stay at those frames, which shows no look-ahead delay, consistent
    // with a latency of 0.
    left[0] = 0.9f;
    left[700] = -0.25f;
    ASSERT_EQ(renderAll(), noErr);
    EXPECT_EQ(left[0], 0.9f);
    EXPECT_EQ(left[700], -0.25f);
}

TEST_F(LimiterFixture, PreGainRaisesTheLevelUpToFullScale) {
    // Parameter 2, the pre-gain in decibels: +20 dB multiplies by 10, so the 0.05 sine below peaks
    // near 0.5.
    ASSERT_EQ(AudioUnitSetParameter(unit.get(), kLimiterParam_PreGain, kAudioUnitScope_Global, 0, 20.0f, 0), noErr);
    fillSine(0.05f, 441, 4800);
    ASSERT_EQ(renderAll(), noErr);
    float peak = 0;
    for (float s : left) peak = std::max(peak, std::fabs(s));
    EXPECT_NEAR(peak, 0.5f, 0.001f);
}

TEST_F(LimiterFixture, NeverReplacesFilledOutputWithPulledInput) {
    fillSine(0.5f, 441, 512);
    auto original = left;
    int pulls = 0;
    AURenderPullInputBlock pull = [&](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount, NSInteger,
                                      AudioBufferList*) {
        ++pulls;
        return noErr;
    };
    ASSERT_EQ(renderAll(pull), noErr);
    // The pull block is never called, because the buffers already carry the input and the limiter
    // works in place.
    EXPECT_EQ(pulls, 0);
    EXPECT_EQ(left, original);
}

TEST_F(LimiterFixture, ClampsParametersToTheirRanges) {
    struct Case {
        const char* name;
        AudioUnitParameterID id;
        float set, expected;
    };
    // The cases expect ids 0, 1 and 2 to hold attack and decay in seconds and pre-gain in
    // decibels. Attack clamps to 0.001–0.03, decay tops out at 0.06 and pre-gain clamps to ±40.
    const Case cases[] = {
        {"attack default kept", 0, 0.012f, 0.012f}, {"attack above", 0, 0.1f, 0.03f},
        {"attack below", 0, 0.0005f, 0.001f},       {"decay above", 1, 0.1f, 0.06f},
        {"decay at minimum", 1, 0.001f, 0.001f},    {"pre-gain small", 2, -0.01f, -0.01f},
        {"pre-gain below", 2, -50.0f, -40.0f},      {"pre-gain above", 2, 50.0f, 40.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(AudioUnitSetParameter(unit.get(), c.id, kAudioUnitScope_Global, 0, c.set, 0), noErr);
        AudioUnitParameterValue value = -1;
        ASSERT_EQ(AudioUnitGetParameter(unit.get(), c.id, kAudioUnitScope_Global, 0, &value), noErr);
        EXPECT_EQ(value, c.expected);
    }
}

TEST_F(LimiterFixture, StartsAtTheDefaultSettings) {
    const float defaults[] = {0.012f, 0.024f, 0.0f};
    for (AudioUnitParameterID id = 0; id < 3; ++id) {
        AudioUnitParameterValue value = -1;
        ASSERT_EQ(AudioUnitGetParameter(unit.get(), id, kAudioUnitScope_Global, 0, &value), noErr);
        EXPECT_EQ(value, defaults[id]);
    }
}

TEST_F(LimiterFixture, RefusesWrongIdsScopesAndElements) {
    struct Case {
        const char* name;
        AudioUnit target;
        AudioUnitParameterID id;
        AudioUnitScope scope;
        AudioUnitElement element;
        OSStatus expected;
    };
    // Each refusal must come back with the same status from both the set and the get call.
    const Case cases[] = {
        {"unknown id", unit.get(), 3, kAudioUnitScope_Global, 0, kAudioUnitErr_InvalidParameter},
        {"input scope", unit.get(), 0, kAudioUnitScope_Input, 0, kAudioUnitErr_InvalidScope},
        {"element 1", unit.get(), 0, kAudioUnitScope_Global, 1, kAudioUnitErr_InvalidElement},
        {"no unit", nullptr, 0, kAudioUnitScope_Global, 0, kAudio_ParamError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AudioUnitSetParameter(c.target, c.id, c.scope, c.element, 0.02f, 0), c.expected);
        AudioUnitParameterValue value = 0;
        EXPECT_EQ(AudioUnitGetParameter(c.target, c.id, c.scope, c.element, &value), c.expected);
    }
}

TEST_F(LimiterFixture, RefusesRenderingBeyondItsResources) {
    left.assign(16, 0.0f);
    right.assign(16, 0.0f);
    // The render block was taken in SetUp, before resources were released; calling it now must
    // fail.
    unit->deallocateRenderResources();
    EXPECT_EQ(renderAll(), kAudioUnitErr_Uninitialized);
}

TEST(PeakLimiterDSP, KeepsNonFiniteInputFromEscapingFullScale) {
    PeakLimiterDSP dsp;
    dsp.setSampleRate(48000);
    dsp.setParameters(0.012f, 0.024f, 0);
    // Each non-finite sample, and the finite ones in frames with it, must come out within full
    // scale, and the NaN must become exactly 0.
    float samples[5] = {INFINITY, 0.5f, -INFINITY, NAN, 0.25f};
    float* channels[1] = {samples};
    dsp.process(channels, 1, 5);
    for (float s : samples) EXPECT_LE(std::fabs(s), 1.0f);
    EXPECT_EQ(samples[3], 0.0f);
}

namespace {

// The limiter frame by frame: gain from each frame's peak, the envelope in double.
struct ReferenceLimiter {
    // The time constant in frames is 0.012 × 48000 = 576, so the coefficient is exp(−1/576) ≈
    // 0.99826. Starting from the float 0.012f, the value setParameters gets, computes it from the
    // same rounded number.
    double attack = std::exp(-1.0 / (double(0.012f) * 48000));
    double decay = std::exp(-1.0 / (double(0.024f) * 48000));
    float preGain = 1;
    // The envelope starts at unity gain, so a quiet first block passes untouched.
    double envelope = 1;

    void process(float* const* channels, int channelCount, int frames) {
        for (int frame = 0; frame < frames; ++frame) {
            float peak = 0;
            for (int c = 0; c < channelCount; ++c) {
                const float level = std::fabs(channels[c][frame] * preGain);
                // Written as !(level <= peak) so that a NaN level becomes the peak, since every
                // comparison with NaN is false.
                if (!(level <= peak)) peak = level;
            }
            // For a peak of 4 the ceiling is 0.25, and for a peak of at most 1 it is 1. A NaN peak
            // fails both tests and gets 0.
            const double ceiling = peak > 1.0f ? 1.0 / double(peak) : (peak <= 1.0f ? 1.0 : 0.0);
            // A one-pole smoother toward the ceiling, using the attack coefficient when the gain
            // must fall and decay when it may rise. Example: from 1 toward 0.25, the first step
            // gives 0.25 + 0.99826 × 0.75 ≈ 0.9987.
            envelope = ceiling + (ceiling < envelope ? attack : decay) * (envelope - ceiling);
            // Snapping within 1e-9 lets the envelope reach the ceiling exactly, so frames after a
            // recovery see a gain of exactly 1.
            if (std::fabs(envelope - ceiling) < 1e-9) envelope = ceiling;
            // Taking the minimum with the ceiling lowers the gain at once on a loud frame; the
            // envelope's lag only slows the return.
            const float gain = float(std::min(envelope, ceiling));
            // Frames at unity gain with no pre-gain are skipped, so they keep their exact input
            // bits.
            if (gain == 1.0f && preGain == 1.0f) continue;
            for (int c = 0; c < channelCount; ++c) {
                const float limited = channels[c][frame] * preGain * gain;
                // A non-finite product becomes 0, for example infinity times a gain of 0; anything
                // else is clamped to ±1.
                channels[c][frame] = std::isfinite(limited) ? std::clamp(limited, -1.0f, 1.0f) : 0.0f;
            }
        }
    }
};

}  // namespace

// Blocks that stay below full scale take a shortcut; the output is the frame-by-frame
// result bit for bit, through quiet blocks, loud ones, recovery and a NaN.
TEST(PeakLimiterDSP, BlocksEqualTheFrameByFrameComputation) {
    struct Case {
        const char* name;
        float preGainDecibels;
        std::vector<float> blockLevels;  // amplitude of the sine in each 256-frame block
    } cases[] = {
        {"quiet", 0, {0.5f, 0.9f, 1.0f}},
        {"loud then quiet", 0, {0.5f, 3.0f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
        {"pre-gain lifts past full scale", 6, {0.3f, 0.6f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f}},
        {"pre-gain lowers", -6, {0.5f, 1.5f, 2.5f}},
        {"not a number", 0, {0.5f, NAN, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PeakLimiterDSP dsp;
        dsp.setSampleRate(48000);
        dsp.setParameters(0.012f, 0.024f, c.preGainDecibels);
        ReferenceLimiter reference;
        // 0 dB gives exactly 1.0f, which the reference needs for its skip at unity. 6 dB gives
        // 10^(6/20) ≈ 1.995.
        reference.preGain = c.preGainDecibels == 0 ? 1.0f : float(std::pow(10.0, c.preGainDecibels / 20.0));
        int position = 0;
        for (float level : c.blockLevels) {
            std::vector<float> block[2];
            for (int i = 0; i < 256; ++i, ++position) {
                // position runs on across blocks, so the sine continues from one block into the
                // next.
                const float s = float(std::sin(0.05 * position));
                block[0].push_back(level * s);
                block[1].push_back(-0.7f * level * s);
            }
            // The reference works on copies made before the DSP changes the block in place.
            std::vector<float> expected[2] = {block[0], block[1]};
            float* channels[2] = {block[0].data(), block[1].data()};
            float* expectedChannels[2] = {expected[0].data(), expected[1].data()};
            dsp.process(channels, 2, 256);
            reference.process(expectedChannels, 2, 256);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    ASSERT_EQ(std::bit_cast<uint32_t>(block[ch][i]), std::bit_cast<uint32_t>(expected[ch][i]))
                        << "level " << level << " channel " << ch << " frame " << i;
            // After each block, the DSP's gain state must equal the reference envelope rounded to
            // float.
            EXPECT_EQ(dsp.currentGain(), float(reference.envelope));
        }
    }
}
