#pragma once
// The store of MIDI events scheduled into a unit until the render call whose time range
// holds them.
//
// Any number of threads schedule at once and none of them ever waits: each event takes a
// preallocated cell from its lane's free list and is pushed onto one list of arrivals, both
// lock-free. There are two lanes of kScheduledMIDIEventsWaiting cells: one for host threads
// and one for the render thread itself (a thread inside an AURenderThreadScope), so that no
// host flood can take the room of what the render thread schedules (a file player's song).
// An event that finds its lane full, or that is longer than kScheduledMIDIEventMaxBytes,
// is lost and counted.
//
// The render side (one render call at a time) takes the arrivals, keeps those not yet due,
// and hands out copies of the due ones as a linked list of render events in time order,
// the render thread's lane first when more are due than a call takes; their cells go back
// to their lanes at once. A message of more than three bytes goes out as a
// system-exclusive render event whose data run on past the header's, as the platform lays
// them out.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audiotoolbox/AudioTypes.h"

// The most bytes a scheduled message may have: as many as the MIDI event records of the
// units hold.
inline constexpr std::size_t kScheduledMIDIEventMaxBytes = 256;
// Events that can wait for render calls at once in each lane.
inline constexpr std::size_t kScheduledMIDIEventsWaiting = 512;
// The most scheduled MIDI events one render call hands its unit; later ones wait for the
// next call.
inline constexpr std::size_t kScheduledMIDIEventsPerRenderCall = 128;

class ScheduledMIDIEvents {
public:
    enum Lane : std::size_t { hostLane, renderLane, laneCount };

    // What was lost since the last `takeLosses()`.
    struct Losses {
        uint64_t lost[laneCount] = {};
        uint64_t tooLong = 0;
        bool any() const { return lost[hostLane] || lost[renderLane] || tooLong; }
    };

    ScheduledMIDIEvents();
    ~ScheduledMIDIEvents();
    ScheduledMIDIEvents(const ScheduledMIDIEvents&) = delete;
    ScheduledMIDIEvents& operator=(const ScheduledMIDIEvents&) = delete;

    // Stores one message of `length` bytes in `lane`; an empty message is ignored. True when
    // this event was lost as the first since the losses were last taken. Never waits or
    // allocates.                                                                     [any]
    bool schedule(Lane lane, AUEventSampleTime time, uint8_t cable, std::size_t length, const uint8_t* bytes);

    // The events of the render call that starts at `start` and lasts `frames` frames,
    // linked in time order (null for none), valid while the object lives. Times of AUEventSampleTimeImmediate plus an offset
    // become `start` plus the offset in the first call that sees them; an event already
    // late goes out at `start`. A call made while another is under way gets nothing.
    //                                                                          [render]
    class Call {
    public:
        Call(ScheduledMIDIEvents* store, AUEventSampleTime start, AUAudioFrameCount frames);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
        const AURenderEvent* events() const { return events_; }

    private:
        ScheduledMIDIEvents* store_ = nullptr;  // set while this call holds the render side
        const AURenderEvent* events_ = nullptr;
    };

    Losses takeLosses();  // [any]

private:
    struct Event;
    struct Cell;
    static constexpr uint32_t kNone = UINT32_MAX;

    const AURenderEvent* take(AUEventSampleTime start, AUAudioFrameCount frames);
    void finish();

    uint32_t popFree(Lane lane);
    void pushFree(uint32_t index);
    static bool earlier(const Cell& a, const Cell& b);
    // Moves up to `room` of the due events of `lane`, the earliest first, into `chosen_`.
    void chooseDue(Lane lane, AUEventSampleTime end, std::size_t room);

    std::unique_ptr<Cell[]> cells_;  // kScheduledMIDIEventsWaiting per lane, lane by lane
    std::atomic<uint64_t> free_[laneCount];  // a change count above the index of the first free cell
    std::atomic<uint32_t> arrivals_{kNone};  // the last cell scheduled, linked to the one before
    std::atomic<uint64_t> order_{0};
    std::atomic<uint64_t> lost_[laneCount] = {};
    std::atomic<uint64_t> tooLong_{0};

    // The render side's own, sized once.
    std::atomic_flag taking_;
    std::vector<uint32_t> waiting_[laneCount];
    std::vector<uint32_t> chosen_;
    std::unique_ptr<Event[]> callEvents_;  // what one call hands out
};
