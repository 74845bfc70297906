#include "audiotoolbox/ScheduledMIDIEvents.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// A time scheduled as AUEventSampleTimeImmediate plus an offset below this is that many
// frames into the first render call that sees it.
constexpr AUEventSampleTime kImmediateOffsetLimit = AUEventSampleTime(1) << 24;

// A render event's header with the longest message's data running on past it.
constexpr std::size_t kEventBytes =
    std::max(sizeof(AURenderEvent), offsetof(AUMIDIEvent, data) + kScheduledMIDIEventMaxBytes);

}  // namespace

// A render event laid out as the platform lays out MIDI: its data run on past the header.
struct ScheduledMIDIEvents::Event {
    alignas(AURenderEvent) unsigned char bytes[kEventBytes] = {};

    Event() { new (bytes) AURenderEvent{}; }
    AURenderEvent& header() { return *std::launder(reinterpret_cast<AURenderEvent*>(bytes)); }
    uint8_t* data() { return bytes + offsetof(AUMIDIEvent, data); }
    // The header and as many data bytes as it counts.
    std::size_t size() { return std::max(sizeof(AUMIDIEvent), offsetof(AUMIDIEvent, data) + header().MIDI.length); }
};

// One scheduled message. `link` chains the cell into its lane's free list or into the
// arrivals, never both at once; `order` counts the schedule calls, so that events of one
// time keep the order they were scheduled in.
struct ScheduledMIDIEvents::Cell {
    AUEventSampleTime time = 0;
    uint64_t order = 0;
    std::atomic<uint32_t> link{kNone};
    Event event;
};

ScheduledMIDIEvents::ScheduledMIDIEvents()
    : cells_(std::make_unique<Cell[]>(laneCount * kScheduledMIDIEventsWaiting)),
      callEvents_(std::make_unique<Event[]>(kScheduledMIDIEventsPerRenderCall)) {
    for (std::size_t lane = 0; lane < laneCount; ++lane) {
        const auto first = uint32_t(lane * kScheduledMIDIEventsWaiting);
        for (uint32_t i = 0; i < kScheduledMIDIEventsWaiting; ++i)
            cells_[first + i].link.store(i + 1 < kScheduledMIDIEventsWaiting ? first + i + 1 : kNone,
                                         std::memory_order_relaxed);
        free_[lane].store(first, std::memory_order_relaxed);
        waiting_[lane].reserve(kScheduledMIDIEventsWaiting);
    }
    chosen_.reserve(kScheduledMIDIEventsPerRenderCall);
}

ScheduledMIDIEvents::~ScheduledMIDIEvents() = default;

bool ScheduledMIDIEvents::schedule(Lane lane, AUEventSampleTime time, uint8_t cable, std::size_t length,
                                   const uint8_t* bytes) {
    if (length == 0 || !bytes) return false;
    if (length > kScheduledMIDIEventMaxBytes) return tooLong_.fetch_add(1, std::memory_order_relaxed) == 0;
    const uint32_t index = popFree(lane);
    if (index == kNone) return lost_[lane].fetch_add(1, std::memory_order_relaxed) == 0;

    Cell& cell = cells_[index];
    cell.time = time;
    cell.order = order_.fetch_add(1, std::memory_order_relaxed);
    AUMIDIEvent& midi = cell.event.header().MIDI;
    midi.next = nullptr;
    midi.eventSampleTime = time;
    midi.eventType = length > sizeof midi.data ? AURenderEventMIDISysEx : AURenderEventMIDI;
    midi.length = uint16_t(length);
    midi.cable = cable;
    std::memcpy(cell.event.data(), bytes, length);

    uint32_t last = arrivals_.load(std::memory_order_relaxed);
    do {
        cell.link.store(last, std::memory_order_relaxed);
    } while (!arrivals_.compare_exchange_weak(last, index, std::memory_order_release, std::memory_order_relaxed));
    return false;
}

// The free lists are stacks whose head carries a change count, so that a thread that read
// a head which was taken and given back meanwhile fails its exchange.
uint32_t ScheduledMIDIEvents::popFree(Lane lane) {
    uint64_t head = free_[lane].load(std::memory_order_acquire);
    for (;;) {
        const auto index = uint32_t(head);
        if (index == kNone) return kNone;
        const uint64_t next = ((head >> 32) + 1) << 32 | cells_[index].link.load(std::memory_order_relaxed);
        if (free_[lane].compare_exchange_weak(head, next, std::memory_order_acquire, std::memory_order_acquire))
            return index;
    }
}

