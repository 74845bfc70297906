/*
 * Tests the MIDI monitor, which stores its own copy of each added message in a queue popped oldest
 * first. It tracks which keys are sounding from the note, poly pressure and sustain messages it
 * sees, and it clears itself past a size limit while autoClear is on. The fixture builds a fresh
 * monitor through create for each test, and message wraps raw bytes into an event record whose
 * length is the byte count.
 */
#include <gtest/gtest.h>

#include "dispatch/Dispatch.h"
#include "foundation/Print.h"
#include "midi/realtime/AUMIDIMonitor.h"

namespace {

using Bytes = std::vector<uint8_t>;

AUMIDIEventEx message(Bytes bytes, AUEventSampleTime time = 0) {
    return AUMIDIEventEx(AURenderEventMIDI, bytes, uint32_t(bytes.size()), time);
}

// Keeps only the plain event record, for the static checks that take one.
AUMIDIEvent header(Bytes bytes) { return message(std::move(bytes)).event(); }

struct MonitorTest : testing::Test {
    std::shared_ptr<AUMIDIMonitor> monitor = AUMIDIMonitor::create();
    void add(Bytes bytes, AUEventSampleTime time = 0) { monitor->addMonitoring(message(std::move(bytes), time)); }
    // Collects the bytes of each running note, in the order the monitor reports them.
    std::vector<Bytes> notes() const {
        std::vector<Bytes> out;
        for (const auto& n : monitor->getRunningNotes()) out.push_back(n->array());
        return out;
    }
};

}  // namespace

TEST_F(MonitorTest, StartsEmpty) {
    EXPECT_EQ(monitor->getSize(), 0);
    EXPECT_EQ(monitor->getRunningNotesCount(), 0);
    EXPECT_TRUE(monitor->autoClear);
    // Sixteen sustain flags, one per MIDI channel, all start up.
    EXPECT_EQ(monitor->isSustained, std::vector<bool>(16, false));
}

TEST_F(MonitorTest, KeepsOwnCopiesOldestFirst) {
    AUMIDIEventEx original = message({0x90, 0x3C, 0x64}, 5);
    // The cable set on the original is not kept: the stored copy reads cable 0.
    original.pEvent()->cable = 3;
    monitor->addMonitoring(original);
    add({0x80, 0x3C, 0x00}, 6);
    auto first = monitor->popMonitoring();
    ASSERT_TRUE(first);
    EXPECT_NE(first.get(), &original);
    EXPECT_EQ(first->array(), (Bytes{0x90, 0x3C, 0x64}));
    EXPECT_EQ(first->event().cable, 0);
    EXPECT_EQ(first->event().eventSampleTime, 5);
    EXPECT_EQ(monitor->popMonitoring()->event().eventSampleTime, 6);
    // An empty queue pops null.
    EXPECT_EQ(monitor->popMonitoring(), nullptr);
}

TEST_F(MonitorTest, AutoClearEmptiesEverythingPastTheLimit) {
    // This first message sets the sustain flag on channel 0, so the clear below can be seen to
    // reset it.
    add({0xB0, 0x40, 0x7F});
    for (int i = 1; i < 512; ++i) add({0x90, uint8_t(i % 128), 0x64});
    EXPECT_EQ(monitor->getSize(), 512);
    // 512 messages are held. The next add clears events, running notes and sustain flags, and the
    // added message is not kept either.
    add({0x90, 0x3C, 0x64});
    EXPECT_EQ(monitor->getSize(), 0);
    EXPECT_EQ(monitor->getRunningNotesCount(), 0);
    EXPECT_EQ(monitor->isSustained, std::vector<bool>(16, false));

    // With autoClear off, nothing is dropped past 512.
    monitor->autoClear = false;
    for (int i = 0; i < 513; ++i) add({0x90, 0x3C, 0x64});
    EXPECT_EQ(monitor->getSize(), 513);
}

