// A render call of the kernel adapter, and of an engine playing files, allocates nothing
// and takes no lock.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <thread>

#include "avfaudio/AVAudioEngine.h"
#include "avfaudio/AVAudioPlayerNode.h"
#include "dispatch/Dispatch.h"

#include "extension/kernel/KernelTestSupport.h"
#include "extension/kernel/Quolt_Brin_Phaser_ExtensionDSPKernelAdapter.h"
#include "foundation/Print.h"
#include "midi/realtime/AUMIDIRecorder.h"
#include "support/HandDriver.h"
#include "support/RenderCounters.h"

namespace {

using render_counters::allocations;
using render_counters::counting;

// Checks that the counter sees a single allocation made while counting is on; exchange resets it
// to 0 for the tests after this one.
TEST(RenderPath, CounterSeesAnAllocation) {
    counting = true;
    void* volatile p = ::operator new(16);
    counting = false;
    ::operator delete(p);
    EXPECT_EQ(allocations.exchange(0), 1);
}

// Only the lock taken on the thread that started counting is counted; the lock taken on the joined
// thread is not.
TEST(RenderPath, CounterSeesALockOfTheCountingThreadOnly) {
    std::mutex m;
    render_counters::start();
    { std::lock_guard lock(m); }
    std::thread([&] { std::lock_guard lock(m); }).join();
    render_counters::stop();
    EXPECT_EQ(render_counters::locks.load(), 1);
}

// Render calls through the adapter are counted with MIDI output set, events in the list, a long
// call, an in-place list and the render block itself, and must show no allocation and no lock.
TEST(RenderPath, AllocatesNothingWithEventsMidiOutputAndInPlaceBuffers) {
    auto quiet = std::make_unique<StdoutCapture>();
    auto adapter = Quolt_Brin_Phaser_ExtensionDSPKernelAdapter::init();
    adapter->setMaximumFramesToRender(8192);
    adapter->allocateRenderResources();
    adapter->setAUMIDIOutputEventBlock([](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*) { return 0; });
    // Writes at 5 to 16 happen before counting, so only the render path is measured.
    for (int a = 5; a <= 16; ++a) adapter->setParameterEx(a, 0.5f);
    AUInternalRenderBlock block = adapter->internalRenderBlock();
    // The pull block fills every channel with 0.1 for the requested frame count.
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
    // A parameter event at frame 100 writes 0.25 to address 7; its print goes to the main queue,
    // which is drained after counting stops.
    events.parameter(100, 7, 0.25f);
    AudioTimeStamp time;
    render_counters::start();
    EXPECT_EQ(adapter->render(nullptr, &time, 8192, 0, out.list(), events.head(), pull), noErr);
    EXPECT_EQ(adapter->render(nullptr, &time, 512, 0, inPlace.list(), nullptr, pull), noErr);
    EXPECT_EQ(block(nullptr, &time, 64, 0, out.list(), events.head(), pull), noErr);
    render_counters::stop();
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(render_counters::locks.load(), 0);
    DispatchQueue::main().drain();
}

// Builds a two-channel sine of amplitude 0.25, stepping 0.05 radians per frame, held in memory at
// the given rate.
AVAudioFilePtr toneInMemory(double rate, AVAudioFramePosition frames) {
    auto samples = std::make_shared<AVAudioFileSamples>();
    samples->format = AVAudioFormat::standardFormat(rate, 2);
    samples->channels.assign(2, std::vector<float>(std::size_t(frames)));
    for (auto& channel : samples->channels)
        for (std::size_t i = 0; i < channel.size(); ++i) channel[i] = 0.25f * float(std::sin(0.05 * double(i)));
    return std::make_shared<AVAudioFile>(URL::fileURLWithPath("/tone.wav"), samples->format, samples);
}

TEST(RenderPath, AnEnginePlayingFilesAllocatesNothingAndTakesNoLock) {
    struct Case {
        const char* name;
        double fileRate;  // the mixer converts what is not at the output's rate
    } cases[] = {{"at the output rate", 48000}, {"converted by the mixer", 44100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto driver = std::make_shared<HandDriver>();
        auto engine = AVAudioEngine::make();
        engine->setOutputDriver(driver);
        auto player = AVAudioPlayerNode::make();
        engine->attachNode(player);
        // While counting, the first file ends and the second comes within the player's
        // read-ahead, so a file played out, one whose data is consumed and the wake of
        // the notification thread are on the counted path.
        auto first = toneInMemory(c.fileRate, AVAudioFramePosition(c.fileRate * 0.05));
        auto second =
            toneInMemory(c.fileRate, AVAudioFramePosition(c.fileRate * (AVAudioPlayerNode::kReadAheadSeconds + 0.1)));
        ASSERT_TRUE(engine->connect(player, engine->mainMixerNode(), first->processingFormat()));
        player->scheduleFile(first, nullptr, nullptr);
        player->scheduleFile(second, nullptr, nullptr);
        ASSERT_TRUE(engine->start(nullptr));
        player->play();
        StereoBuffers out(512);
        float* pointers[] = {out.channel(0), out.channel(1)};
        // One uncounted cycle first, so setup work done on the first render is not counted.
        driver->render(512, pointers);  // steady state from the second cycle on

        long allocations = 0;
        // Points the per-thread counter at a local, so only allocations made on this rendering
        // thread are counted.
        counted_allocation::threadCounter = &allocations;
        render_counters::start();
        for (int cycle = 0; cycle < 20; ++cycle) driver->render(512, pointers);
        render_counters::stop();
        counted_allocation::threadCounter = nullptr;
        // Only the render thread's count: the notification thread may allocate.
        render_counters::allocations = 0;
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(render_counters::locks.load(), 0);
        // Two frames must be nonzero, so the check cannot pass on an engine that rendered silence.
        EXPECT_GT(std::abs(out.channel(0)[100]) + std::abs(out.channel(0)[300]), 0.0f);
        player->stop();
        engine->stop();
    }
}

// Records three events 100 times each while counting: a note-on, a controller change and a
// 200-byte sysex message.
TEST(RenderPath, TheMIDIRecorderRecordsWithoutAllocatingOrLocking) {
    auto quiet = std::make_unique<StdoutCapture>();
    auto recorder = AUMIDIRecorder::create();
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
    // 1 warm-up event + 100 × 3 = 301. The last event's time is 1700 − 1000 = 700, since recording
    // started at 1000, and its length is the sysex's 200 bytes.
    EXPECT_EQ(recorder->getCount(), 301);
    EXPECT_EQ(recorder->inputList.back()->pEvent()->eventSampleTime, 700);
    EXPECT_EQ(recorder->inputList.back()->length(), 200u);
}

}  // namespace
