/*
 * Drives AUAudioUnit through a recording subclass to check construction defaults, the render
 * block's frame limit, and delivery of MIDI scheduled through scheduleMIDIEventBlock. Scheduled
 * events wait in two lanes: one for host threads and one for threads inside an
 * AURenderThreadScope. Each lane holds 512 events, of which only a limited number may be longer
 * than three bytes. Each render call takes at most 128 events in sample-time order, with
 * render-thread events first when more are due than fit. Losses and reset() drops are printed by
 * the main run loop at most once a second; the LossReportTest fixture moves that loop with a
 * manual clock and captures stdout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audiotoolbox/AUAudioUnit.h"
#include "audiotoolbox/AudioComponent.h"
#include "dispatch/Dispatch.h"
#include "foundation/Print.h"
#include "foundation/RunLoop.h"
#include "support/ScheduledMIDIBursts.h"

namespace {

// A music effect that records what its internal block is handed, with each MIDI event's
// bytes as long as its length says.
class RecordingUnit : public AUAudioUnit {
public:
    // The recorded vectors accumulate across calls until a test clears them. bytes holds each
    // event's MIDI bytes up to its stated length, copied while the call runs.
    std::vector<AURenderEvent> seen;
    std::vector<std::vector<uint8_t>> bytes;
    AUAudioFrameCount lastFrames = 0;
    std::function<void()> whileRendering;  // run inside the internal block

    // Gives the unit one stereo 48 kHz output bus before the base initialiser runs; the defaults
    // test later finds that bus owned by the unit.
    bool initWithComponentDescription(const AudioComponentDescription& d, AudioComponentInstantiationOptions o,
                                      NSErrorPtr* e) override {
        auto format = AVAudioFormat::standardFormat(48000, 2);
        setOutputBusses(AUAudioUnitBusArray::initWithAudioUnit(this, AUAudioUnitBusTypeOutput,
                                                               {AUAudioUnitBus::initWithFormat(format, nullptr)}));
        return AUAudioUnit::initWithComponentDescription(d, o, e);
    }
    AUInternalRenderBlock internalRenderBlock() override {
        return [this](AudioUnitRenderActionFlags*, const AudioTimeStamp*, AUAudioFrameCount frames, NSInteger,
                      AudioBufferList*, const AURenderEvent* events, const AURenderPullInputBlock&) {
            lastFrames = frames;
            // This hook runs after the call's events were handed in, so anything it schedules, or
            // a reset() it makes, affects later calls.
            if (whileRendering) whileRendering();
            // Events arrive as a list linked through head.next and ending at null.
            for (auto* e = events; e; e = e->head.next) {
                seen.push_back(*e);
                bytes.emplace_back(e->MIDI.data, e->MIDI.data + e->MIDI.length);
            }
            return noErr;
        };
    }
};

// A music effect gets a scheduleMIDIEventBlock, unlike a plain effect.
const AudioComponentDescription kMusicEffect{kAudioUnitType_MusicEffect, fourCharCode("test"), fourCharCode("Test"), 0,
                                             0};

// The main run loop on a clock the test moves, for the once-a-second loss reports.
class LossReportTest : public testing::Test {
protected:
    // Every run-loop timer, including the once-a-second loss report, now moves only when a test
    // calls advance.
    void SetUp() override { RunLoop::main().setClock(clock); }
    // Restoring the system clock and draining the queue keeps a pending report from printing into
    // a later test.
    void TearDown() override {
        RunLoop::main().setClock(std::make_shared<SystemClock>());
        DispatchQueue::main().drain();
    }
    // The lines the main loop prints while the clock moves on by `seconds`.
    std::string logAfter(double seconds) {
        StdoutCapture log;
        // Draining first lets reports queued by scheduling print before the clock moves, so a zero
        // advance still shows reports that are due now.
        DispatchQueue::main().drain();
        if (seconds > 0) RunLoop::main().advance(seconds);
        return log.take();
    }
    // The default waiting count is a full lane of 512; the long-message test passes its own phrase
    // instead.
    static std::string lostLine(int lost, const std::string& whose, const std::string& waiting = "512") {
        return "AUAudioUnit: WARNING: " + std::to_string(lost) + " scheduled MIDI events of " + whose +
               " were lost: " + waiting + " were already waiting for a render call.\n";
    }
    static std::string clearedLine(int dropped) {
        return "AUAudioUnit: " + std::to_string(dropped) +
               " scheduled MIDI events waiting for a render call were dropped by reset().\n";
    }
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp stamp;
};

}  // namespace

TEST(AUAudioUnit, RefusesADescriptionWithoutType) {
    NSErrorPtr error;
    // An all-zero description has no type, so no unit is made and the error carries
    // kAudioComponentErr_UnsupportedType.
    auto unit = AUAudioUnit::make<RecordingUnit>(AudioComponentDescription{}, 0, &error);
    EXPECT_EQ(unit, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), NSOSStatusErrorDomain);
    EXPECT_EQ(error->code(), kAudioComponentErr_UnsupportedType);
}

TEST(AUAudioUnit, HasThePlatformDefaults) {
    auto unit = AUAudioUnit::make<RecordingUnit>(kMusicEffect, 0, nullptr);
    ASSERT_TRUE(unit);
    // 4096 is the frame limit the render block enforces in the next tests.
    EXPECT_EQ(unit->maximumFramesToRender(), 4096u);
    EXPECT_FALSE(unit->shouldBypassEffect());
    EXPECT_TRUE(unit->isMusicDeviceOrEffect());
    EXPECT_EQ(unit->inputBusses()->count(), 0u);
    EXPECT_EQ(unit->outputBusses()->count(), 1u);
    EXPECT_EQ((*unit->outputBusses())[0]->ownerAudioUnit(), unit);
    EXPECT_EQ(unit->componentName(), std::nullopt);  // not registered
    EXPECT_FALSE(unit->contextName());
    unit->setContextName("running in distribution host");
    EXPECT_EQ(unit->contextName(), "running in distribution host");
    std::vector<AUAudioUnitViewConfigurationPtr> configs{
        std::make_shared<AUAudioUnitViewConfiguration>(100, 100, false),
        std::make_shared<AUAudioUnitViewConfiguration>(400, 300, true)};
    // Both offered configurations are reported as supported, by their indices.
    EXPECT_EQ(unit->supportedViewConfigurations(configs), (std::set<NSUInteger>{0, 1}));
    auto state = unit->fullState();
    ASSERT_TRUE(state);
    // The full state records the component type under "type".
    EXPECT_EQ(state->find("type")->integerValue(), kAudioUnitType_MusicEffect);
}

TEST(AUAudioUnit, BussesRefuseNewFormatsWhileRenderResourcesAreAllocated) {
    auto unit = AUAudioUnit::make<RecordingUnit>(kMusicEffect, 0, nullptr);
    auto bus = (*unit->outputBusses())[0];
    // While resources are allocated, a bus refuses any format change with
    // kAudioUnitErr_CannotDoInCurrentContext. Deallocating makes it accept formats again.
    ASSERT_TRUE(unit->allocateRenderResources(nullptr));
    NSErrorPtr error;
    EXPECT_FALSE(bus->setFormat(AVAudioFormat::standardFormat(44100, 2), &error));
    EXPECT_EQ(error->code(), kAudioUnitErr_CannotDoInCurrentContext);
    unit->deallocateRenderResources();
    EXPECT_TRUE(bus->setFormat(AVAudioFormat::standardFormat(44100, 2), nullptr));
}

TEST(AUAudioUnit, RenderBlockChecksTheFrameLimitAndDeliversScheduledMIDI) {
    auto unit = AUAudioUnit::make<RecordingUnit>(kMusicEffect, 0, nullptr);
    auto schedule = unit->scheduleMIDIEventBlock();
    ASSERT_TRUE(schedule);
    auto render = unit->renderBlock();
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp ts;
    // 4097 frames is one over maximumFramesToRender, so the block refuses the call with an error.
    EXPECT_EQ(render(&flags, &ts, 4097, 0, nullptr, {}), kAudioUnitErr_TooManyFramesToProcess);

    const uint8_t noteOn[3] = {0x90, 60, 100};
    // AUEventSampleTimeImmediate + 5 means five samples after the start of the call that takes it,
    // so the event arrives at sample time 5.
    schedule(AUEventSampleTimeImmediate + 5, 0, 3, noteOn);
    EXPECT_EQ(render(&flags, &ts, 512, 0, nullptr, {}), noErr);
    ASSERT_EQ(unit->seen.size(), 1u);
    EXPECT_EQ(unit->seen[0].head.eventType, AURenderEventMIDI);
    EXPECT_EQ(unit->seen[0].MIDI.eventSampleTime, 5);
    EXPECT_EQ(std::memcmp(unit->seen[0].MIDI.data, noteOn, 3), 0);

    render(&flags, &ts, 512, 0, nullptr, {});  // delivered once only
    EXPECT_EQ(unit->seen.size(), 1u);
}

TEST(AUAudioUnit, ScheduledMIDIArrivesAtTheCallsSampleTimesInTimeOrder) {
    auto unit = AUAudioUnit::make<RecordingUnit>(kMusicEffect, 0, nullptr);
    auto schedule = unit->scheduleMIDIEventBlock();
    auto render = unit->renderBlock();
    struct Case {
        AUEventSampleTime scheduled;
        uint8_t key;
    } scheduled[] = {
        {AUEventSampleTimeImmediate + 300, 1},
        {AUEventSampleTimeImmediate, 2},
        {48'100, 3},  // a sample time of its own stays
        {AUEventSampleTimeImmediate + 300, 4},
        {AUEventSampleTimeImmediate + 12, 5},
    };
    for (const auto& c : scheduled) {
        const uint8_t bytes[3] = {0x90, c.key, 100};
        schedule(c.scheduled, 0, 3, bytes);
    }
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp ts;
    ts.mSampleTime = 48'000;
    // Immediate times are resolved against the call's mSampleTime of 48000, so +300 becomes 48300
    // and +12 becomes 48012, while the absolute 48100 stays. The call delivers all five sorted by
    // time. Keys 1 and 4 share a time and keep the order in which they were scheduled.
    ASSERT_EQ(render(&flags, &ts, 512, 0, nullptr, {}), noErr);
    std::vector<std::pair<AUEventSampleTime, int>> seen;
    for (const auto& event : unit->seen) seen.emplace_back(event.MIDI.eventSampleTime, event.MIDI.data[1]);
    EXPECT_EQ(seen, (std::vector<std::pair<AUEventSampleTime, int>>{
                        {48'000, 2}, {48'012, 5}, {48'100, 3}, {48'300, 1}, {48'300, 4}}));
}

TEST(AUAudioUnit, ScheduledMIDIBeyondOneCallWaitsForTheNextCallsInTimeOrder) {
    // Each burst is scheduled all at once, then rendered over four 512-frame calls starting at 0,
    // 512, 1024 and 1536.
    for (const auto& burst : scheduledBursts()) {
        SCOPED_TRACE(burst.name);
        auto unit = AUAudioUnit::make<RecordingUnit>(kMusicEffect, 0, nullptr);
        auto schedule = unit->scheduleMIDIEventBlock();
        auto render = unit->renderBlock();
        for (const auto& m : burst.messages) schedule(AUEventSampleTimeImmediate + m.offset, 0, 3, m.bytes.data());
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp ts;
        std::vector<std::array<uint8_t, 3>> arrived;
        for (int call = 0; call < 4; ++call) {
            const AUEventSampleTime start = 512 * call;
            ts.mSampleTime = double(start);
            unit->seen.clear();
            ASSERT_EQ(render(&flags, &ts, 512, 0, nullptr, {}), noErr);
            // No call hands over more than kScheduledMIDIEventsPerRenderCall events; the rest wait
            // for later calls.
            EXPECT_LE(unit->seen.size(), kScheduledMIDIEventsPerRenderCall);
            for (const auto& event : unit->seen) {
                ASSERT_LT(arrived.size(), burst.messages.size());
                // Placed by the first call; an event that had to wait goes out at its call's start.
                const AUEventSampleTime offset = burst.messages[arrived.size()].offset;
                EXPECT_EQ(event.MIDI.eventSampleTime, std::max(offset, start));
                arrived.push_back({event.MIDI.data[0], event.MIDI.data[1], event.MIDI.data[2]});
            }
        }
        // Across all calls each event arrives exactly once, in the burst's time order.
        EXPECT_EQ(arrived, bytesOf(burst));
    }
}

TEST_F(LossReportTest, ScheduledMIDIBeyondTheStoreIsCountedAndReportedAtMostOnceASecond) {
    auto unit = AUAudioUnit::make<RecordingUnit>(kMusicEffect, 0, nullptr);
    auto schedule = unit->scheduleMIDIEventBlock();
    auto render = unit->renderBlock();
    const uint8_t controller[3] = {0xB0, 1, 64};
    const auto flood = [&](int count) {
        for (int i = 0; i < count; ++i) schedule(AUEventSampleTimeImmediate, 0, 3, controller);
    };
    // 530 host events overflow the 512-event host lane by 18, and the first report prints at once.
    flood(530);
    EXPECT_EQ(logAfter(0), lostLine(18, "host threads"));
    // Nothing new is lost, so five seconds pass without a line.
    EXPECT_EQ(logAfter(5), "");
    // A call makes room for as many as it takes.
    ASSERT_EQ(render(&flags, &stamp, 512, 0, nullptr, {}), noErr);
    // The call took 128, so of 130 new events only 128 fit and 2 are lost.
    flood(130);
    EXPECT_EQ(logAfter(0), lostLine(2, "host threads"));  // more than a second after the last report
    // Losses within a second of a report wait for the second to pass, counted together.
    for (int burst = 0; burst < 10; ++burst) {
        flood(3);
        EXPECT_EQ(logAfter(0.09), "");
    }
    // Ten bursts of 3 over 0.9 seconds stay silent. The last 0.1 seconds completes the second, and
    // the 30 losses print as one line.
    EXPECT_EQ(logAfter(0.1), lostLine(30, "host threads"));
    EXPECT_EQ(logAfter(3), "");
    // The lane is full again at 512, so four calls take 128 each and the fifth finds nothing.
    // Together with the first call's 128, that gives 640.
    for (int call = 0; call < 5; ++call) ASSERT_EQ(render(&flags, &stamp, 512, 0, nullptr, {}), noErr);
    EXPECT_EQ(unit->seen.size(), 512u + 128u);
}

TEST_F(LossReportTest, TheRenderThreadKeepsRoomForItsOwnMIDIWhileHostsFillTheirs) {
    auto unit = AUAudioUnit::make<RecordingUnit>(kMusicEffect, 0, nullptr);
    auto schedule = unit->scheduleMIDIEventBlock();
    auto render = unit->renderBlock();
    const uint8_t host[3] = {0xB1, 7, 1};
    // 600 host events leave 88 over the host lane's 512.
    for (int i = 0; i < 600; ++i) schedule(AUEventSampleTimeImmediate, 0, 3, host);
    // The song a render thread plays, later in the call than the host's events.
    std::thread([&] {
        // Inside the scope, scheduling goes to the render thread's own lane, so all 300 fit
        // although the host lane is full.
        const AURenderThreadScope rendering;
        for (int i = 0; i < 300; ++i) {
            const uint8_t note[3] = {0x90, uint8_t(i % 128), uint8_t(1 + i / 128)};
            schedule(AUEventSampleTimeImmediate + 100, 0, 3, note);
        }
    }).join();
    // Only the host lane lost events, so the line names host threads alone.
    EXPECT_EQ(logAfter(0), lostLine(88, "host threads"));

    // The render thread's events go first when more are due than a call takes.
    std::vector<int> songPerCall;
    for (int call = 0; call < 7; ++call) {
        unit->seen.clear();
        stamp.mSampleTime = 512.0 * call;
        ASSERT_EQ(render(&flags, &stamp, 512, 0, nullptr, {}), noErr);
        songPerCall.push_back(int(std::count_if(unit->seen.begin(), unit->seen.end(),
                                                [](const AURenderEvent& e) { return e.MIDI.data[0] == 0x90; })));
        // 812 events wait. The 300 render-thread events go out first as 128, 128 and 44, and the
        // 512 host events fill the rest. So six calls hand over 128 each and the seventh hands
        // over 44.
        EXPECT_EQ(unit->seen.size(), call < 6 ? 128u : 44u);
    }
    EXPECT_EQ(songPerCall, (std::vector<int>{128, 128, 44, 0, 0, 0, 0}));

    // A render thread that overflows its own room is named as such.
    std::thread([&] {
        const AURenderThreadScope rendering;
        const uint8_t note[3] = {0x90, 1, 1};
        for (int i = 0; i < 515; ++i) schedule(AUEventSampleTimeImmediate, 0, 3, note);
    }).join();
    // 515 events overflow the render lane by 3. The earlier report was at this same clock time, so
    // this one waits for the one-second advance.
    EXPECT_EQ(logAfter(1), lostLine(3, "the render thread"));
}

TEST_F(LossReportTest, LongMessagesArriveWholeAsSystemExclusiveEventsUpToTheRecordSize) {
    auto unit = AUAudioUnit::make<RecordingUnit>(kMusicEffect, 0, nullptr);
    auto schedule = unit->scheduleMIDIEventBlock();
    auto render = unit->renderBlock();
    const std::vector<uint8_t> noteOn{0x90, 60, 100}, identity{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, program{0xC0, 5},
        noteOff{0x80, 60, 0};
    // kScheduledMIDIEventMaxBytes is the longest message kept. One byte more makes a message that
    // is dropped and reported on its own line, without a waiting count.
    std::vector<uint8_t> longest(kScheduledMIDIEventMaxBytes, 0x11), tooLong(kScheduledMIDIEventMaxBytes + 1, 0x22);
    longest.front() = tooLong.front() = 0xF0;
    longest.back() = tooLong.back() = 0xF7;
    const std::vector<uint8_t>* const messages[] = {&noteOn, &identity, &program, &tooLong, &longest, &noteOff};
    for (const auto* message : messages)
        schedule(AUEventSampleTimeImmediate + 10, 0, NSInteger(message->size()), message->data());
    stamp.mSampleTime = 1000;
    ASSERT_EQ(render(&flags, &stamp, 512, 0, nullptr, {}), noErr);

    EXPECT_EQ(unit->bytes, (std::vector<std::vector<uint8_t>>{noteOn, identity, program, longest, noteOff}));
    std::vector<int> types;
    for (const auto& e : unit->seen) {
        types.push_back(e.head.eventType);
        EXPECT_EQ(e.MIDI.eventSampleTime, 1010);
    }
    // Messages longer than three bytes become SysEx events, while the two-byte program change
    // stays a plain MIDI event.
    EXPECT_EQ(types, (std::vector<int>{AURenderEventMIDI, AURenderEventMIDISysEx, AURenderEventMIDI,
                                       AURenderEventMIDISysEx, AURenderEventMIDI}));
    EXPECT_EQ(logAfter(0), "AUAudioUnit: WARNING: 1 scheduled MIDI events longer than 256 bytes were lost.\n");
}

TEST_F(LossReportTest, LongMessagesBeyondTheirRoomAreCountedWhileShortOnesPass) {
    auto unit = AUAudioUnit::make<RecordingUnit>(kMusicEffect, 0, nullptr);
    auto schedule = unit->scheduleMIDIEventBlock();
    auto render = unit->renderBlock();
    const auto sysEx = [](uint8_t n) { return std::vector<uint8_t>{0xF0, 0x7D, n, 0xF7}; };
    const auto longFrom = [&](uint8_t first, int count) {
        for (int i = 0; i < count; ++i) {
            const auto message = sysEx(uint8_t(first + i));
            schedule(AUEventSampleTimeImmediate + i, 0, NSInteger(message.size()), message.data());
            const uint8_t note[3] = {0x90, uint8_t(first + i), 1};
            schedule(AUEventSampleTimeImmediate + i, 0, 3, note);
        }
    };
    // The host schedules two more long messages than its long-message room holds, each paired with
    // a short note at the same time.
    longFrom(0, int(kScheduledLongMIDIEventsWaiting) + 2);
    // The render thread has room of its own.
    std::thread([&] {
        const AURenderThreadScope rendering;
        longFrom(100, int(kScheduledLongMIDIEventsWaiting));
    }).join();
    // Only the host's two extra long messages are lost. Their short partners and all render-thread
    // events pass. The report names the long messages already waiting instead of the 512.
    EXPECT_EQ(logAfter(0), lostLine(2, "host threads", "8 longer than three bytes"));
    ASSERT_EQ(render(&flags, &stamp, 512, 0, nullptr, {}), noErr);
    std::vector<std::vector<uint8_t>> expected;
    // At each time offset the expected order is the host's long and short events, then the render
    // thread's. Host offsets past the long room keep only their notes.
    for (int i = 0; i < int(kScheduledLongMIDIEventsWaiting) + 2; ++i) {
        for (const uint8_t first : {0, 100}) {
            const auto n = uint8_t(first + i);
            if (i < int(kScheduledLongMIDIEventsWaiting)) expected.push_back(sysEx(n));
            if (i < int(kScheduledLongMIDIEventsWaiting) || first == 0) expected.push_back({0x90, n, 1});
        }
    }
    EXPECT_EQ(unit->bytes, expected);

    // Their room is free again once the call has ended.
    unit->bytes.clear();
    // The long room counts only what waits, so after the call another full set of long messages
    // fits without a report.
    longFrom(50, int(kScheduledLongMIDIEventsWaiting));
    ASSERT_EQ(render(&flags, &stamp, 512, 0, nullptr, {}), noErr);
    EXPECT_EQ(unit->bytes.size(), 2 * kScheduledLongMIDIEventsWaiting);
    EXPECT_EQ(logAfter(5), "");
}

TEST_F(LossReportTest, ResetDropsWhatWaitsInBothLanesAndSaysHowManyOnce) {
    auto unit = AUAudioUnit::make<RecordingUnit>(kMusicEffect, 0, nullptr);
    auto schedule = unit->scheduleMIDIEventBlock();
    auto render = unit->renderBlock();
    // Events this far ahead never fall due in these calls, so only reset() takes them out of the
    // store.
    constexpr AUEventSampleTime kFarAhead = 1'000'000'000'000;
    const uint8_t old[3] = {0x90, 1, 1}, identity[6] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    // The host lane is filled to 512 with two long events among them, and the render lane gets 20.
    for (std::size_t i = 0; i < kScheduledMIDIEventsWaiting - 2; ++i) schedule(kFarAhead, 0, 3, old);
    for (int i = 0; i < 2; ++i) schedule(kFarAhead, 0, 6, identity);
    std::thread([&] {
        const AURenderThreadScope rendering;
        for (int i = 0; i < 20; ++i) schedule(kFarAhead, 0, 3, old);
    }).join();
    // One reset empties both lanes and prints a single line for all 532.
    unit->reset();
    EXPECT_EQ(logAfter(0), clearedLine(int(kScheduledMIDIEventsWaiting) + 20));

    // Every new event finds room, long ones too.
    for (int i = 0; i < 100; ++i) {
        const uint8_t note[3] = {0x90, uint8_t(i), 100};
        schedule(AUEventSampleTimeImmediate, 0, 3, note);
    }
    for (std::size_t i = 0; i < kScheduledLongMIDIEventsWaiting; ++i)
        schedule(AUEventSampleTimeImmediate, 0, 6, identity);
    ASSERT_EQ(render(&flags, &stamp, 512, 0, nullptr, {}), noErr);
    // All 100 short events and a full set of long ones arrive, so the reset freed the long room as
    // well.
    EXPECT_EQ(unit->seen.size(), 100 + kScheduledLongMIDIEventsWaiting);
    unit->reset();  // nothing waits
    // Rendering at the far-ahead time shows the old events are gone, not just delayed, and the
    // second reset printed nothing.
    stamp.mSampleTime = double(kFarAhead);
    ASSERT_EQ(render(&flags, &stamp, 512, 0, nullptr, {}), noErr);
    EXPECT_EQ(unit->seen.size(), 100 + kScheduledLongMIDIEventsWaiting);
    EXPECT_EQ(logAfter(5), "");
}

TEST_F(LossReportTest, AResetDuringARenderCallDropsAtTheNextCallWhatWasScheduledBeforeIt) {
    auto unit = AUAudioUnit::make<RecordingUnit>(kMusicEffect, 0, nullptr);
    auto schedule = unit->scheduleMIDIEventBlock();
    auto render = unit->renderBlock();
    const auto note = [&](AUEventSampleTime time, uint8_t key) {
        const uint8_t bytes[3] = {0x90, key, 100};
        schedule(time, 0, 3, bytes);
    };
    for (int i = 0; i < 300; ++i) note(AUEventSampleTimeImmediate + 600, 1);  // due in the second call
    note(AUEventSampleTimeImmediate + 10, 2);                                 // due in this one
    // Inside the first call, note 2 has already been taken. The reset is then carried out by the
    // next call, not at once.
    unit->whileRendering = [&] {
        note(AUEventSampleTimeImmediate + 700, 3);  // before the reset, not yet taken
        unit->reset();
        note(AUEventSampleTimeImmediate + 20, 4);  // after it
    };
    ASSERT_EQ(render(&flags, &stamp, 512, 0, nullptr, {}), noErr);
    unit->whileRendering = nullptr;
    // No line yet, because the drop happens only when the next call starts.
    EXPECT_EQ(logAfter(0), "");
    stamp.mSampleTime = 512;
    ASSERT_EQ(render(&flags, &stamp, 512, 0, nullptr, {}), noErr);
    // The next call drops the 300 earlier events and note 3, all scheduled before the reset.
    EXPECT_EQ(logAfter(0), clearedLine(301));
    std::vector<std::pair<AUEventSampleTime, int>> seen;
    for (const auto& e : unit->seen) seen.emplace_back(e.MIDI.eventSampleTime, e.MIDI.data[1]);
    // Note 4 was scheduled during the first call, so it is placed 20 samples after the next call's
    // start, at 532.
    EXPECT_EQ(seen, (std::vector<std::pair<AUEventSampleTime, int>>{{10, 2}, {532, 4}}));
    EXPECT_EQ(logAfter(5), "");
}

TEST(AUAudioUnit, BaseUnitWithoutInternalBlockIsUninitialised) {
    auto unit =
        AUAudioUnit::make<AUAudioUnit>(AudioComponentDescription{kAudioUnitType_Effect, 1, 1, 0, 0}, 0, nullptr);
    ASSERT_TRUE(unit);
    EXPECT_FALSE(unit->scheduleMIDIEventBlock());  // a plain effect takes no MIDI
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp ts;
    // The base class has no internal block, so its render block reports
    // kAudioUnitErr_Uninitialized.
    EXPECT_EQ(unit->renderBlock()(&flags, &ts, 16, 0, nullptr, {}), kAudioUnitErr_Uninitialized);
}

TEST(AUAudioUnit, RegisteredSubclassesAreFoundAndNamed) {
    const AudioComponentDescription d{kAudioUnitType_MusicEffect, fourCharCode("rgst"), fourCharCode("Test"), 0, 0};
    // Registering makes the maker findable through AudioComponentFindNext by the same description,
    // and instantiation then calls it.
    AUAudioUnit::registerSubclass([](const AudioComponentDescription& desc, AudioComponentInstantiationOptions o,
                                     NSErrorPtr* e) { return AUAudioUnit::make<RecordingUnit>(desc, o, e); },
                                  d, "Test Maker: Registered Unit", 7);
    AudioComponent component = AudioComponentFindNext(nullptr, &d);
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(AudioComponentCopyName(component), "Test Maker: Registered Unit");
    auto unit = AudioComponentInstantiateUnit(component, 0, nullptr);
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->component(), component);
    // The registered name is split at ": " into manufacturer and unit name, and the version is
    // passed through unchanged.
    EXPECT_EQ(unit->audioUnitName(), "Registered Unit");
    EXPECT_EQ(unit->manufacturerName(), "Test Maker");
    EXPECT_EQ(unit->componentVersion(), 7u);
}
