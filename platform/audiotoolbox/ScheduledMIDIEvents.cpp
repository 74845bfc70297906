#include "audiotoolbox/ScheduledMIDIEvents.h"

#include <algorithm>
#include <cstring>
#include <new>

// Scheduling and the render side never wait only as long as these never take a lock.
static_assert(std::atomic<uint64_t>::is_always_lock_free, "free lists and counts take no lock");
static_assert(std::atomic<uint16_t>::is_always_lock_free, "links and arrivals take no lock");

namespace {

// A time scheduled as AUEventSampleTimeImmediate plus an offset below this is that many
// frames into the first render call that sees it.
constexpr AUEventSampleTime kImmediateOffsetLimit = AUEventSampleTime(1) << 24;

// The bytes a render event's header holds; a longer message runs on past it.
constexpr std::size_t kShortBytes = sizeof(AUMIDIEvent::data);

}  // namespace

// One scheduled message. `link` chains the cell into its lane's free list or into the
// arrivals, never both at once; `order` counts the schedule calls, so that events of one
// time keep the order they were scheduled in.
struct ScheduledMIDIEvents::Cell {
    AUEventSampleTime time = 0;
    uint64_t order = 0;
    std::atomic<Index> link{kNone};
    uint16_t length = 0;
    uint8_t cable = 0;
    uint8_t data[kShortBytes] = {};  // a longer message's: the index of its LongEvent

    bool isLong() const { return length > kShortBytes; }
    Index longEvent() const {
        Index record = 0;
        std::memcpy(&record, data, sizeof record);
        return record;
    }
};

// A render event laid out as the platform lays out MIDI, with the longest message's data
// running on past its header.
struct ScheduledMIDIEvents::LongEvent {
    alignas(AURenderEvent) unsigned char bytes[offsetof(AUMIDIEvent, data) + kScheduledMIDIEventMaxBytes];
    std::atomic<Index> link{kNone};

    LongEvent() { new (bytes) AURenderEvent{}; }
    AURenderEvent& header() { return *std::launder(reinterpret_cast<AURenderEvent*>(bytes)); }
    uint8_t* data() { return bytes + offsetof(AUMIDIEvent, data); }
};
static_assert(offsetof(AUMIDIEvent, data) + kScheduledMIDIEventMaxBytes >= sizeof(AURenderEvent));
static_assert(ScheduledMIDIEvents::laneCount * kScheduledMIDIEventsWaiting < UINT16_MAX &&
              kScheduledMIDIEventMaxBytes <= UINT16_MAX);

template <class Slot>
ScheduledMIDIEvents::Index ScheduledMIDIEvents::FreeList::pop(Slot* slots) {
    uint64_t old = head.load(std::memory_order_acquire);
    for (;;) {
        const auto index = Index(old);
        if (index == kNone) return kNone;
        const uint64_t next = ((old >> 32) + 1) << 32 | slots[index].link.load(std::memory_order_relaxed);
        if (head.compare_exchange_weak(old, next, std::memory_order_acquire, std::memory_order_acquire)) return index;
    }
}

template <class Slot>
void ScheduledMIDIEvents::FreeList::push(Slot* slots, Index index) {
    uint64_t old = head.load(std::memory_order_relaxed);
    uint64_t next = 0;
    do {
        slots[index].link.store(Index(old), std::memory_order_relaxed);
        next = ((old >> 32) + 1) << 32 | index;
    } while (!head.compare_exchange_weak(old, next, std::memory_order_release, std::memory_order_relaxed));
}

