// Shows that a render call allocates nothing, with the shared allocation counter.
#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "extension/kernel/KernelTestSupport.h"
#include "extension/kernel/Quolt_Brin_Phaser_ExtensionDSPKernelAdapter.h"
#include "foundation/Print.h"
#include "support/AllocationCounter.h"

namespace {

TEST(RenderPath, CounterSeesAnAllocation) {
    startCountingAllocations();
    void* volatile p = ::operator new(16);
    const long seen = stopCountingAllocations();
    ::operator delete(p);
    EXPECT_EQ(seen, 1);
}

TEST(RenderPath, AllocatesNothingWithEventsMidiOutputAndInPlaceBuffers) {
    auto quiet = std::make_unique<StdoutCapture>();
    auto adapter = Quolt_Brin_Phaser_ExtensionDSPKernelAdapter::init();
    adapter->setMaximumFramesToRender(8192);
    adapter->allocateRenderResources();
    adapter->setAUMIDIOutputEventBlock([](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*) { return 0; });
    for (int a = 5; a <= 16; ++a) adapter->setParameterEx(a, 0.5f);
    AUInternalRenderBlock block = adapter->internalRenderBlock();
    AURenderPullInputBlock pull = [](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount frames,
                                     NSInteger, AudioBufferList* list) {
        for (UInt32 c = 0; c < list->mNumberBuffers; ++c)
            for (AUAudioFrameCount i = 0; i < frames; ++i) static_cast<float*>(list->mBuffers[c].mData)[i] = 0.1f;
        return noErr;
    };
    StereoBuffers out(8192), inPlace(512);
    inPlace.detach();
    EventList events;
    events.midi(3, 0x90);
    events.midi(4, 0xF8, AURenderEventMIDISysEx);
    events.parameter(100, 7, 0.25f);
    AudioTimeStamp time;
    // The parameter line goes to the real standard output: a capture's text would grow.
    quiet.reset();

    startCountingAllocations();
    EXPECT_EQ(adapter->render(nullptr, &time, 8192, 0, out.list(), events.head(), pull), noErr);
    EXPECT_EQ(adapter->render(nullptr, &time, 512, 0, inPlace.list(), nullptr, pull), noErr);
    EXPECT_EQ(block(nullptr, &time, 64, 0, out.list(), events.head(), pull), noErr);
    EXPECT_EQ(stopCountingAllocations(), 0);
}

} // namespace
