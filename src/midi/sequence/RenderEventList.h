#pragma once
// Render-event lists built by the MIDI library: chains of `AURenderEvent` records linked
// through `next`, of which only the MIDI view is written. A list belongs to the object
// that built it until that object releases it; callers read it and change nothing.
//
// A record carries three data bytes; a longer system-exclusive message is written with
// its `length` cut to the three bytes carried, so no reader looks past the record.

#include <cstdint>
#include <cstring>

#include "audiotoolbox/AudioTypes.h"

namespace render_list {

inline constexpr uint16_t CARRIED_BYTES = 3;

// The MIDI view of a record, read as bytes (a host may allocate only that much).
inline AUMIDIEvent midiOf(const AURenderEvent* record) {
    AUMIDIEvent header;
    std::memcpy(&header, record, sizeof header);
    return header;
}

// `header` with a null `next` and its length cut to the bytes a record carries.
inline AUMIDIEvent carried(AUMIDIEvent header) {
    header.next = nullptr;
    if (header.length > CARRIED_BYTES) header.length = CARRIED_BYTES;
    return header;
}

// One heap record cleared whole, its MIDI view `header` (carried).
inline AURenderEvent* newRecord(const AUMIDIEvent& header) {
    auto* record = new AURenderEvent{};
    record->MIDI = carried(header);
    return record;
}

// Frees a list of heap records, reading each `next` before freeing, and empties `head`.
inline void releaseList(AURenderEvent*& head) {
    AURenderEvent* record = head;
    while (record) {
        AURenderEvent* following = record->head.next;
        delete record;
        record = following;
    }
    head = nullptr;
}

// Links records front to back.
struct Builder {
    AURenderEvent* head = nullptr;
    AURenderEvent* tail = nullptr;
    void append(AURenderEvent* record) {
        record->head.next = nullptr;
        if (tail) tail->head.next = record;
        else head = record;
        tail = record;
    }
};

}  // namespace render_list
