/*
 * Tests the phaser kernel adapter through its render, parameter, bypass and host-block entry
 * points. The fixture builds the adapter and allocates render resources with stdout captured, and
 * each test then drives render directly or through the internal render block. Input comes from a
 * Source pull block that writes a sine per channel and counts its calls. The tests check which
 * status each boundary returns, whether input was pulled, and whether output was written or left
 * alone. Order matters: render only succeeds after allocation, and a raised frame limit only takes
 * effect after reallocating.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "audio/fx/misc/Globals.h"
#include "extension/kernel/KernelTestSupport.h"
#include "extension/kernel/Quolt_Brin_Phaser_ExtensionDSPKernelAdapter.h"
#include "foundation/Print.h"

namespace {

using Adapter = Quolt_Brin_Phaser_ExtensionDSPKernelAdapter;

// A pull block that writes a known ramp into whatever list the adapter hands it.
struct Source {
    // Scales the sine, so the in-place test can expect 0.25 * sin(1 + c) at frame 100, because
    // 0.01 * 100 = 1.
    float level = 0.25f;
    int pulls = 0;
    AUAudioUnitStatus status = noErr;
    // The lambda captures this, so the Source must outlive every call of the returned block; each
    // call bumps pulls and returns status after filling the buffers, even when status is an error.
    AURenderPullInputBlock block() {
        return [this](AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, AUAudioFrameCount frames, NSInteger bus,
                      AudioBufferList* list) -> AUAudioUnitStatus {
            ++pulls;
            // The adapter must pass cleared flags and ask for bus 0, even when the render call
            // itself names another bus, as the render block test does with bus 3.
            EXPECT_EQ(*flags, 0u);
            EXPECT_EQ(bus, 0);
            for (UInt32 c = 0; c < list->mNumberBuffers; ++c) {
                // Each buffer handed to the pull must have room for at least the requested number
                // of floats.
                EXPECT_GE(list->mBuffers[c].mDataByteSize, frames * sizeof(float));
                auto* x = static_cast<float*>(list->mBuffers[c].mData);
                // The offset of c radians makes the two channels differ, e.g. frame 100 of channel
                // 1 is 0.25 * sin(2).
                for (AUAudioFrameCount i = 0; i < frames; ++i) x[i] = level * std::sin(0.01f * float(i) + float(c));
            }
            return status;
        };
    }
};

struct AdapterFixture : testing::Test {
    void SetUp() override {
        // The capture lives only for SetUp and swallows whatever init and allocation print.
        StdoutCapture quiet;
        adapter = Adapter::init();
        adapter->allocateRenderResources();
    }
    AUAudioUnitStatus render(AUAudioFrameCount frames, AudioBufferList* out, const AURenderPullInputBlock& pull,
                             const AURenderEvent* events = nullptr) {
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp time;
        return adapter->render(&flags, &time, frames, 0, out, events, pull);
    }
    std::shared_ptr<Adapter> adapter;
    Source source;
};

TEST_F(AdapterFixture, CreationGivesStereoBussesAt48000AndTheKernelDefaults) {
    for (const AUAudioUnitBusPtr& bus : {adapter->inputBus(), adapter->outputBus()}) {
        ASSERT_TRUE(bus);
        EXPECT_EQ(bus->format()->sampleRate(), 48000.0);
        EXPECT_EQ(bus->format()->channelCount(), 2u);
        EXPECT_TRUE(bus->format()->isStandard());
        EXPECT_EQ(bus->maximumChannelCount(), 2u);
    }
    EXPECT_EQ(adapter->maximumFramesToRender(), 4096u);
    EXPECT_FALSE(adapter->shouldBypassEffect());
    EXPECT_EQ(adapter->getSamplerate(), 48000.0f);
    // Addresses 0 through 28 all start at zero; address 29 lies past the last one, as the
    // parameter test shows.
    for (int a = 0; a < 29; ++a) EXPECT_EQ(adapter->getParameterEx(a), 0.0f);
}

TEST_F(AdapterFixture, RenderStatusesFollowTheBoundaryRules) {
    struct Case {
        const char* name;
        AUAudioFrameCount frames;
        bool withPull;
        AUAudioUnitStatus pullStatus;
        AUAudioUnitStatus expected;
        int pulls;
    } cases[] = {
        {"exactly the limit", 4096, true, noErr, noErr, 1},
        {"one above the limit", 4097, true, noErr, kAudioUnitErr_TooManyFramesToProcess, 0},
        {"failing pull", 256, true, -50, -50, 1},
        {"no pull block", 256, false, noErr, kAudioUnitErr_NoConnection, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source s;
        s.status = c.pullStatus;
        // Room for 5000 frames, so even the 4097-frame case has a buffer big enough; 9.0 serves as
        // a sentinel for untouched output.
        StereoBuffers out(5000);
        for (auto& ch : out.samples) std::fill(ch.begin(), ch.end(), 9.0f);
        EXPECT_EQ(render(c.frames, out.list(), c.withPull ? s.block() : nullptr), c.expected);
        EXPECT_EQ(s.pulls, c.pulls);
        // On every error the sentinel survives, so the adapter must not write output before
        // checking its inputs.
        if (c.expected != noErr) {
            EXPECT_EQ(out.samples[0][0], 9.0f) << "output must stay untouched";
        } else {
            EXPECT_NE(out.samples[0][0], 9.0f);
        }
    }
}

TEST_F(AdapterFixture, RenderBlockBehavesLikeTheRenderMethod) {
    AUInternalRenderBlock block = adapter->internalRenderBlock();
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp time;
    StereoBuffers out(128);
    EXPECT_EQ(block(&flags, &time, 128, 0, out.list(), nullptr, nullptr), kAudioUnitErr_NoConnection);
    EXPECT_EQ(block(&flags, &time, 5000, 0, out.list(), nullptr, source.block()), kAudioUnitErr_TooManyFramesToProcess);
    // Naming bus 3 still renders, and the kernel afterwards reports output number 0.
    EXPECT_EQ(block(&flags, &time, 128, 3, out.list(), nullptr, source.block()), noErr);
    EXPECT_EQ(adapter->kernel().getOutputNumber(), 0);
    EXPECT_NE(out.samples[0][10], 0.0f);
}

TEST_F(AdapterFixture, OutputWithoutMemoryIsRenderedInPlaceInTheInputBuffer) {
    // With bypass on, the output should equal the pulled input, which the exact sample check
    // relies on.
    adapter->setBypass(true);
    StereoBuffers out(256);
    out.detach();
    EXPECT_EQ(render(256, out.list(), source.block()), noErr);
    for (unsigned c = 0; c < 2; ++c) {
        ASSERT_NE(out.channel(c), nullptr);
        // The buffers must end up pointing at storage the adapter owns, not at the test's own
        // samples.
        EXPECT_NE(out.channel(c), out.samples[c].data());
        EXPECT_FLOAT_EQ(out.channel(c)[100], 0.25f * std::sin(1.0f + float(c)));
    }
}

TEST_F(AdapterFixture, WithoutRenderResourcesNothingIsPulled) {
    adapter->deallocateRenderResources();
    StereoBuffers out(64);
    // Without render resources the adapter returns Uninitialized before pulling any input.
    EXPECT_EQ(render(64, out.list(), source.block()), kAudioUnitErr_Uninitialized);
    EXPECT_EQ(source.pulls, 0);
}

TEST_F(AdapterFixture, ALimitRaisedAfterAllocationCannotPassTheInputBuffer) {
    adapter->setMaximumFramesToRender(8192);
    EXPECT_EQ(adapter->maximumFramesToRender(), 8192u);
    StereoBuffers out(8192);
    // The new limit is reported at once, but rendering 8192 frames still fails until the buffers
    // are reallocated.
    EXPECT_EQ(render(8192, out.list(), source.block()), kAudioUnitErr_TooManyFramesToProcess);
    {
        StdoutCapture quiet;
        adapter->allocateRenderResources();
    }
    EXPECT_EQ(render(8192, out.list(), source.block()), noErr);
    for (float x : out.samples[1]) ASSERT_TRUE(std::isfinite(x));
}

TEST_F(AdapterFixture, ParameterAccessByAddressAndSignedAddress) {
    StdoutCapture capture;
    // A negative address is ignored silently: nothing is printed and reading it gives zero.
    adapter->setParameterEx(-1, 0.5f);
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(adapter->getParameterEx(-1), 0.0f);
    adapter->setParameterEx(16, 0.75f);
    EXPECT_EQ(adapter->getParameterEx(16), 0.75f);
    // A valid set prints exactly one line, with the value shown to six decimals.
    EXPECT_EQ(capture.text(), "unit received parameter : address:16, value:0.750000\n");

    // Parameter objects are routed by their address, so address 16 reaches the same slot as
    // setParameterEx(16); address 29 is dropped and reads zero.
    AUParameterPtr mix = AUParameterTree::createParameter("kPhaserDryWet", "Dry/Wet", 16, 0, 1,
                                                          kAudioUnitParameterUnit_Generic, std::nullopt, 0, {}, {});
    AUParameterPtr beyond =
        AUParameterTree::createParameter("x", "x", 29, 0, 1, kAudioUnitParameterUnit_Generic, std::nullopt, 0, {}, {});
    adapter->setParameter(*mix, 0.25f);
    EXPECT_EQ(adapter->valueForParameter(*mix), 0.25f);
    adapter->setParameter(*beyond, 1.0f);
    EXPECT_EQ(adapter->valueForParameter(*beyond), 0.0f);
}

TEST_F(AdapterFixture, BypassSettersShareOneFlag) {
    // Both setters write one flag, and the kernel sees the same value.
    adapter->setShouldBypassEffect(true);
    EXPECT_TRUE(adapter->shouldBypassEffect());
    adapter->setBypass(false);
    EXPECT_FALSE(adapter->shouldBypassEffect());
    EXPECT_FALSE(adapter->kernel().getBypassed());
}

TEST_F(AdapterFixture, AllocationKeepsTheRateLastSet) {
    StdoutCapture quiet;
    // The rate set before allocation survives it rather than being reset to the bus's 48000, and
    // the kernel is configured with it and two channels.
    adapter->setSamplerate(44100);
    adapter->allocateRenderResources();
    EXPECT_EQ(adapter->getSamplerate(), 44100.0f);
    EXPECT_EQ(adapter->kernel().getEngineSamplerate(), 44100);
    EXPECT_EQ(adapter->kernel().getChannelCount(), 2);
}

TEST_F(AdapterFixture, SecondaryEntryDoesNothing) {
    StereoBuffers out(64);
    for (auto& ch : out.samples) std::fill(ch.begin(), ch.end(), 3.0f);
    // render2 reports success but leaves the 3.0 sentinel in place.
    EXPECT_EQ(adapter->render2(64, out.list()), noErr);
    EXPECT_EQ(out.samples[0][5], 3.0f);
}

TEST_F(AdapterFixture, MidiOutputBlockIsHandedToTheKernelButNotCalled) {
    int calls = 0;
    adapter->setAUMIDIOutputEventBlock(
        [&](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*) { return ++calls, 0; });
    adapter->setAUHostMusicalContextBlock(nullptr);
    adapter->setAUHostTransportStateBlock(nullptr);
    adapter->setAUScheduleMIDIEventBlock(nullptr);
    EventList events;
    // A note-on status byte at sample time 0; rendering it must not call the installed MIDI output
    // block.
    events.midi(0, 0x90);
    StereoBuffers out(64);
    EXPECT_EQ(render(64, out.list(), source.block(), events.head()), noErr);
    EXPECT_EQ(calls, 0);
}

}  // namespace

TEST_F(AdapterFixture, AReplacedMIDIOutputBlockIsReleasedUnlessARenderBlockHoldsIt) {
    // Runs once with no render block holding the adapter state and once with one held across the
    // replacements.
    for (const bool heldByRenderBlock : {false, true}) {
        SCOPED_TRACE(heldByRenderBlock);
        // Only the first MIDI block captures token, so first tells whether any copy of that block
        // is still alive after the local reset.
        auto token = std::make_shared<int>(0);
        std::weak_ptr<int> first = token;
        adapter->setAUMIDIOutputEventBlock(
            [token](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*) -> OSStatus { return noErr; });
        token.reset();
        AUInternalRenderBlock block;
        // A render block taken while the first MIDI block is installed keeps that block alive.
        if (heldByRenderBlock) block = adapter->internalRenderBlock();
        StereoBuffers out(64);
        ASSERT_EQ(render(64, out.list(), source.block()), noErr);
        for (int i = 0; i < 3; ++i)
            adapter->setAUMIDIOutputEventBlock(
                [](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*) -> OSStatus { return noErr; });
        // After three replacements, none of the replaced blocks may remain in the retired count.
        EXPECT_EQ(adapter->retiredMIDIOutputBlocks(), 0u);
        EXPECT_EQ(first.expired(), !heldByRenderBlock);
        // Dropping the render block frees the last copy of the first MIDI block.
        block = nullptr;
        EXPECT_TRUE(first.expired());
    }
}
