/*
 * Checks the unit's render path and what it reports. This covers allocation logging, parameter
 * events and MIDI applied inside a buffer, MIDI forwarded to the host's output block, the limiter
 * stage, controller-to-parameter mapping, and the ring that carries render-thread records to the
 * main queue. Tests allocate, take a render block, feed StereoIO buffers and EventList events, and
 * then compare logged lines, sent MIDI, monitor contents and parameter values. Render-thread lines
 * appear only when the main queue runs, so expected orders and counts follow the ring's capacity
 * and when the queue drains. UnitLossLineTest puts the main run loop on a ManualClock to time the
 * loss lines.
 */
#include <cmath>

#include "UnitTestSupport.h"
#include "audio/fx/effects/EffectManager.h"
#include "foundation/RunLoop.h"

namespace {

// Prefix of the unit's own log lines in this file's expectations.
const std::string kName = "Quolt_Brin_Phaser_Extension_AudioUnit";

// Answers false at the first NaN or infinity, to show that rendering produced only usable samples.
bool allFinite(const std::vector<float>& samples) {
    for (float s : samples)
        if (!std::isfinite(s)) return false;
    return true;
}

// Largest absolute sample, or 0 for an empty vector; it is compared with 1.0 to tell whether the
// limiter held the output.
float peak(const std::vector<float>& samples) {
    float p = 0;
    for (float s : samples) p = std::max(p, std::fabs(s));
    return p;
}

}  // namespace

TEST_F(UnitTest, AllocationLogsHostBlocksAndRatesThenResendsParameters) {
    const auto format = AVAudioFormat::standardFormat(44100, 2);
    {
        // Bus formats are set while stdout is captured, and the main queue is drained there, so
        // their lines stay out of the checked log.
        StdoutCapture quiet;
        ASSERT_TRUE((*unit->inputBusses())[0]->setFormat(format, nullptr));
        ASSERT_TRUE((*unit->outputBusses())[0]->setFormat(format, nullptr));
        DispatchQueue::main().drain();
    }
    NSErrorPtr error;
    const auto log = logOf([&] { ASSERT_TRUE(unit->allocateRenderResources(&error)); });
    const std::vector<std::string> expected{
        kName + "::allocateRenderResources()",
        kName + "::outputBusses: 1",
        kName + ": WARNING: The property 'musicalContextBlock' is NOT defined.",
        kName + ": WARNING: The property 'transportStateBlock' is NOT defined.",
        kName + ": The property 'scheduleMIDIEventBlock' is defined.",
        kName + "::midiOutputEventBlock (get) ",
        kName + "::midiOutputEventBlock (get) ",
        kName + ": WARNING: The property 'midiOutputEventBlock' is NOT defined.",
        kName + ": Native wrapped unit input samplerate (prior): 44100.0.",
        kName + ": Native wrapped unit output samplerate (prior): 44100.0.",
        kName + "::outputBusses: 1",
        kName + ": New wrapped unit input samplerate: 44100.0.",
        kName + ": New wrapped unit output samplerate: 44100.0.",
    };
    // Direct kernel lines come first; the queued lines follow in their order.
    std::vector<std::string> queued, kernel;
    // Lines starting with "unit received parameter" come straight from the kernel; every other
    // line goes to queued, which is compared in order.
    for (const auto& line : log) (line.rfind("unit received parameter", 0) == 0 ? kernel : queued).push_back(line);
    EXPECT_EQ(queued, expected);
    // One resend per parameter gives 29.
    EXPECT_EQ(kernel.size(), 29u);
    EXPECT_EQ(UnitAccess::adapter(*unit).getSamplerate(), 44100.0f);
    // After allocation the limiter holds these attack, decay and pre-gain values.
    EXPECT_EQ(UnitAccess::limiter(*unit).attackTime(), 0.03);
    EXPECT_EQ(UnitAccess::limiter(*unit).decayTime(), 0.06);
    EXPECT_EQ(UnitAccess::limiter(*unit).preGain(), -0.01);
    EXPECT_TRUE(UnitAccess::wrapped(*unit)->renderResourcesAllocated());

    // Deallocation logs one line and releases the wrapped unit's resources too.
    const auto deallocated = logOf([&] { unit->deallocateRenderResources(); });
    EXPECT_EQ(deallocated, (std::vector<std::string>{kName + "::deallocateRenderResources()"}));
    EXPECT_FALSE(UnitAccess::wrapped(*unit)->renderResourcesAllocated());
}

// Runs once for each rate given by INSTANTIATE_TEST_SUITE_P below.
class UnitRenderTest : public UnitTest, public testing::WithParamInterface<double> {};

