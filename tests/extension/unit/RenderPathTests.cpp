// The unit's whole render block, in steady state, allocates nothing and locks no mutex,
// parameter events included (their lines wait for the main queue); floods of scheduled
// MIDI reach the host's MIDI output whole.
#include "extension/unit/UnitTestSupport.h"
#include "support/RenderCounters.h"
#include "support/ScheduledMIDIBursts.h"

#include <algorithm>

namespace {

// Buffer 0 is an uncounted warm-up; only the render calls for buffers 1 to 5 run between
// render_counters::start() and stop().
TEST_F(UnitTest, RenderBlockNeitherAllocatesNorLocksInSteadyState) {
    allocate(*unit, 48000);
    int sentCount = 0;
    unit->setMIDIOutputEventBlock([&](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*) {
        ++sentCount;
        return noErr;
    });
    {
        StdoutCapture quiet;
        // Draining under a capture flushes the lines this write queues before rendering starts.
        unit->setParameter(4, 1.0f);  // the limiter runs too
        DispatchQueue::main().drain();
    }
    const auto render = unit->internalRenderBlock();
    constexpr AUAudioFrameCount kFrames = 512;
    StereoIO io(kFrames);
    const AudioBufferList* output = io.output();
    const AURenderPullInputBlock pull = io.pull();
    AudioTimeStamp stamp;
    // Event times are absolute, offset by b * kFrames, so each list falls inside the buffer whose
    // timestamp is advanced to match.
    std::vector<EventList> lists(6);
    for (std::size_t b = 0; b < lists.size(); ++b) {
        const auto t = AUEventSampleTime(b * kFrames);
        lists[b].midi(t + 3, {0x90, 60, 100});
        lists[b].parameter(t + 10, 7, 0.25f);
        lists[b].midi(t + 40, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, 0, AURenderEventMIDISysEx);
        lists[b].parameter(t + 64, 12, 0.5f, true, 128);
        lists[b].midi(t + 300, {0xB0, 13, 64}, 1);
        // Linking here happens outside the counted region; the head() calls in renderBuffer only
        // rewrite next pointers.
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

    long locks = 0, allocations = 0;
    for (std::size_t b = 1; b < lists.size(); ++b) {
        render_counters::start();
        const auto status = renderBuffer(b);
        render_counters::stop();
        EXPECT_EQ(status, noErr);
        allocations += render_counters::allocations.load();
        locks += render_counters::locks.load();
        stamp.mSampleTime += kFrames;
        // Queued lines are drained after each counted call, outside start() and stop().
        StdoutCapture quiet;
        DispatchQueue::main().drain();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(locks, 0);
    // Two of each list's three MIDI events reach the output block, in all six buffers, so 12 sends
    // are expected.
    EXPECT_EQ(sentCount, 2 * int(lists.size()));
}

// A fresh unit per burst keeps scheduled events from carrying over; each burst is rendered over
// four 512-frame calls.
TEST_F(UnitTest, ScheduledFloodsReachTheMIDIOutputAndTheMonitorWhole) {
    for (const auto& burst : scheduledBursts()) {
        SCOPED_TRACE(burst.name);
        const auto fresh = makeUnit();
        allocate(*fresh, 48000);
        // Preallocated, so that only the unit's own allocations count.
        struct Sent {
            AUEventSampleTime time;
            std::array<uint8_t, 3> bytes;
        };
        std::vector<Sent> out;
        // The spare slot lets an unexpected extra send be recorded, so the comparisons below catch
        // it.
        out.reserve(burst.messages.size() + 1);
        fresh->setMIDIOutputEventBlock([&](AUEventSampleTime t, uint8_t, NSInteger length, const uint8_t* bytes) {
            // The capacity check keeps push_back from reallocating inside the counted render call.
            if (length == 3 && out.size() < out.capacity()) out.push_back({t, {bytes[0], bytes[1], bytes[2]}});
            return noErr;
        });
        AURenderBlock render;
        // logOf swallows the lines renderBlock() prints.
        logOf([&] { render = fresh->renderBlock(); });
        const auto schedule = fresh->scheduleMIDIEventBlock();
        for (const auto& m : burst.messages) schedule(AUEventSampleTimeImmediate + m.offset, 0, 3, m.bytes.data());

        constexpr AUAudioFrameCount kFrames = 512;
        StereoIO io(kFrames);
        const AURenderPullInputBlock pull = io.pull();
        AudioTimeStamp stamp;
        long allocations = 0;
        std::size_t checked = 0;
        for (int call = 0; call < 4; ++call) {
            const AUEventSampleTime start = AUEventSampleTime(kFrames) * call;
            stamp.mSampleTime = double(start);
            render_counters::start();
            const auto status = render(nullptr, &stamp, kFrames, 0, io.output(), pull);
            render_counters::stop();
            EXPECT_EQ(status, noErr);
            // checked carries over, so each call checks only its new sends. Offset 100 leaves in
            // call 0 at Immediate + 100; offset 700 leaves in call 1 (start 512) at Immediate +
            // 188; offset 300 sent in call 1 gets max(300, 512) - 512 = 0.
            allocations += render_counters::allocations.load();
            // Sent at their times in the call; those that waited, at its start.
            for (; checked < out.size() && checked < burst.messages.size(); ++checked)
                EXPECT_EQ(out[checked].time,
                          AUEventSampleTimeImmediate + std::max(burst.messages[checked].offset, start) - start);
            StdoutCapture quiet;
            DispatchQueue::main().drain();
        }
        EXPECT_EQ(allocations, 0);
        // In the order scheduled, so every note-on is followed by its note-off.
        std::vector<std::array<uint8_t, 3>> arrived;
        for (const auto& m : out) arrived.push_back(m.bytes);
        // Comparing the bytes in order shows nothing was dropped, duplicated or reordered across
        // calls.
        EXPECT_EQ(arrived, bytesOf(burst));
        EXPECT_EQ(fresh->monitor->getSize(), int64_t(burst.messages.size()));
    }
}

TEST_F(UnitTest, ScheduledMIDILeavesInTheCallThatHoldsItsTimeAtItsFrame) {
    // The first call's sample time; every event is scheduled before it.
    constexpr AUEventSampleTime kStart = 96'000;
    // Call sizes move the +2000 case: at 64 frames it is due in call 31, frame 16; at 512 in call
    // 3, frame 464; at 4096 in call 0, frame 2000.
    for (const AUAudioFrameCount size : {64u, 512u, 4096u}) {
        SCOPED_TRACE(size);
        const auto callSize = AUEventSampleTime(size);
        struct Case {
            const char* name;
            AUEventSampleTime scheduled;
            AUEventSampleTime due;  // the sample time it must leave at
        };
        const Case cases[] = {
            {"immediate", AUEventSampleTimeImmediate, kStart},
            {"immediate + 100", AUEventSampleTimeImmediate + 100, kStart + 100},
            {"immediate + 2000", AUEventSampleTimeImmediate + 2000, kStart + 2000},
            {"three calls ahead", kStart + 3 * callSize + callSize / 2, kStart + 3 * callSize + callSize / 2},
            {"already past", kStart - 300, kStart},
        };
        const auto fresh = makeUnit();
        allocate(*fresh, 48000);
        struct Sent {
            int call;
            AUEventSampleTime frame;
            uint8_t key;
        };
        std::vector<Sent> out;
        out.reserve(std::size(cases) + 1);
        int call = 0;
        fresh->setMIDIOutputEventBlock([&](AUEventSampleTime t, uint8_t, NSInteger, const uint8_t* bytes) {
            // Frames are offsets from AUEventSampleTimeImmediate, so positions inside the call;
            // bytes[1] is the case index, and call is the loop counter captured by reference.
            if (out.size() < out.capacity()) out.push_back({call, t - AUEventSampleTimeImmediate, bytes[1]});
            return noErr;
        });
        AURenderBlock render;
        logOf([&] { render = fresh->renderBlock(); });
        const auto schedule = fresh->scheduleMIDIEventBlock();
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const uint8_t noteOn[3] = {0x90, uint8_t(i), 100};
            schedule(cases[i].scheduled, 0, 3, noteOn);
        }
        StereoIO io(size);
        const AURenderPullInputBlock pull = io.pull();
        AudioTimeStamp stamp;
        // Five calls reach 'three calls ahead' in call 3; the second condition keeps going until
        // the +2000 case's call has run, e.g. call 31 (1984) at 64 frames.
        for (; call < 5 || callSize * call <= 2000; ++call) {
            stamp.mSampleTime = double(kStart + callSize * call);
            ASSERT_EQ(render(nullptr, &stamp, size, 0, io.output(), pull), noErr);
            StdoutCapture quiet;
            DispatchQueue::main().drain();
        }
        // With one spare slot, an extra send would be recorded and fail this size check.
        ASSERT_EQ(out.size(), std::size(cases));
        for (const Sent& sent : out) {
            const Case& c = cases[sent.key];
            SCOPED_TRACE(c.name);
            // Distance from kStart divided by the call size gives the call, and the remainder
            // gives the frame: 'already past' gives call 0, frame 0.
            EXPECT_EQ(sent.call, int((c.due - kStart) / callSize));
            EXPECT_EQ(sent.frame, (c.due - kStart) % callSize);
        }
    }
}

// Fills the waiting store with far-future events, then checks that reset() drops them with one log
// line and leaves room for new ones.
TEST_F(UnitTest, AResetClearsWhatTheHostScheduledForTheOldTimeLine) {
    allocate(*unit, 48000);
    int sent = 0;
    unit->setMIDIOutputEventBlock([&](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*) {
        ++sent;
        return noErr;
    });
    AURenderBlock render;
    logOf([&] { render = unit->renderBlock(); });
    const auto schedule = unit->scheduleMIDIEventBlock();
    const uint8_t noteOn[3] = {0x90, 60, 100};
    // This time lies beyond every sample rendered here, so none of these can leave before the
    // reset.
    for (std::size_t i = 0; i < kScheduledMIDIEventsWaiting; ++i) schedule(1'000'000'000'000, 0, 3, noteOn);
    const auto log = logOf([&] { unit->reset(); });
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         "AUAudioUnit: 512 scheduled MIDI events waiting for a render call were dropped by reset()."),
              1);
    for (int i = 0; i < 100; ++i) schedule(AUEventSampleTimeImmediate, 0, 3, noteOn);
    StereoIO io(512);
    AudioTimeStamp stamp;
    ASSERT_EQ(render(nullptr, &stamp, 512, 0, io.output(), io.pull()), noErr);
    logOf([] { DispatchQueue::main().drain(); });
    // All 100 events scheduled after the reset must leave in this one render.
    EXPECT_EQ(sent, 100);
}

}  // namespace
