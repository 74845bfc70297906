// The unit's whole render block, in steady state, allocates nothing and locks no mutex
// but the standard-output writer of the kernel's parameter lines.
#include "support/RenderCounters.h"
#include "extension/unit/UnitTestSupport.h"

namespace {

TEST_F(UnitTest, RenderBlockNeitherAllocatesNorLocksInSteadyState) {
    allocate(*unit, 48000);
    int sentCount = 0;
    unit->setMIDIOutputEventBlock([&](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*) {
        ++sentCount;
        return noErr;
    });
    {
        StdoutCapture quiet;
        unit->setParameter(4, 1.0f); // the limiter runs too
        DispatchQueue::main().drain();
    }
    const auto render = unit->internalRenderBlock();
    constexpr AUAudioFrameCount kFrames = 512;
    StereoIO io(kFrames);
    const AudioBufferList* output = io.output();
    const AURenderPullInputBlock pull = io.pull();
    AudioTimeStamp stamp;
    std::vector<EventList> lists(6);
    for (std::size_t b = 0; b < lists.size(); ++b) {
        const auto t = AUEventSampleTime(b * kFrames);
        lists[b].midi(t + 3, {0x90, 60, 100});
        lists[b].parameter(t + 10, 7, 0.25f);
        lists[b].midi(t + 40, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, 0, AURenderEventMIDISysEx);
        lists[b].parameter(t + 64, 12, 0.5f, true, 128);
        lists[b].midi(t + 300, {0xB0, 13, 64}, 1);
        lists[b].head();
    }
    const auto renderBuffer = [&](std::size_t b) {
        return render(nullptr, &stamp, kFrames, 0, const_cast<AudioBufferList*>(output), lists[b].head(), pull);
    };
    // The first buffer reaches steady state; the main queue runs between buffers.
    ASSERT_EQ(renderBuffer(0), noErr);
    {
        StdoutCapture quiet;
        DispatchQueue::main().drain();
    }
    stamp.mSampleTime += kFrames;

    // The kernel's parameter lines go to the real standard output: a capture's text would grow.
    long locks = 0, allocations = 0;
    for (std::size_t b = 1; b < lists.size(); ++b) {
        render_counters::start();
        const auto status = renderBuffer(b);
        render_counters::stop();
        EXPECT_EQ(status, noErr);
        allocations += render_counters::allocations.load();
        locks += render_counters::locks.load();
        stamp.mSampleTime += kFrames;
        StdoutCapture quiet;
        DispatchQueue::main().drain();
    }
    EXPECT_EQ(allocations, 0);
    // Counted apart: one writer lock per parameter line, two parameter events per list.
    EXPECT_EQ(locks, 2 * long(lists.size() - 1));
    EXPECT_EQ(sentCount, 2 * int(lists.size()));
}

} // namespace