ScheduledMIDIEvents::ScheduledMIDIEvents()
    : cells_(std::make_unique<Cell[]>(laneCount * kScheduledMIDIEventsWaiting)),
      longEvents_(std::make_unique<LongEvent[]>(laneCount * kScheduledLongMIDIEventsWaiting)),
      callEvents_(std::make_unique<AURenderEvent[]>(kScheduledMIDIEventsPerRenderCall)) {
    // The costs the header gives beside its limits rest on these sizes: a waiting event's
    // 52 bytes an instance (a 24-byte cell and a 2-byte place, in each of two lanes), a long
    // record's 564 (280 bytes and a 2-byte place, in each lane), an event of a call's 42 (a
    // 40-byte render event and a 2-byte place), and with them the store's 36.5 KB.
    static_assert(sizeof(Cell) == 24, "a short message's cell stays small");
    static_assert(sizeof(LongEvent) == 280 && sizeof(AURenderEvent) == 40 && sizeof(Index) == 2);
    for (std::size_t lane = 0; lane < laneCount; ++lane) {
        for (std::size_t i = kScheduledMIDIEventsWaiting; i-- > 0;)
            freeCells_[lane].push(cells_.get(), Index(lane * kScheduledMIDIEventsWaiting + i));
        for (std::size_t i = kScheduledLongMIDIEventsWaiting; i-- > 0;)
            freeLongEvents_[lane].push(longEvents_.get(), Index(lane * kScheduledLongMIDIEventsWaiting + i));
        waiting_[lane].reserve(kScheduledMIDIEventsWaiting);
    }
    chosen_.reserve(kScheduledMIDIEventsPerRenderCall);
    longEventsOut_.reserve(laneCount * kScheduledLongMIDIEventsWaiting);
}

ScheduledMIDIEvents::~ScheduledMIDIEvents() = default;

bool ScheduledMIDIEvents::schedule(Lane lane, AUEventSampleTime time, uint8_t cable, std::size_t length,
                                   const uint8_t* bytes) {
    if (length == 0 || !bytes) return false;
    if (length > kScheduledMIDIEventMaxBytes) return tooLong_.fetch_add(1, std::memory_order_relaxed) == 0;
    const Index index = freeCells_[lane].pop(cells_.get());
    if (index == kNone) return lost_[lane].fetch_add(1, std::memory_order_relaxed) == 0;

    Cell& cell = cells_[index];
    if (length > kShortBytes) {
        const Index record = freeLongEvents_[lane].pop(longEvents_.get());
        if (record == kNone) {
            freeCells_[lane].push(cells_.get(), index);
            return longLost_[lane].fetch_add(1, std::memory_order_relaxed) == 0;
        }
        std::memcpy(longEvents_[record].data(), bytes, length);
        std::memcpy(cell.data, &record, sizeof record);
    } else {
        std::memset(cell.data, 0, sizeof cell.data);
        std::memcpy(cell.data, bytes, length);
    }
    cell.time = time;
    cell.order = order_.fetch_add(1, std::memory_order_relaxed);
    cell.length = uint16_t(length);
    cell.cable = cable;
    pushArrival(index);
    return false;
}

void ScheduledMIDIEvents::pushArrival(Index index) {
    Index last = arrivals_.load(std::memory_order_relaxed);
    do {
        cells_[index].link.store(last, std::memory_order_relaxed);
    } while (!arrivals_.compare_exchange_weak(last, index, std::memory_order_release, std::memory_order_relaxed));
}

void ScheduledMIDIEvents::freeCell(Index index) {
    const Cell& cell = cells_[index];
    if (cell.isLong()) {
        const Index record = cell.longEvent();
        freeLongEvents_[record / kScheduledLongMIDIEventsWaiting].push(longEvents_.get(), record);
    }
    freeCells_[index / kScheduledMIDIEventsWaiting].push(cells_.get(), index);
}

// The mark and the render side's flag are sequentially consistent, so that a render call
// that starts after a clear() found one under way sees its mark.
bool ScheduledMIDIEvents::clear() {
    const uint64_t before = order_.load(std::memory_order_relaxed);
    uint64_t mark = clearedBefore_.load();
    while (mark < before && !clearedBefore_.compare_exchange_weak(mark, before)) {
    }
    if (taking_.test_and_set()) return false;
    const bool dropped = dropCleared();
    taking_.clear();
    return dropped;
}

bool ScheduledMIDIEvents::dropCleared() {
    const uint64_t before = clearedBefore_.load();
    if (before <= droppedBefore_) return false;
    droppedBefore_ = before;
    uint64_t dropped = 0;
    const auto drop = [&](Index index) {
        if (cells_[index].order >= before) return false;
        freeCell(index);
        ++dropped;
        return true;
    };
    for (auto& waiting : waiting_) std::erase_if(waiting, drop);
    // Those scheduled since go back to the arrivals.
    for (Index index = arrivals_.exchange(kNone, std::memory_order_acquire); index != kNone;) {
        const Index next = cells_[index].link.load(std::memory_order_relaxed);
        if (!drop(index)) pushArrival(index);
        index = next;
    }
    if (dropped == 0) return false;
    cleared_.fetch_add(dropped, std::memory_order_relaxed);
    return true;
}