TEST_P(UnitRenderTest, RendersNoiseWithParameterEventsAndControllersInsideTheBuffer) {
    const double rate = GetParam();
    // The recording block collects what the unit sends into sent.
    unit->setMIDIOutputEventBlock(recordingMIDIOut());
    allocate(*unit, rate);
    EXPECT_EQ(UnitAccess::adapter(*unit).getSamplerate(), float(rate));

    AUInternalRenderBlock render;
    logOf([&] { render = unit->internalRenderBlock(); });
    StereoIO io(512);
    EventList events;
    // With the stamp at 1000, the events fall 10, 100, 200, 300 and 400 frames into the 512, and
    // the first MIDI event is on cable 2.
    events.midi(1010, {0x90, 0x3C, 0x64}, 2);
    events.parameter(1100, 7, 0.5f);
    events.midi(1200, {0xB3, 13, 64});
    events.parameter(1300, 16, 1.0f, true, 512);
    events.midi(1400, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, 0, AURenderEventMIDISysEx);
    AudioTimeStamp stamp;
    stamp.mSampleTime = 1000;
    AudioUnitRenderActionFlags flags = 0;

    std::vector<std::string> log =
        logOf([&] { EXPECT_EQ(render(&flags, &stamp, 512, 0, io.output(), events.head(), io.pull()), noErr); });
    // The input is pulled once, and the output is finite, no louder than 1 and different from the
    // input. Sent events carry AUEventSampleTimeImmediate plus their offset from the stamp, 1010 -
    // 1000 = 10 and 1200 - 1000 = 200.
    EXPECT_EQ(io.pulls, 1);
    EXPECT_TRUE(allFinite(io.left) && allFinite(io.right));
    EXPECT_LE(peak(io.left), 1.0f);
    EXPECT_NE(io.left, io.inLeft);

    // Only MIDI events of type 8 go out; the system-exclusive one is traced but not sent.
    EXPECT_EQ(sent, (std::vector<SentMIDI>{{AUEventSampleTimeImmediate + 10, 2, {0x90, 0x3C, 0x64}},
                                           {AUEventSampleTimeImmediate + 200, 0, {0xB3, 13, 64}}}));
    // The main queue prints the kernel's lines of the parameter events first (the kernel's
    // signal is older than the unit's), then the unit's queued lines, the trace first, in
    // list order.
    const std::vector<std::string> kernelLines{"unit received parameter : address:7, value:0.500000",
                                               "unit received parameter : address:16, value:1.000000"};
    // The traces give absolute times and split the status byte. For example, 0xB3 appears as s:176
    // c:3, and the SysEx 0xF0 appears as s:240 with length 6.
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 2), kernelLines);
    EXPECT_EQ(
        std::vector<std::string>(log.begin() + 2, log.begin() + 5),
        (std::vector<std::string>{"traceEvent() : 0? 0 - time:1010 cable:2 MIDI = s:144 c:0 d1:60 d2:100 length: 3",
                                  "traceEvent() : 0? 0 - time:1200 cable:0 MIDI = s:176 c:3 d1:13 d2:64 length: 3",
                                  "traceEvent() : 0? 0 - time:1400 cable:0 MIDI = s:240 c:0 d1:126 d2:127 length: 6"}));

    // Parameter 5 follows controller 13 at 64, mapped as value / 127 = 64/127; parameters 7 and 16
    // end at their events' values.
    auto tree = unit->parameterTree();
    EXPECT_EQ(tree->parameterWithAddress(7)->value(), 0.5f);
    EXPECT_EQ(tree->parameterWithAddress(16)->value(), 1.0f);
    EXPECT_EQ(tree->parameterWithAddress(5)->value(), 64.0f / 127.0f);
    // The monitor holds only the two forwarded channel messages, the first at sample time 1010.
    const auto monitored = unit->monitor->getEvents();
    ASSERT_EQ(monitored.size(), 2u);
    EXPECT_EQ(monitored[0]->array(), (std::vector<uint8_t>{0x90, 0x3C, 0x64}));
    EXPECT_EQ(monitored[0]->event().eventSampleTime, 1010);
    EXPECT_EQ(monitored[1]->array(), (std::vector<uint8_t>{0xB3, 13, 64}));
}

// The render test runs at 44.1 kHz and at 48 kHz.
INSTANTIATE_TEST_SUITE_P(HostRates, UnitRenderTest, testing::Values(44100.0, 48000.0));