TEST_F(MonitorTest, TracksSoundingNotesByKeyAcrossChannels) {
    struct Case {
        const char* name;
        std::vector<Bytes> messages;
        std::vector<Bytes> sounding;
    };
    // Notes end by key alone, on any channel, and an off removes the oldest match first. A note on
    // or poly pressure with value 0 counts as an off. While a channel's pedal is down, with any
    // value from 1 up, every note message is kept, offs included, until the pedal goes up.
    const Case cases[] = {
        {"note off ends note on", {{0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x00}}, {}},
        {"note on with velocity 0 ends it", {{0x90, 0x3C, 0x64}, {0x90, 0x3C, 0x00}}, {}},
        {"keys match across channels", {{0x91, 0x3C, 0x64}, {0x80, 0x3C, 0x00}}, {}},
        {"one off removes the older of two",
         {{0x90, 0x3C, 0x64}, {0x91, 0x3C, 0x50}, {0x80, 0x3C, 0x00}},
         {{0x91, 0x3C, 0x50}}},
        {"poly pressure counts as note", {{0xA0, 0x3C, 0x10}}, {{0xA0, 0x3C, 0x10}}},
        {"poly pressure 0 counts as off", {{0x90, 0x3C, 0x64}, {0xA0, 0x3C, 0x00}}, {}},
        {"other controllers change nothing", {{0xB0, 0x07, 0x64}}, {}},
        {"sustain keeps every note message until released",
         {{0xB0, 0x40, 0x7F}, {0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x00}},
         {{0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x00}}},
        {"pedal up removes the channel's notes",
         {{0xB0, 0x40, 0x01}, {0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x00}, {0xB0, 0x40, 0x00}},
         {}},
        {"pedal on another channel does not hold", {{0xB1, 0x40, 0x7F}, {0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x00}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // reset clears the notes and flags left by the previous case.
        monitor->reset();
        for (const auto& m : c.messages) add(m);
        EXPECT_EQ(notes(), c.sounding);
    }
}

TEST_F(MonitorTest, SustainFlagFollowsPedal) {
    add({0xB2, 0x40, 0x01});
    EXPECT_TRUE(monitor->isSustained[2]);
    add({0xB2, 0x40, 0x00});
    EXPECT_FALSE(monitor->isSustained[2]);
}

TEST(AUMIDIMonitorTests, MessageTestsCompareTheWholeStatusByte) {
    // 0xAF still counts as a note while 0xB0 does not. The controller check with a number also
    // compares the second byte: 64 against 0x07 fails and 0x40 passes, and that form also accepts
    // a full message.
    EXPECT_TRUE(AUMIDIMonitor::isNote(header({0xAF, 0, 0})));
    EXPECT_FALSE(AUMIDIMonitor::isNote(header({0xB0, 0, 0})));
    EXPECT_FALSE(AUMIDIMonitor::isController(header({0xC0, 0, 0})));
    EXPECT_TRUE(AUMIDIMonitor::isController(header({0xB0, 0x07, 0x64})));
    EXPECT_FALSE(AUMIDIMonitor::isController(header({0xB0, 0x07, 0x64}), 64));
    EXPECT_TRUE(AUMIDIMonitor::isController(message({0xBF, 0x40, 0x00}), 64));
}

TEST_F(MonitorTest, SortsBySampleTime) {
    add({0x90, 1, 1}, 30);
    add({0x90, 2, 1}, 10);
    add({0x90, 3, 1}, 20);
    // sort orders the stored events by ascending sample time.
    monitor->sort();
    std::vector<AUEventSampleTime> times;
    for (const auto& e : monitor->getEvents()) times.push_back(e->event().eventSampleTime);
    EXPECT_EQ(times, (std::vector<AUEventSampleTime>{10, 20, 30}));
}

TEST_F(MonitorTest, RecordClaimingMoreThanItHoldsIsCopiedWithAWarning) {
    AUMIDIEventEx e = message({0x90, 0x3C, 0x64});
    auto h = e.event();
    // The header claims four bytes while only three are held.
    h.length = 4;
    e.setEvent(h);
    StdoutCapture capture;
    monitor->addMonitoring(e);
    // The warning goes through the main dispatch queue, so it is drained before reading the
    // captured output. The stored copy keeps the three real bytes.
    DispatchQueue::main().drain();
    EXPECT_EQ(capture.take(), "WARNING: The length parameter 4 is not equal to the data length 3.\n");
    EXPECT_EQ(monitor->getEvents().at(0)->length(), 3u);
}

namespace {
// Counts reset calls while still doing the base reset.
struct CountingMonitor : AUMIDIMonitor {
    int resets = 0;
    void reset() override {
        ++resets;
        AUMIDIMonitor::reset();
    }
};
}  // namespace

TEST(AUMIDIMonitorTests, CreationEndsWithTheMostDerivedReset) {
    // create calls reset once on the finished object, so the derived override runs, not just the
    // base version.
    auto m = AUMIDIMonitor::create<CountingMonitor>();
    EXPECT_EQ(m->resets, 1);
}