bool ScheduledMIDIEvents::earlier(const Cell& a, const Cell& b) {
    return a.time != b.time ? a.time < b.time : a.order < b.order;
}

void ScheduledMIDIEvents::chooseDue(Lane lane, AUEventSampleTime end, std::size_t room) {
    auto& waiting = waiting_[lane];
    const auto byTime = [this](Index a, Index b) { return earlier(cells_[a], cells_[b]); };
    const auto due = std::partition(waiting.begin(), waiting.end(), [&](Index i) { return cells_[i].time < end; });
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
    for (Index index = arrivals_.exchange(kNone, std::memory_order_acquire); index != kNone;) {
        Cell& cell = cells_[index];
        if (cell.time >= AUEventSampleTimeImmediate && cell.time < AUEventSampleTimeImmediate + kImmediateOffsetLimit)
            cell.time = start + (cell.time - AUEventSampleTimeImmediate);
        waiting_[index / kScheduledMIDIEventsWaiting].push_back(index);
        index = cell.link.load(std::memory_order_relaxed);
    }
    const AUEventSampleTime end = start + AUEventSampleTime(frames);
    chooseDue(renderLane, end, kScheduledMIDIEventsPerRenderCall);
    chooseDue(hostLane, end, kScheduledMIDIEventsPerRenderCall - chosen_.size());
    std::sort(chosen_.begin(), chosen_.end(), [this](Index a, Index b) { return earlier(cells_[a], cells_[b]); });
    // Short messages are copied out, so that their cells take new events while the call
    // runs; a long one goes out in its record.
    const AURenderEvent* first = nullptr;
    AURenderEvent* previous = nullptr;
    for (std::size_t i = 0; i < chosen_.size(); ++i) {
        const Index index = chosen_[i];
        const Cell& cell = cells_[index];
        AURenderEvent* event = &callEvents_[i];
        if (cell.isLong()) {
            event = &longEvents_[cell.longEvent()].header();
            longEventsOut_.push_back(cell.longEvent());
        } else {
            std::memcpy(event->MIDI.data, cell.data, kShortBytes);
        }
        AUMIDIEvent& midi = event->MIDI;
        midi.next = nullptr;
        midi.eventSampleTime = std::max(cell.time, start);
        midi.eventType = cell.isLong() ? AURenderEventMIDISysEx : AURenderEventMIDI;
        midi.length = cell.length;
        midi.cable = cell.cable;
        if (previous) previous->MIDI.next = event;
        else first = event;
        previous = event;
        freeCells_[index / kScheduledMIDIEventsWaiting].push(cells_.get(), index);
    }
    chosen_.clear();
    return first;
}

void ScheduledMIDIEvents::finish() {
    for (const Index record : longEventsOut_)
        freeLongEvents_[record / kScheduledLongMIDIEventsWaiting].push(longEvents_.get(), record);
    longEventsOut_.clear();
    taking_.clear();
}

ScheduledMIDIEvents::Call::Call(ScheduledMIDIEvents* store, AUEventSampleTime start, AUAudioFrameCount frames) {
    if (!store || store->taking_.test_and_set()) return;
    store_ = store;
    cleared_ = store->dropCleared();
    events_ = store->take(start, frames);
}

ScheduledMIDIEvents::Call::~Call() {
    if (store_) store_->finish();
}

ScheduledMIDIEvents::Losses ScheduledMIDIEvents::takeLosses() {
    Losses losses;
    for (std::size_t lane = 0; lane < laneCount; ++lane) {
        losses.lost[lane] = lost_[lane].exchange(0, std::memory_order_relaxed);
        losses.longLost[lane] = longLost_[lane].exchange(0, std::memory_order_relaxed);
    }
    losses.tooLong = tooLong_.exchange(0, std::memory_order_relaxed);
    losses.cleared = cleared_.exchange(0, std::memory_order_relaxed);
    return losses;
}