TEST_F(UnitTest, RenderForAnotherBusDoesNothing) {
    unit->setMIDIOutputEventBlock(recordingMIDIOut());
    allocate(*unit, 48000);
    AUInternalRenderBlock render;
    logOf([&] { render = unit->internalRenderBlock(); });
    StereoIO io(64);
    std::fill(io.left.begin(), io.left.end(), 0.25f);
    EventList events;
    events.midi(0, {0x90, 0x3C, 0x64});
    events.parameter(0, 7, 0.9f);
    AudioTimeStamp stamp;
    const auto log =
        logOf([&] { EXPECT_EQ(render(nullptr, &stamp, 64, 1, io.output(), events.head(), io.pull()), noErr); });
    EXPECT_EQ(log, (std::vector<std::string>{kName +
                                             "::internalRenderBlock : WARNING: We have a got a bus number != 0 : 1"}));
    EXPECT_EQ(io.left, std::vector<float>(64, 0.25f));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(io.pulls, 0);
    EXPECT_EQ(unit->monitor->getSize(), 0);
    EXPECT_EQ(unit->parameterTree()->parameterWithAddress(7)->value(), 0.33f);
}

TEST_F(UnitTest, KernelFailureIsTheResultAndTheLimiterDoesNotRun) {
    allocate(*unit, 48000);
    for (float limiter : {1.0f, 0.0f}) {
        SCOPED_TRACE(limiter);
        logOf([&] { unit->setParameter(4, limiter); });
        AUInternalRenderBlock render;
        logOf([&] { render = unit->internalRenderBlock(); });
        // 4097 frames is more than the kernel takes. It fails with
        // kAudioUnitErr_TooManyFramesToProcess, logged as -10874, with the limiter on or off, and
        // no input is pulled.
        StereoIO io(4097);
        AudioTimeStamp stamp;
        const auto log = logOf([&] {
            EXPECT_EQ(render(nullptr, &stamp, 4097, 0, io.output(), nullptr, io.pull()),
                      kAudioUnitErr_TooManyFramesToProcess);
        });
        EXPECT_EQ(log, (std::vector<std::string>{
                           kName + "::internalRenderBlock : ERROR: We have a problem with the kernel! -10874"}));
        EXPECT_EQ(io.pulls, 0);
    }
}

TEST_F(UnitTest, LimiterHoldsLoudOutputOnlyWhenSwitchedOn) {
    allocate(*unit, 48000);
    // Of 0, 0.5 and 1, only 1 switches the limiter on; 0.5 acts as off.
    for (float limiter : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(limiter);
        logOf([&] {
            unit->setParameter(4, limiter);
            unit->setParameter(16, 0.0f);  // dry: the output is the input
        });
        AUInternalRenderBlock render;
        logOf([&] { render = unit->internalRenderBlock(); });
        StereoIO io(256);
        // Scaling the input by 4 makes a dry output without the limiter go past 1, as the else
        // branch checks.
        for (auto* channel : {&io.inLeft, &io.inRight})
            for (auto& s : *channel) s *= 4.0f;
        AudioTimeStamp stamp;
        EXPECT_EQ(render(nullptr, &stamp, 256, 0, io.output(), nullptr, io.pull()), noErr);
        if (limiter == 1.0f) EXPECT_LE(peak(io.left), 1.0f);
        else EXPECT_GT(peak(io.left), 1.0f);
    }
}

TEST_F(UnitTest, FailingMIDIOutputIsReportedPerEventAndRenderingGoesOn) {
    // The recording block answers -1 to every send. Each refused event logs its own failure,
    // rendering still returns noErr, and both events are monitored.
    unit->setMIDIOutputEventBlock(recordingMIDIOut(-1));
    allocate(*unit, 48000);
    AUInternalRenderBlock render;
    logOf([&] { render = unit->internalRenderBlock(); });
    StereoIO io(64);
    EventList events;
    events.midi(0, {0x90, 0x3C, 0x64});
    events.midi(5, {0x80, 0x3C, 0x00});
    AudioTimeStamp stamp;
    const auto log =
        logOf([&] { EXPECT_EQ(render(nullptr, &stamp, 64, 0, io.output(), events.head(), io.pull()), noErr); });
    EXPECT_EQ(count(log, "SENDING MIDI OUT failed!"), 2u);
    EXPECT_EQ(unit->monitor->getSize(), 2);
}

// The most MIDI events a render call brings, each refused by the MIDI-output block, make
// kReportsPerMIDIEvent reports each; all fit the ring, so nothing is lost.
TEST_F(UnitTest, TheReportsOfAFullCallWhoseSendsAreAllRefusedFitTheRing) {
    unit->setMIDIOutputEventBlock(recordingMIDIOut(-1));
    allocate(*unit, 48000);
    AUInternalRenderBlock render;
    logOf([&] { render = unit->internalRenderBlock(); });
    StereoIO io(256);
    EventList events;
    // One event per allowed slot. Each yields a trace line and a failure line, so the log holds
    // twice the count and no loss warning.
    for (std::size_t i = 0; i < kScheduledMIDIEventsPerRenderCall; ++i) events.midi(int(i), {0x90, 0x3C, 0x64});
    AudioTimeStamp stamp;
    const auto log =
        logOf([&] { EXPECT_EQ(render(nullptr, &stamp, 256, 0, io.output(), events.head(), io.pull()), noErr); });
    EXPECT_EQ(log.size(), 2 * kScheduledMIDIEventsPerRenderCall);  // a trace line and a failure line each
    EXPECT_EQ(count(log, "SENDING MIDI OUT failed!"), kScheduledMIDIEventsPerRenderCall);
    EXPECT_EQ(position(log, kName + "::internalRenderBlock : WARNING: "), std::string::npos);
    EXPECT_EQ(unit->monitor->getSize(), int(kScheduledMIDIEventsPerRenderCall));
}

