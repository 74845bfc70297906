// A render call of the kernel adapter allocates nothing.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>

#include "extension/kernel/KernelTestSupport.h"
#include "extension/kernel/Quolt_Brin_Phaser_ExtensionDSPKernelAdapter.h"
#include "midi/AUMIDIRecorder.h"
#include "support/RenderCounters.h"
#include "foundation/Print.h"

namespace {

using render_counters::allocations;
using render_counters::counting;

TEST(RenderPath, CounterSeesAnAllocation) {
    counting = true;
    void* volatile p = ::operator new(16);
    counting = false;
    ::operator delete(p);
    EXPECT_EQ(allocations.exchange(0), 1);
}

TEST(RenderPath, CounterSeesALockOfTheCountingThreadOnly) {
    std::mutex m;
    render_counters::start();
    { std::lock_guard lock(m); }
    std::thread([&] { std::lock_guard lock(m); }).join();
    render_counters::stop();
    EXPECT_EQ(render_counters::locks.load(), 1);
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

    render_counters::start();
    EXPECT_EQ(adapter->render(nullptr, &time, 8192, 0, out.list(), events.head(), pull), noErr);
    EXPECT_EQ(adapter->render(nullptr, &time, 512, 0, inPlace.list(), nullptr, pull), noErr);
    EXPECT_EQ(block(nullptr, &time, 64, 0, out.list(), events.head(), pull), noErr);
    render_counters::stop();
    EXPECT_EQ(allocations.load(), 0);
    // The only locks: the writer's, once for each parameter line (one event per list).
    EXPECT_EQ(render_counters::locks.load(), 2);
}

TEST(RenderPath, TheMIDIRecorderRecordsWithoutAllocatingOrLocking) {
    auto quiet = std::make_unique<StdoutCapture>();
    auto recorder = AUMIDIMonitor::create<AUMIDIRecorder>();
    recorder->start(1000);
    const AUMIDIEventEx events[] = {
        AUMIDIEventEx(AURenderEventMIDI, std::vector<uint8_t>{0x90, 60, 100}, 3, 1500),
        AUMIDIEventEx(AURenderEventMIDI, std::vector<uint8_t>{0xB0, 7, 99}, 3, 1600),
        AUMIDIEventEx(AURenderEventMIDISysEx, std::vector<uint8_t>(200, 0x7F), 200, 1700),
    };
    // Steady state: the signal has been raised and handled once.
    recorder->record(events[0]);
    DispatchQueue::main().drain();

    render_counters::start();
    for (int i = 0; i < 100; ++i)
        for (const auto& e : events) recorder->record(e);
    render_counters::stop();
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(render_counters::locks.load(), 0);

    DispatchQueue::main().drain();
    EXPECT_EQ(recorder->getCount(), 301);
    EXPECT_EQ(recorder->inputList.back()->pEvent()->eventSampleTime, 700);
    EXPECT_EQ(recorder->inputList.back()->length(), 200u);
}

} // namespace
