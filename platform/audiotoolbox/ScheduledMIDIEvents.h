#pragma once
// The store of MIDI events scheduled into a unit until the render call whose time range
// holds them.
//
// Any number of threads schedule at once and none of them ever waits: each event takes a
// preallocated cell from its lane's free list and is pushed onto one list of arrivals, both
// lock-free. There are two lanes of kScheduledMIDIEventsWaiting cells: one for host threads
// and one for the render thread itself (a thread inside an AURenderThreadScope), so that no
// host flood can take the room of what the render thread schedules (a file player's song).
// A cell holds a message of up to three bytes; a longer one also takes a record from its
// lane's own kScheduledLongMIDIEventsWaiting, which hold a whole render event. An event
// that finds its lane's cells or records used up, or that is longer than
// kScheduledMIDIEventMaxBytes, is lost and counted.
//
// The render side (one render call at a time) takes the arrivals, keeps those not yet due,
// and hands out the due ones as a linked list of render events in time order, the render
// thread's lane first when more are due than a call takes. Short messages are copied out
// and their cells go back to their lanes at once; a long one goes out as a system-exclusive
// render event whose data run on past the header's, as the platform lays them out, in its
// own record, which goes back when the call ends.
//
// `clear()` drops what was scheduled before it and still waits, at once when no render
// call is under way, else at the start of the next one.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audiotoolbox/AudioTypes.h"

// What each limit costs: a unit that takes MIDI makes its store, every byte of it up
// front, with its first schedule block (about 36 KB at these values). An instance of the
// phaser must stay within 128 KiB in all (tests/extension/memory), a limit raised included.
//
// The most bytes a scheduled message may have: as many as the MIDI event records of the
// units hold. Each byte more is one in each long record: about 16 bytes an instance.
inline constexpr std::size_t kScheduledMIDIEventMaxBytes = 256;
// Events that can wait for render calls at once in each lane. Each costs a cell of 24 bytes
// and a 2-byte place in the render side's waiting list, in both lanes: 52 bytes an
// instance (26 KB at 512). Cells are numbered in 16 bits: both lanes stay below 65535.
inline constexpr std::size_t kScheduledMIDIEventsWaiting = 512;
// Of those, the messages longer than three bytes that can wait or be under way in a
// render call at once in each lane. Each is a whole record of 280 bytes (a render event's
// header and kScheduledMIDIEventMaxBytes) in both lanes: 564 bytes an instance with its
// place in the list of those under way, so 8 more cost 4.4 KB.
inline constexpr std::size_t kScheduledLongMIDIEventsWaiting = 8;
// The most scheduled MIDI events one render call hands its unit; later ones wait for the
// next call. Each costs the call a render event of 40 bytes and a 2-byte place in its list
// of those chosen: 42 bytes an instance (5.25 KB at 128).
inline constexpr std::size_t kScheduledMIDIEventsPerRenderCall = 128;

class ScheduledMIDIEvents {
public:
    enum Lane : std::size_t { hostLane, renderLane, laneCount };

    // What was lost since the last `takeLosses()`.
    struct Losses {
        uint64_t lost[laneCount] = {};      // no cell left in the lane
        uint64_t longLost[laneCount] = {};  // no record left for a long message
        uint64_t tooLong = 0;
        uint64_t cleared = 0;  // dropped by `clear()`
        bool any() const {
            return lost[hostLane] || lost[renderLane] || longLost[hostLane] || longLost[renderLane] || tooLong ||
                   cleared;
        }
    };

    ScheduledMIDIEvents();
    ~ScheduledMIDIEvents();
    ScheduledMIDIEvents(const ScheduledMIDIEvents&) = delete;
    ScheduledMIDIEvents& operator=(const ScheduledMIDIEvents&) = delete;

    // Stores one message of `length` bytes in `lane`; an empty message is ignored. True when
    // this event was lost as the first since the losses were last taken. Never waits or
    // allocates.                                                                     [any]
    bool schedule(Lane lane, AUEventSampleTime time, uint8_t cable, std::size_t length, const uint8_t* bytes);

    // Drops the events of both lanes scheduled before it that still wait, counted in the
    // losses: at once when no render call is under way (true when it dropped some), else
    // at the start of the next call. A render call that starts while it drops gets no
    // events; they wait for the next. Never waits.                                  [any]
    bool clear();

    // The events of the render call that starts at `start` and lasts `frames` frames,
    // linked in time order (null for none), valid while the object lives. Times of
    // AUEventSampleTimeImmediate plus an offset become `start` plus the offset in the first
    // call that sees them; an event already late goes out at `start`. A call made while
    // another is under way gets nothing.                                       [render]
    class Call {
    public:
        Call(ScheduledMIDIEvents* store, AUEventSampleTime start, AUAudioFrameCount frames);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
        const AURenderEvent* events() const { return events_; }
        // True when this call dropped what an earlier `clear()` left to it.
        bool cleared() const { return cleared_; }

    private:
        ScheduledMIDIEvents* store_ = nullptr;  // set while this call holds the render side
        const AURenderEvent* events_ = nullptr;
        bool cleared_ = false;
    };

    Losses takeLosses();  // [any]

private:
    struct Cell;
    struct LongEvent;
    using Index = uint16_t;
    static constexpr Index kNone = UINT16_MAX;

    // A lock-free stack of free slots, linked through the slots' `link`; its head carries a
    // change count, so that a thread that read a head which was taken and given back
    // meanwhile fails its exchange.
    struct FreeList {
        std::atomic<uint64_t> head{kNone};
        template <class Slot>
        Index pop(Slot* slots);
        template <class Slot>
        void push(Slot* slots, Index index);
    };

    const AURenderEvent* take(AUEventSampleTime start, AUAudioFrameCount frames);
    void finish();
    // Drops what a `clear()` left to the render side; true when it dropped some. Only by
    // the holder of the render side (`taking_`): a render call, or a `clear()` while no
    // call is under way.                                                          [any]
    bool dropCleared();
    void freeCell(Index index);
    void pushArrival(Index index);
    static bool earlier(const Cell& a, const Cell& b);
    // Moves up to `room` of the due events of `lane`, the earliest first, into `chosen_`.
    void chooseDue(Lane lane, AUEventSampleTime end, std::size_t room);

    std::unique_ptr<Cell[]> cells_;            // kScheduledMIDIEventsWaiting per lane, lane by lane
    std::unique_ptr<LongEvent[]> longEvents_;  // kScheduledLongMIDIEventsWaiting per lane
    FreeList freeCells_[laneCount];
    FreeList freeLongEvents_[laneCount];
    std::atomic<Index> arrivals_{kNone};  // the last cell scheduled, linked to the one before
    std::atomic<uint64_t> order_{0};
    std::atomic<uint64_t> clearedBefore_{0};  // the order of the first event the last clear() kept
    std::atomic<uint64_t> lost_[laneCount] = {};
    std::atomic<uint64_t> longLost_[laneCount] = {};
    std::atomic<uint64_t> tooLong_{0};
    std::atomic<uint64_t> cleared_{0};

    // The render side's own, sized once.
    std::atomic_flag taking_;
    uint64_t droppedBefore_ = 0;
    std::vector<Index> waiting_[laneCount];
    std::vector<Index> chosen_;
    std::vector<Index> longEventsOut_;             // the records the call under way hands out
    std::unique_ptr<AURenderEvent[]> callEvents_;  // the short events one call hands out
};