TEST_F(UnitTest, EachReadOfTheRenderBlockLogsTheMIDIOutputGetter) {
    const auto log = logOf([&] {
        auto a = unit->internalRenderBlock();
        auto b = unit->internalRenderBlock();
        EXPECT_TRUE(a && b);
    });
    // internalRenderBlock reads the MIDI-output block on every call, so two reads log the getter
    // twice.
    EXPECT_EQ(count(log, kName + "::midiOutputEventBlock (get) "), 2u);
}

TEST_F(UnitTest, ControlChangesDriveTheParametersTheirCompanionsName) {
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, float>> companions;
        uint8_t controller;
        uint8_t value;
        std::vector<std::pair<int32_t, float>> expected;  // address, value after
    };
    // By default controller 13 drives 5, 14 drives 6, 15 drives 7 and 24 drives 16, while 12
    // drives nothing; values map as value / 127. Parameters 17 and 18 name the controllers of 5
    // and 6. Setting 18 to 13 puts 6 on controller 13 as well, 17 at -1 cuts 5 loose, and 13.7
    // counts as 13.
    const Case cases[] = {
        {"default 13 drives 5", {}, 13, 127, {{5, 1.0f}, {6, 0.66f}}},
        {"default 24 drives 16", {}, 24, 0, {{16, 0.0f}}},
        {"value 64", {}, 15, 64, {{7, 64.0f / 127.0f}}},
        {"unassigned 12 drives nothing", {}, 12, 127, {{5, 0.33f}, {16, 0.5f}}},
        {"two companions on one controller", {{18, 13.0f}}, 13, 0, {{5, 0.0f}, {6, 0.0f}}},
        {"companion -1 switches off", {{17, -1.0f}}, 13, 127, {{5, 0.33f}}},
        {"companion 13.7 names 13", {{17, 13.7f}}, 13, 127, {{5, 1.0f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh unit per case keeps one case's companion settings from reaching the next.
        auto u = makeUnit();
        logOf([&] {
            for (auto [address, value] : c.companions) u->setParameter(address, value);
            // setController drives the mapping directly, without rendering.
            UnitAccess::setController(*u, c.controller, c.value);
        });
        for (auto [address, value] : c.expected) EXPECT_EQ(u->getParameter(address), value) << address;
    }
}

TEST_F(UnitTest, OnlyControlChangesAreMappedOnAnyChannel) {
    allocate(*unit, 48000);
    AUInternalRenderBlock render;
    logOf([&] { render = unit->internalRenderBlock(); });
    StereoIO io(64);
    EventList events;
    // Note, aftertouch, program, pressure and pitch-bend messages with data 13 must not move
    // parameter 5. Only 0xB0 to 0xBF map, on channel 1 and channel 16 alike.
    for (uint8_t status : {0x90, 0x80, 0xA0, 0xC0, 0xD0, 0xE0}) events.midi(0, {status, 13, 100});
    events.midi(0, {0xB0, 14, 0});
    events.midi(0, {0xBF, 14, 127});
    events.midi(0, {0xB0, 13, 10});
    events.midi(0, {0xB0, 13, 20});
    AudioTimeStamp stamp;
    logOf([&] { render(nullptr, &stamp, 64, 0, io.output(), events.head(), io.pull()); });
    // Controller 14's last value, 127, sets 6 to 1.0. Of the two controller-13 values in one
    // buffer, the later one, 20, stays.
    EXPECT_EQ(unit->getParameter(6), 1.0f);
    EXPECT_EQ(unit->getParameter(5), 20.0f / 127.0f);
}

TEST_F(UnitTest, AControllersLastValueStaysWhenTheMainQueueFallsBehind) {
    // A host thread sends a rising sweep of controller 13 (parameter 5), `values` messages
    // spread over `seconds` of 256-frame render calls, while the main queue runs only at
    // the end. The first case fits the ring to the main queue; the others overflow it.
    struct Case {
        // Number of messages in the sweep; their values run from 0 to 127.
        int values;
        double seconds;
        // Whether every message must reach the mapping.
        bool fits;
    };
    const Case cases[] = {{128, 0.02, true}, {480, 0.43, false}, {400, 0.11, false}, {256, 0.02, false}};
    constexpr AUEventSampleTime kFrames = 256;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        const auto u = makeUnit<ControlRecordingUnit>();
        allocate(*u, 48000);
        AURenderBlock render;
        logOf([&] { render = u->renderBlock(); });
        const auto schedule = u->scheduleMIDIEventBlock();
        // The sweep length in frames. For example, 0.02 s at 48 kHz is 960 frames, so 128 messages
        // sit 7.5 frames apart, over four calls of 256. valueOf ends on 127 for any count, because
        // its last index is values - 1.
        const auto length = AUEventSampleTime(c.seconds * 48000);
        const auto timeOf = [&](int i) { return length * i / c.values; };
        const auto valueOf = [&](int i) { return uint8_t(i * 127 / (c.values - 1)); };
        StereoIO io(kFrames);
        const AURenderPullInputBlock pull = io.pull();
        AudioTimeStamp stamp;
        logOf([&] {
            int next = 0;
            // Each call schedules the messages due before its end, offset from the call's start
            // and marked immediate, and then renders. Nothing in the loop drains the main queue.
            for (AUEventSampleTime start = 0; next < c.values; start += kFrames) {
                for (; next < c.values && timeOf(next) < start + kFrames; ++next) {
                    const uint8_t bytes[3] = {0xB0, 13, valueOf(next)};
                    schedule(AUEventSampleTimeImmediate + timeOf(next) - start, 0, 3, bytes);
                }
                stamp.mSampleTime = double(start);
                ASSERT_EQ(render(nullptr, &stamp, AUAudioFrameCount(kFrames), 0, io.output(), pull), noErr);
            }
        });
        // What the mapping applied: messages sent, in the order sent, each once, the last one last.
        std::size_t matched = 0;
        // Walks the sent values in order and advances through applied whenever the next record
        // matches. matched reaches applied.size() only if applied is a subsequence of what was
        // sent.
        for (int i = 0; i < c.values && matched < u->applied.size(); ++i)
            matched += u->applied[matched] == std::pair<uint8_t, uint8_t>(13, valueOf(i));
        EXPECT_EQ(matched, u->applied.size()) << "not sent, or out of order: " << int(u->applied[matched].second);
        ASSERT_FALSE(u->applied.empty());
        EXPECT_EQ(int(u->applied.back().second), 127);
        // A fitting sweep keeps every message, while an overflowing one drops some. Either way 127
        // arrives, and parameter 5 ends at 1.0 in both views.
        if (c.fits) EXPECT_EQ(u->applied.size(), std::size_t(c.values));
        else EXPECT_LT(u->applied.size(), std::size_t(c.values));
        EXPECT_EQ(u->getParameter(5), 1.0f);
        EXPECT_EQ(u->parameterTree()->parameterWithAddress(5)->value(), 1.0f);
    }
}

TEST_F(UnitTest, MIDIEventLongerThanAPooledRecordIsNeitherSentNorMonitored) {
    unit->setMIDIOutputEventBlock(recordingMIDIOut());
    allocate(*unit, 48000);
    AUInternalRenderBlock render;
    logOf([&] { render = unit->internalRenderBlock(); });
    StereoIO io(64);
    EventList events;
    // The 300-byte event is dropped with one warning; the note after it is still sent at offset 1
    // and monitored.
    events.midi(0, std::vector<uint8_t>(300, 0x40));
    events.midi(1, {0x90, 0x3C, 0x64});
    AudioTimeStamp stamp;
    const auto log =
        logOf([&] { EXPECT_EQ(render(nullptr, &stamp, 64, 0, io.output(), events.head(), io.pull()), noErr); });
    EXPECT_EQ(
        count(log, kName + "::internalRenderBlock : WARNING: A MIDI event of 300 bytes is too long to be forwarded."),
        1u);
    EXPECT_EQ(sent, (std::vector<SentMIDI>{{AUEventSampleTimeImmediate + 1, 0, {0x90, 0x3C, 0x64}}}));
    EXPECT_EQ(unit->monitor->getSize(), 1);
}

TEST_F(UnitTest, LongMIDIEventsTakePooledRecordsOnlyWhileOneIsFree) {
    allocate(*unit, 48000);
    AUInternalRenderBlock render;
    logOf([&] { render = unit->internalRenderBlock(); });
    StereoIO io(64);
    AudioTimeStamp stamp;
    // More long events than the pool has records, before the main queue reads any.
    const auto longEvents = [](uint8_t first, int count) {
        EventList events;
        for (int i = 0; i < count; ++i) events.midi(i, {0xF0, uint8_t(first + i), 1, 2, 3, 4, 5, 6, 7, 0xF7});
        return events;
    };
    // Two calls of 20 ten-byte SysEx events, with no main-queue read between them. 16 find a
    // record, and the other 40 - 16 = 24 are warned about.
    EventList first = longEvents(0, 20), second = longEvents(20, 20);
    const auto log = logOf([&] {
        render(nullptr, &stamp, 64, 0, io.output(), first.head(), io.pull());
        render(nullptr, &stamp, 64, 0, io.output(), second.head(), io.pull());
    });
    const std::string unmonitored =
        kName + "::internalRenderBlock : WARNING: A MIDI event of 10 bytes found no free record and is not monitored.";
    EXPECT_EQ(count(log, unmonitored), 24u);
    // Records in the ring were not handed out again: each monitored copy is its own event.
    const auto monitored = unit->monitor->getEvents();
    ASSERT_EQ(monitored.size(), 16u);
    // Byte 1 of each event is its index, so copies 0 to 15 show the first 16 events in order, none
    // overwritten by a later one.
    for (std::size_t i = 0; i < monitored.size(); ++i) EXPECT_EQ(std::size_t(monitored[i]->array().at(1)), i);

    // Read records are free again.
    EventList third = longEvents(40, 2);
    const auto next = logOf([&] { render(nullptr, &stamp, 64, 0, io.output(), third.head(), io.pull()); });
    EXPECT_EQ(count(next, unmonitored), 0u);
    // The 16 earlier copies plus these 2 make 18.
    EXPECT_EQ(unit->monitor->getSize(), 18);
}

TEST_F(UnitTest, ABurstBeyondTheMainThreadRingIsCountedAndReportedOnce) {
    allocate(*unit, 48000);
    AUInternalRenderBlock render;
    logOf([&] { render = unit->internalRenderBlock(); });
    // Each MIDI event makes a trace line, a controller-mapping record and a monitor record.
    EventList burst;
    // 600 note-ons over offsets 0 to 255 make 1800 records, more than the ring holds.
    for (int i = 0; i < 600; ++i) burst.midi(i % 256, {0x90, 60, 100});
    AudioTimeStamp stamp;
    StereoIO io(256);
    const auto log =
        logOf([&] { EXPECT_EQ(render(nullptr, &stamp, 256, 0, io.output(), burst.head(), io.pull()), noErr); });
    const std::size_t kept = RenderReportRing::capacity;
    // The records past capacity are lost. The warning counts 1800 - capacity of them, and the log
    // holds the kept lines plus that one warning.
    const std::string warning = kName + "::internalRenderBlock : WARNING: " + std::to_string(3 * 600 - kept) +
                                " render events did not fit the queue to the main thread and were lost.";
    EXPECT_EQ(count(log, warning), 1u);
    EXPECT_EQ(log.size(), kept + 1);

    EventList one;
    one.midi(3, {0x90, 60, 100});
    stamp.mSampleTime += 256;
    // A later call with one event brings its trace line and no new loss line, and the monitor
    // reports one event.
    const auto next = logOf([&] { render(nullptr, &stamp, 256, 0, io.output(), one.head(), io.pull()); });
    EXPECT_EQ(
        next,
        (std::vector<std::string>{"traceEvent() : 0? 0 - time:3 cable:0 MIDI = s:144 c:0 d1:60 d2:100 length: 3"}));
    EXPECT_EQ(unit->monitor->getSize(), 1);
}

// The main run loop on a clock the test moves, for the once-a-second loss lines.
class UnitLossLineTest : public UnitTest {
protected:
    // Gives the main run loop the test's ManualClock; TearDown puts a SystemClock back before the
    // base teardown.
    void SetUp() override { RunLoop::main().setClock(clock); }
    void TearDown() override {
        RunLoop::main().setClock(std::make_shared<SystemClock>());
        UnitTest::TearDown();
    }
    // Renders `notes` note-ons in one call: three records each (trace, mapping, monitor).
    void renderNotes(const AUInternalRenderBlock& render, int notes) {
        EventList events;
        for (int i = 0; i < notes; ++i) events.midi(i % 256, {0x90, 60, 100});
        // Each call moves the stamp on by 256 frames, so successive calls follow one another in
        // time.
        EXPECT_EQ(render(nullptr, &stamp, 256, 0, io.output(), events.head(), io.pull()), noErr);
        stamp.mSampleTime += 256;
    }
    // The counts of the loss lines among `lines`, in order; other lines are left out.
    static std::vector<uint64_t> lossCounts(const std::vector<std::string>& lines) {
        const std::string head = kName + "::internalRenderBlock : WARNING: ";
        const std::string tail = " render events did not fit the queue to the main thread and were lost.";
        std::vector<uint64_t> counts;
        // A loss line must start with head, end with tail and hold something between them; that
        // middle part is parsed as the count.
        for (const std::string& line : lines)
            if (line.rfind(head, 0) == 0 && line.size() > head.size() + tail.size() &&
                line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
                counts.push_back(std::stoull(line.substr(head.size(), line.size() - head.size() - tail.size())));
        return counts;
    }
    // Drops the test's render block and unit and answers that the unit is gone.
    bool endUnit(AUInternalRenderBlock& render) {
        // The weak pointer shows whether releasing the render block and the fixture's pointer
        // freed the unit.
        const std::weak_ptr<Unit> weak = unit;
        render = nullptr;
        unit.reset();
        return weak.expired();
    }

    // Time moves only through RunLoop::main().advance.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    AudioTimeStamp stamp;
    StereoIO io{256};
};

// A render thread that overflows the ring for five seconds, the main queue reading after
// every call (each 50 ms), hears of it at most once a second: each line counts all lost
// since the line before, and what is still untold when the unit ends is told then, so the
// counts add up to every record the ring refused.
TEST_F(UnitLossLineTest, AFloodIsReportedAtMostOnceASecondAndEveryLossIsCounted) {
    allocate(*unit, 48000);
    AUInternalRenderBlock render;
    logOf([&] { render = unit->internalRenderBlock(); });
    constexpr int kCalls = 100, kNotes = 200;
    // Each call brings 3 * 200 = 600 records. With a capacity of 512, as the next test writes it,
    // 88 are lost per call.
    const uint64_t lostPerCall = 3 * kNotes - RenderReportRing::capacity;
    StdoutCapture capture;
    std::vector<uint64_t> counts;
    // 100 calls at 50 ms each span five seconds of the manual clock.
    for (int call = 0; call < kCalls; ++call) {
        renderNotes(render, kNotes);
        DispatchQueue::main().drain();
        RunLoop::main().advance(0.05);
        const std::vector<uint64_t> now = lossCounts(splitLines(capture.take()));
        counts.insert(counts.end(), now.begin(), now.end());
        // The first line comes at once; the next not before a second has passed.
        if (call == 0) {
            // By the end of call 18 the clock reads 0.95 s, so calls 1 to 18 must print no loss
            // line.
            EXPECT_EQ(now, std::vector<uint64_t>{lostPerCall});
        } else if (call < 19) {
            EXPECT_TRUE(now.empty()) << call;
        }
    }
    ASSERT_TRUE(endUnit(render));
    DispatchQueue::main().drain();
    const std::vector<uint64_t> atEnd = lossCounts(splitLines(capture.take()));
    counts.insert(counts.end(), atEnd.begin(), atEnd.end());
    // About one line per second plus one at the end gives five or six lines; their sum must equal
    // every loss.
    EXPECT_LE(counts.size(), 6u);
    EXPECT_GE(counts.size(), 5u);
    uint64_t total = 0;
    for (uint64_t n : counts) total += n;
    EXPECT_EQ(total, kCalls * lostPerCall);
}

// Records refused while no run of the main queue has read them yet, and a count waiting
// for its second, are told when the unit ends.
TEST_F(UnitLossLineTest, LossesUntoldWhenTheUnitEndsAreToldThen) {
    allocate(*unit, 48000);
    AUInternalRenderBlock render;
    logOf([&] { render = unit->internalRenderBlock(); });
    StdoutCapture capture;
    renderNotes(render, 200);  // told at once
    DispatchQueue::main().drain();
    renderNotes(render, 190);  // read, waiting for its second
    DispatchQueue::main().drain();
    RunLoop::main().advance(0.5);
    renderNotes(render, 180);  // never read by a run
    // Only the first call's loss, 600 - 512 = 88, is printed before the unit ends.
    EXPECT_EQ(lossCounts(splitLines(capture.take())), std::vector<uint64_t>{3 * 200 - 512});
    ASSERT_TRUE(endUnit(render));
    DispatchQueue::main().drain();
    RunLoop::main().advance(2);
    // Ending the unit tells the rest in one line: (570 - 512) + (540 - 512) = 58 + 28 = 86. The
    // two-second advance prints nothing more.
    EXPECT_EQ(lossCounts(splitLines(capture.take())), std::vector<uint64_t>{(3 * 190 - 512) + (3 * 180 - 512)});
}

TEST_F(UnitTest, BussesTakeAtMostTwoChannelsAndMonoPassesThrough) {
    StdoutCapture quiet;
    for (const auto& busses : {unit->inputBusses(), unit->outputBusses()}) {
        const auto bus = (*busses)[0];
        EXPECT_EQ(bus->maximumChannelCount(), 2u);
        // Three or more channels are refused with kAudioUnitErr_FormatNotSupported; one or two are
        // taken.
        for (AVAudioChannelCount channels : {3u, 4u, 8u}) {
            SCOPED_TRACE(channels);
            NSErrorPtr error;
            EXPECT_FALSE(bus->setFormat(AVAudioFormat::standardFormat(48000, channels), &error));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code(), kAudioUnitErr_FormatNotSupported);
            EXPECT_EQ(error->code(), -10868);
        }
        for (AVAudioChannelCount channels : {1u, 2u}) {
            NSErrorPtr error;
            EXPECT_TRUE(bus->setFormat(AVAudioFormat::standardFormat(48000, channels), &error));
            EXPECT_EQ(bus->format()->channelCount(), channels);
        }
    }

    // Mono: the kernel copies the input and leaves it as it is.
    unit->setParameter(4, 0.0f);
    const auto mono = AVAudioFormat::standardFormat(48000, 1);
    NSErrorPtr error;
    ASSERT_TRUE((*unit->inputBusses())[0]->setFormat(mono, &error));
    ASSERT_TRUE((*unit->outputBusses())[0]->setFormat(mono, &error));
    ASSERT_TRUE(unit->allocateRenderResources(&error)) << (error ? error->localizedDescription() : "");
    const AUInternalRenderBlock render = unit->internalRenderBlock();
    StereoIO io(256);
    // A one-buffer AudioBufferList is built in raw storage of audioBufferListSize(1) bytes,
    // pointing at io.left so the mono output lands there.
    std::vector<uint8_t> storage(audioBufferListSize(1));
    auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
    list->mNumberBuffers = 1;
    list->mBuffers[0] = {1, UInt32(io.left.size() * sizeof(float)), io.left.data()};
    AudioTimeStamp stamp;
    EXPECT_EQ(render(nullptr, &stamp, 256, 0, list, nullptr, io.pull()), noErr);
    // With parameter 4 at 0, the mono output equals the input.
    EXPECT_EQ(io.left, io.inLeft);
    DispatchQueue::main().drain();
}

TEST_F(UnitTest, WrappedUnitFailureIsTheResultAndIsReported) {
    allocate(*unit, 48000);
    logOf([&] { unit->setParameter(4, 1.0f); });
    AUInternalRenderBlock render;
    logOf([&] { render = unit->internalRenderBlock(); });
    // The kernel renders; the limiter has lost its render resources.
    UnitAccess::wrapped(*unit)->deallocateRenderResources();
    StereoIO io(256);
    AudioTimeStamp stamp;
    const auto log = logOf([&] {
        // Once the wrapped unit has lost its render resources, the render block returns its
        // kAudioUnitErr_Uninitialized, logged as -10867.
        EXPECT_EQ(render(nullptr, &stamp, 256, 0, io.output(), nullptr, io.pull()), kAudioUnitErr_Uninitialized);
    });
    EXPECT_EQ(log, (std::vector<std::string>{
                       kName + "::internalRenderBlock : ERROR: We have a problem with the wrapped unit! -10867"}));
}

TEST_F(UnitTest, ControllerValuesTheStageCountIgnoresLeaveTheOneBeforeThem) {
    // The stage count's controller, 16 by default, sent as 126 then 127 in one buffer
    // renders as 126 alone: 127 gives a count of 12, which the phaser ignores. A sweep to
    // 127 ends on 11 stages.
    struct Case {
        const char* name;
        std::vector<uint8_t> values;
    };
    // The sweep case is filled below with every value from 0 to 127.
    const Case cases[] = {{"126 alone", {126}}, {"126 then 127", {126, 127}}, {"sweep 0 to 127", {}}};
    std::vector<std::vector<float>> outputs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto u = makeUnit();
        allocate(*u, 48000);
        AUInternalRenderBlock render;
        logOf([&] { render = u->internalRenderBlock(); });
        std::vector<uint8_t> values = c.values;
        if (values.empty())
            for (int v = 0; v <= 127; ++v) values.push_back(uint8_t(v));
        EventList events;
        // At one sample time, so that every case renders the same pieces.
        for (uint8_t value : values) events.midi(0, {0xB0, 16, value});
        AudioTimeStamp stamp;
        std::vector<float> out;
        logOf([&] {
            for (int b = 0; b < 8; ++b) {
                // Each of the eight buffers is built with its index b, so the same index gives the
                // same input in every case. Buffer 0 carries the events and is left out of the
                // comparison.
                StereoIO io(256, unsigned(b));
                ASSERT_EQ(render(nullptr, &stamp, 256, 0, io.output(), b == 0 ? events.head() : nullptr, io.pull()),
                          noErr);
                if (b > 0) out.insert(out.end(), io.left.begin(), io.left.end());
                stamp.mSampleTime += 256;
                // The controller's writes reach the kernel from the main queue, before the next call.
                DispatchQueue::main().drain();
            }
        });
        // Char parameter 8 of the effect must read 11 in every case.
        EXPECT_EQ(UnitAccess::adapter(*u).kernel().effect()->getParameter_Char(8), 11);
        outputs.push_back(out);
    }
    // 126 followed by 127 renders exactly as 126 alone.
    EXPECT_TRUE(outputs[1] == outputs[0]);
}