void ScheduledMIDIEvents::pushFree(uint32_t index) {
    auto& list = free_[index / kScheduledMIDIEventsWaiting];
    uint64_t head = list.load(std::memory_order_relaxed);
    uint64_t next = 0;
    do {
        cells_[index].link.store(uint32_t(head), std::memory_order_relaxed);
        next = ((head >> 32) + 1) << 32 | index;
    } while (!list.compare_exchange_weak(head, next, std::memory_order_release, std::memory_order_relaxed));
}

bool ScheduledMIDIEvents::earlier(const Cell& a, const Cell& b) {
    return a.time != b.time ? a.time < b.time : a.order < b.order;
}

void ScheduledMIDIEvents::chooseDue(Lane lane, AUEventSampleTime end, std::size_t room) {
    auto& waiting = waiting_[lane];
    const auto byTime = [this](uint32_t a, uint32_t b) { return earlier(cells_[a], cells_[b]); };
    const auto due = std::partition(waiting.begin(), waiting.end(), [&](uint32_t i) { return cells_[i].time < end; });
    auto taken = due;
    if (std::size_t(due - waiting.begin()) > room) {
        taken = waiting.begin() + std::ptrdiff_t(room);
        std::nth_element(waiting.begin(), taken, due, byTime);
    }
    chosen_.insert(chosen_.end(), waiting.begin(), taken);
    waiting.erase(waiting.begin(), taken);
}

// In place throughout: partitioning, selecting and sorting allocate nothing.
const AURenderEvent* ScheduledMIDIEvents::take(AUEventSampleTime start, AUAudioFrameCount frames) {
    for (uint32_t index = arrivals_.exchange(kNone, std::memory_order_acquire); index != kNone;) {
        Cell& cell = cells_[index];
        if (cell.time >= AUEventSampleTimeImmediate && cell.time < AUEventSampleTimeImmediate + kImmediateOffsetLimit)
            cell.time = start + (cell.time - AUEventSampleTimeImmediate);
        waiting_[index / kScheduledMIDIEventsWaiting].push_back(index);
        index = cell.link.load(std::memory_order_relaxed);
    }
    const AUEventSampleTime end = start + AUEventSampleTime(frames);
    chooseDue(renderLane, end, kScheduledMIDIEventsPerRenderCall);
    chooseDue(hostLane, end, kScheduledMIDIEventsPerRenderCall - chosen_.size());
    std::sort(chosen_.begin(), chosen_.end(), [this](uint32_t a, uint32_t b) { return earlier(cells_[a], cells_[b]); });
    // Copied out, so that the cells take new events while the call runs.
    AURenderEvent* previous = nullptr;
    for (std::size_t i = 0; i < chosen_.size(); ++i) {
        Cell& cell = cells_[chosen_[i]];
        Event& event = callEvents_[i];
        std::memcpy(event.bytes, cell.event.bytes, cell.event.size());
        AUMIDIEvent& midi = event.header().MIDI;
        midi.eventSampleTime = std::max(cell.time, start);
        midi.next = nullptr;
        if (previous) previous->MIDI.next = &event.header();
        previous = &event.header();
        pushFree(chosen_[i]);
    }
    const AURenderEvent* first = chosen_.empty() ? nullptr : &callEvents_[0].header();
    chosen_.clear();
    return first;
}

void ScheduledMIDIEvents::finish() { taking_.clear(std::memory_order_release); }

ScheduledMIDIEvents::Call::Call(ScheduledMIDIEvents* store, AUEventSampleTime start, AUAudioFrameCount frames) {
    if (!store || store->taking_.test_and_set(std::memory_order_acquire)) return;
    store_ = store;
    events_ = store->take(start, frames);
}

ScheduledMIDIEvents::Call::~Call() {
    if (store_) store_->finish();
}

ScheduledMIDIEvents::Losses ScheduledMIDIEvents::takeLosses() {
    Losses losses;
    for (std::size_t lane = 0; lane < laneCount; ++lane)
        losses.lost[lane] = lost_[lane].exchange(0, std::memory_order_relaxed);
    losses.tooLong = tooLong_.exchange(0, std::memory_order_relaxed);
    return losses;
}
