#pragma once
// What the audio unit's render block hands to the main thread: fixed-size records on the
// unit's road to the main queue (common/MainQueueRing.h). The render thread posts records;
// the main thread reads them in order, builds any text there and acts on them. Neither
// side locks or allocates; a record that finds the ring full is dropped and counted, and
// the reader tells the count at most once a second, and as the unit ends what no line told.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "audiotoolbox/AudioTypes.h"
#include "audiotoolbox/ScheduledMIDIEvents.h"
#include "common/MainQueueRing.h"

class AUMIDIEventEx;

struct RenderReport {
    enum class Kind : uint8_t {
        trace,          // one "traceEvent() : ..." line for `midi`, bus `number`, `ref.instance`
        busWarning,     // a render call for bus `number`
        midiInput,      // `midi` for the controller mapping
        tooLong,        // a MIDI event of `number` bytes not forwarded
        midiOutFailed,  // the host's MIDI-output block refused an event
        monitor,        // `midi`, or a longer event's `ref.record` (pooled), for the MIDI monitor
        unmonitored,    // a MIDI event of `number` bytes that found no free pooled record
        parameter,      // `value` for the parameter at address `number`
        kernelError,    // the kernel's render failed with `number`
        limiterError,   // the wrapped unit's render failed with `number`
    };
    Kind kind = Kind::trace;
    AUValue value = 0;  // beside the kind, so a record takes 48 bytes
    AUMIDIEvent midi{};
    union Ref {
        AUMIDIEventEx* record;  // monitor
        int64_t instance;       // trace
    };
    Ref ref{nullptr};
    int64_t number = 0;  // a parameter's address too
};
static_assert(sizeof(RenderReport) <= 48);

// The most reports the render block makes for one MIDI event: its trace line, its decoding
// for the controller mapping, the warning that the host's MIDI-output block refused it, and
// its monitor copy (or, in the copy's place, the warning that it found no pooled record; an
// event too long to send makes its warning in place of the last two).
inline constexpr std::size_t kReportsPerMIDIEvent = 4;

// The header of a MIDI render event and nothing past it: a host allocates a MIDI event
// at the MIDI event's own size, shorter than the render-event union.
inline AUMIDIEvent midiHeaderOf(const AURenderEvent& event) {
    AUMIDIEvent header;
    __builtin_memcpy(&header, &event, sizeof header);
    return header;
}

// 512 records of 48 bytes: a ring of 1024 would hold a call's error report too, but cost
// 24 KB more an instance, past the 128 KiB one may hold. So a call that brings the most
// MIDI events, each refused by the MIDI-output block, fills the ring, and its error
// report, should it have one, is lost and counted like any other.
using RenderReportRing = MainQueueRing<RenderReport, 512>;
static_assert(kReportsPerMIDIEvent * kScheduledMIDIEventsPerRenderCall <= RenderReportRing::capacity,
              "the reports of the MIDI events one render call carries fit the ring once the main queue has read "
              "those of the calls before");
