/*
 * Checks that processWithEvents cuts one render call into pieces at event sample times, measured
 * from the time stamp's sample time, with no piece longer than 4096 frames. Events stamped at or
 * before a piece's start, including late and immediate ones, are applied before that piece. Events
 * past the call's end are applied after its last piece. Recorder logs each piece and event, so
 * each case compares only the order of delivery.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extension/kernel/DSPKernel.h"
#include "extension/kernel/KernelTestSupport.h"

namespace {

// Records the pieces and the events in the order the base class delivers them.
struct Recorder : DSPKernel {
    std::vector<std::string> log;
    void process(unsigned frames, unsigned offset) override {
        // Offset is the piece's start within the call, so "100@0" then "412@100" covers all 512
        // frames.
        log.push_back("piece " + std::to_string(frames) + "@" + std::to_string(offset));
    }
    void setParameterAutomated(unsigned long long address, float value, long long) override {
        // The value is cut to an int so that log lines compare exactly.
        log.push_back("param " + std::to_string(address) + "=" + std::to_string(int(value)));
    }
    void handleMIDIEvent(const AUMIDIEvent& e) override { log.push_back("midi " + std::to_string(e.data[0])); }
};

TEST(DSPKernel, CutsTheCallAtEventTimesAndNeverPastItsEnd) {
    const double start = 1000;
    struct Case {
        const char* name;
        unsigned frames;
        void (*events)(EventList&);
        std::vector<std::string> expected;
    } cases[] = {
        {"no events", 512, [](EventList&) {}, {"piece 512@0"}},
        {"two events at the same time",
         512,
         [](EventList& l) {
             // With start 1000, a stamp of 1100 is offset 100: one 100-frame piece, then both
             // writes in order, then the remaining 412.
             l.parameter(1100, 7, 1);
             l.parameter(1100, 8, 2);
         },
         {"piece 100@0", "param 7=1", "param 8=2", "piece 412@100"}},
        {"late event applies first", 512, [](EventList& l) { l.parameter(900, 7, 3); }, {"param 7=3", "piece 512@0"}},
        {"immediate stamp applies first",
         64,
         [](EventList& l) { l.parameter(AUEventSampleTimeImmediate, 7, 4); },
         {"param 7=4", "piece 64@0"}},
        {"events after the end apply after the last piece",
         512,
         [](EventList& l) {
             // 1200 cuts at 200; 5000 and 9000 lie past the end at 1512, so they come after the
             // final 312-frame piece.
             l.parameter(1200, 5, 1);
             l.parameter(5000, 6, 1);
             l.parameter(9000, 7, 1);
         },
         {"piece 200@0", "param 5=1", "piece 312@200", "param 6=1", "param 7=1"}},
        {"event exactly at the end", 512, [](EventList& l) { l.parameter(1512, 9, 1); }, {"piece 512@0", "param 9=1"}},
        {"ramps, MIDI and sysex are delivered, event lists skipped",
         32,
         [](EventList& l) {
             l.parameter(1000, 10, 5, AURenderEventParameterRamp);
             l.midi(1010, 0x90);
             l.midi(1010, 0xF0, AURenderEventMIDISysEx);
             // An event-list event is not logged, yet its time still cuts a piece at 20.
             l.add(1020, AURenderEventMIDIEventList);
         },
         {"param 10=5", "piece 10@0", "midi 144", "midi 240", "piece 10@10", "piece 12@20"}},
        {"long calls are cut into pieces of at most 4096",
         10000,
         [](EventList&) {},
         {"piece 4096@0", "piece 4096@4096", "piece 1808@8192"}},
        {"long segment before an event is cut too",
         9000,
         [](EventList& l) { l.parameter(1000 + 5000, 7, 1); },
         {"piece 4096@0", "piece 904@4096", "param 7=1", "piece 4000@5000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder kernel;
        EventList events;
        c.events(events);
        AudioTimeStamp time;
        // Only mSampleTime is set, and every event time is read relative to it.
        time.mSampleTime = start;
        kernel.processWithEvents(&time, c.frames, events.head(), nullptr);
        EXPECT_EQ(kernel.log, c.expected);
    }
}

}  // namespace
