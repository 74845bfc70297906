/*
 * Drives the phaser's DSP kernel adapter with full-scale white noise at nine sample-rate and
 * host-buffer settings, with random parameter events placed inside each buffer. It checks that
 * every output sample is finite and that the peak over the whole run stays below 256. The seed
 * comes from the setting, so each case replays the same noise and events on every run. Parameters
 * 5 to 16 are randomised before the first render, and the pull block draws its input from the same
 * generator that picks the events.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "extension/kernel/KernelTestSupport.h"
#include "extension/kernel/Quolt_Brin_Phaser_ExtensionDSPKernelAdapter.h"
#include "foundation/Print.h"

namespace {

using Adapter = Quolt_Brin_Phaser_ExtensionDSPKernelAdapter;

struct Setting {
    double samplerate;
    AUAudioFrameCount hostFrames;
};

class WhiteNoise : public testing::TestWithParam<Setting> {};

// White noise at full scale through random settings, with random parameter events inside
// the buffers: the output stays finite and bounded.
TEST_P(WhiteNoise, NeverYieldsNaNInfinityOrARunawayLevel) {
    const Setting s = GetParam();
    // The seed mixes rate and frame count, so each setting gets its own fixed stream: for example,
    // 48000 ^ 64 gives 48064.
    std::mt19937 rng(unsigned(s.samplerate) ^ s.hostFrames);
    std::uniform_real_distribution<float> unit(0, 1);
    std::uniform_real_distribution<float> noise(-1, 1);
    StdoutCapture quiet;  // every parameter write prints a line

    auto adapter = Adapter::init();
    adapter->setMaximumFramesToRender(s.hostFrames);
    adapter->setSamplerate(float(s.samplerate));
    adapter->allocateRenderResources();
    // Twelve addresses, 5 to 16, which is the same range the events below pick from, since 5 +
    // int(unit * 12) runs from 5 to 16.
    for (int a = 5; a <= 16; ++a) adapter->setParameterEx(a, unit(rng));

    AURenderPullInputBlock pull = [&](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount frames,
                                      NSInteger, AudioBufferList* list) {
        for (UInt32 c = 0; c < list->mNumberBuffers; ++c)
            for (AUAudioFrameCount i = 0; i < frames; ++i) static_cast<float*>(list->mBuffers[c].mData)[i] = noise(rng);
        return noErr;
    };

    // The run lasts at least 24000 frames and at least two buffers: 1 frame per buffer takes 24000
    // calls, and 8192 frames takes 3 calls, or 24576 frames.
    const AUAudioFrameCount total = std::max<AUAudioFrameCount>(24000, 2 * s.hostFrames);
    StereoBuffers out(s.hostFrames);
    AudioTimeStamp time;
    float peak = 0;
    for (AUAudioFrameCount done = 0; done < total; done += s.hostFrames) {
        EventList events;
        // Zero to three events per buffer.
        const int count = int(unit(rng) * 4);
        for (int e = 0; e < count; ++e) {
            // The offset lies in [0, hostFrames), so each event falls inside the buffer being
            // rendered.
            const auto offset = AUEventSampleTime(unit(rng) * float(s.hostFrames));
            // Ends of the ranges included: 0, 1 and values beyond them.
            const float value = e % 3 == 0 ? std::round(unit(rng)) : unit(rng) * 2.0f - 0.5f;
            // Event times are absolute: the buffer's start sample time plus the offset.
            events.parameter(AUEventSampleTime(time.mSampleTime) + offset, 5 + AUParameterAddress(unit(rng) * 12),
                             value);
        }
        // Each render overwrites the same output rows, so they are checked before the next call.
        ASSERT_EQ(adapter->render(nullptr, &time, s.hostFrames, 0, out.list(), events.head(), pull), noErr);
        for (const auto& ch : out.samples)
            for (float x : ch) {
                ASSERT_TRUE(std::isfinite(x)) << "at frame " << done;
                peak = std::max(peak, std::fabs(x));
            }
        // Advances the clock so the next buffer's events are timed after this one.
        time.mSampleTime += s.hostFrames;
    }
    // Feedback near ±1 makes the phaser resonate (white noise peaks reach about 40 at full
    // feedback and stay there); an unstable loop passes any bound within milliseconds.
    EXPECT_LT(peak, 256.0f);
}

// Test names read like 48000Hz_64frames; odd sizes such as 333 and 4097 and a single frame sit
// beside powers of two.
INSTANTIATE_TEST_SUITE_P(RatesAndBuffers, WhiteNoise,
                         testing::Values(Setting{44100, 1}, Setting{44100, 4096}, Setting{48000, 64},
                                         Setting{48000, 8192}, Setting{88200, 333}, Setting{96000, 512},
                                         Setting{176400, 4097}, Setting{192000, 1024}, Setting{192000, 8192}),
                         [](const testing::TestParamInfo<Setting>& info) {
                             return std::to_string(int(info.param.samplerate)) + "Hz_" +
                                    std::to_string(info.param.hostFrames) + "frames";
                         });

}  // namespace
