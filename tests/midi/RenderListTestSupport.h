/*
 * Test helpers for render-event lists. InputList owns events in a vector and links them into a
 * chain with head(). read() walks any chain back into comparable Out values. printed() returns
 * what a call wrote to stdout, including lines queued on the main queue. Call head() after the
 * last add(): a push_back can move the vector and leave earlier next pointers dangling.
 */
#pragma once
// Helpers of the render-event list tests: input lists owned by the test, lists read back
// as values, and the lines printed through the main queue.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "audiotoolbox/AudioTypes.h"
#include "dispatch/Dispatch.h"
#include "foundation/Print.h"

namespace render_list_test {

// An input list owned by the test.
struct InputList {
    std::vector<AURenderEvent> records;
    void add(int64_t time, uint8_t b0, uint8_t b1 = 0, uint8_t b2 = 0, AURenderEventType type = AURenderEventMIDI,
             uint16_t length = 3, uint8_t cable = 0) {
        // Zero-initialised, so fields that add does not set, such as reserved, stay 0 and dumps
        // stay stable.
        AURenderEvent r{};
        r.MIDI.eventSampleTime = time;
        r.MIDI.eventType = type;
        r.MIDI.length = length;
        r.MIDI.cable = cable;
        r.MIDI.data[0] = b0;
        r.MIDI.data[1] = b1;
        r.MIDI.data[2] = b2;
        records.push_back(r);
    }
    // Each record points at the next and the last at nullptr, so read() stops there. An empty list
    // gives nullptr. The links hold only until the vector grows again.
    const AURenderEvent* head() {
        for (std::size_t i = 0; i + 1 < records.size(); ++i) records[i].head.next = &records[i + 1];
        if (!records.empty()) records.back().head.next = nullptr;
        return records.empty() ? nullptr : &records[0];
    }
};

struct Out {
    int64_t time;
    uint8_t b0, b1, b2;
    // Defaulted equality over time and the three bytes lets gtest compare whole vectors of Out.
    // The operator<< below prints a failing element as {time, b0, b1, b2}.
    bool operator==(const Out&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Out& e) {
    return out << "{" << e.time << ", " << int(e.b0) << ", " << int(e.b1) << ", " << int(e.b2) << "}";
}

inline std::vector<Out> read(const AURenderEvent* head) {
    std::vector<Out> out;
    for (const AURenderEvent* r = head; r; r = r->head.next)
        out.push_back({r->MIDI.eventSampleTime, r->MIDI.data[0], r->MIDI.data[1], r->MIDI.data[2]});
    return out;
}

inline std::string printed(const std::function<void()>& f) {
    StdoutCapture capture;
    f();
    // Drained inside the capture, so lines queued on the main queue end up in the returned text
    // too.
    DispatchQueue::main().drain();
    return capture.take();
}

}  // namespace render_list_test

using namespace render_list_test;
