// The render step of AUMIDISequencer: runs on the render thread and neither allocates,
// locks nor touches a file in steady state.

#include <algorithm>
#include <cstring>

#include "common/Logging.h"
#include "common/MIDIConstants.h"
#include "midi/realtime/AUMIDISequencer.h"
#include "midi/sequence/RenderEventList.h"

namespace {

int64_t truncated(double value) { return static_cast<int64_t>(value); }

}  // namespace

// ---- List swaps ----

bool AUMIDISequencer::beginSwap() {
    // The flag is raised before the guard count is read. If any ListGuard is live, the flag is
    // dropped again and false is returned, so the render thread never waits: the caller skips its
    // swap and tries again on a later call.
    swapping.store(true);
    if (listGuards.load() != 0) {
        swapping.store(false);
        return false;
    }
    return true;
}

void AUMIDISequencer::endSwap() { swapping.store(false); }

// True when at least one of the four retired slots is empty. A swap goes ahead only when the
// outgoing list has a slot to go to; with all four full, the swap waits for a later call.
bool AUMIDISequencer::retireSlotFree() const {
    return std::any_of(retired.begin(), retired.end(), [](const auto& slot) { return slot.load() == nullptr; });
}

// Stores the list in the first empty slot. Both callers check retireSlotFree() within the same
// swap, and only this thread fills slots, so a slot is found.
void AUMIDISequencer::retire(EventList* list) {
    for (auto& slot : retired)
        if (slot.load() == nullptr) {
            slot.store(list);
            return;
        }
}

// Swaps in a list prepared on the control side. The outgoing list goes to a retired slot for the
// control thread to free. The index and both positions go to 0 only when the new list asks for a
// rewind; otherwise playing goes on at the same index in the new list.
void AUMIDISequencer::adoptPending() {
    if (!beginSwap()) return;
    EventList* next = pending.load(std::memory_order_acquire);
    if (next && retireSlotFree()) {
        pending.store(nullptr, std::memory_order_release);
        retire(current.exchange(next, std::memory_order_acq_rel));
        if (next->rewind) {
            currentEventIndex = 0;
            sequencerPosition = 0;
            sequencerPositionV = 0;
        }
    }
    endSwap();
}

// Unlike a pending list, a deferred list always starts from index 0. It also clears isLoadPending.
// The delegate learns of the load only through the notice ring, posted after the swap flag is
// down.
void AUMIDISequencer::adoptDeferred() {
    if (!beginSwap()) return;
    bool loaded = false;
    EventList* next = deferred.load(std::memory_order_acquire);
    if (next && retireSlotFree()) {
        deferred.store(nullptr, std::memory_order_release);
        retire(current.exchange(next, std::memory_order_acq_rel));
        currentEventIndex = 0;
        sequencerPosition = 0;
        sequencerPositionV = 0;
        isLoadPending = false;
        loaded = true;
    }
    endSwap();
    if (loaded) notify(Notice{Notice::Kind::loaded});
}

// ---- Records ----

AURenderEvent* AUMIDISequencer::acquireRecord() {
    // When the free list is empty, the record is heap-allocated rather than taken from the pool. A
    // reused pooled record is reset to a default value, so no stale next link or data survives
    // into the new result list.
    if (freeRecords.empty()) return new AURenderEvent{};
    AURenderEvent* record = freeRecords.back();
    freeRecords.pop_back();
    *record = AURenderEvent{};
    return record;
}

// Only addresses inside recordPool's storage go back to the free list. Any record made by new in
// acquireRecord is deleted here instead.
void AUMIDISequencer::releaseRecord(AURenderEvent* record) {
    if (record >= recordPool.data() && record < recordPool.data() + recordPool.size()) freeRecords.push_back(record);
    else delete record;
}

// Builds the singly linked result list through head.next. lastResult is the head that process
// returns, and lastAppended is the tail, so each append takes constant time.
void AUMIDISequencer::appendRecord(const AUMIDIEvent& header) {
    AURenderEvent* record = acquireRecord();
    record->MIDI = render_list::carried(header);
    if (lastAppended) lastAppended->head.next = record;
    else lastResult = record;
    lastAppended = record;
}

// The next link is read before the record is released, because release may delete it. process
// calls this first, so the list returned by one call stays valid until the next call.
void AUMIDISequencer::deallocateRealtimeEventListHead() {
    AURenderEvent* record = lastResult;
    while (record) {
        AURenderEvent* following = record->head.next;
        releaseRecord(record);
        record = following;
    }
    lastResult = nullptr;
    lastAppended = nullptr;
}

// Note and sustain bookkeeping on a pooled copy, so that the sounding notes never hold
// the last reference to a record of a list.
void AUMIDISequencer::track(const AUMIDIEventEx& event) {
    const AUMIDIEvent header = event.event();
    // Only notes and the sustain controller are tracked; every other message returns here.
    if (!isNote(header) && !isController(header, CONTROLLER_SUSTAIN)) return;
    AUMIDIEventExPtr copy;
    // Scans the pool round robin from notePoolIndex, at most one full turn. An entry whose
    // use_count is 1 is held only by the pool, so it can be overwritten. With an empty pool the
    // loop never runs, which also avoids a modulo by zero.
    for (std::size_t tried = 0; tried < notePool.size(); ++tried) {
        auto& candidate = notePool[notePoolIndex];
        notePoolIndex = (notePoolIndex + 1) % notePool.size();
        if (candidate.use_count() == 1) {
            copy = candidate;
            break;
        }
    }
    // Reached only when every pooled copy is still referenced elsewhere, or the pool is empty.
    if (!copy) copy = std::make_shared<AUMIDIEventEx>(AURenderEventMIDI, std::vector<uint8_t>(3, 0), 3, 0);
    copy->InitializeWith(render_list::carried(header));
    trackEvents(copy);
}

// Only the first 128 bytes are kept, so a 200-byte meta event keeps 128. The next link is cleared
// so that no pointer into the list reaches the control side. The time is the render time, not the
// list time.
void AUMIDISequencer::keepSpecial(const AUMIDIEventEx& event, int64_t renderTime) {
    SpecialRecord record;
    record.header = event.event();
    record.header.next = nullptr;
    record.header.eventSampleTime = renderTime;
    record.count = uint16_t(std::min<std::size_t>(event.length(), SPECIAL_BYTES));
    std::memcpy(record.bytes, event.data(), record.count);
    specials.push(record);
}

void AUMIDISequencer::report(const Report& record) { mailbox->reports.post(record); }

void AUMIDISequencer::notify(const Notice& notice) { mailbox->notices.post(notice); }

// Runs on the main queue. For seek and stop reports, value holds the seek position; for early and
// late reports, it holds the window speed.
void AUMIDISequencer::printReport(const Report& r) {
    switch (r.kind) {
    case Report::Kind::stop: debugprint("AUMIDISequencer::stop()"); return;
    case Report::Kind::seek: debugprint("AUMIDISequencer::seek(" + AUMIDISequencer::decimal(r.value) + ")"); return;
    case Report::Kind::future:
    case Report::Kind::past: break;
    }
    const bool future = r.kind == Report::Kind::future;
    debugprint("sequencer position: " + std::to_string(r.position));
    debugprint(future ? "AUMIDISequencer::WARNING: A MIDI events is out of the timeframe (in the future) and will be "
                        "scheduled earlier."
                      : "AUMIDISequencer::WARNING: A MIDI events is out of the timeframe (in the past) and will be "
                        "scheduled now.");
    debugprint("expected frame time: " + std::to_string(r.time));
    debugprint(future ? "allowed frame max: " + std::to_string(r.windowEnd)
                      : "allowed frame min: " + std::to_string(r.windowStart));
    // The offset is always renderTime minus windowEnd, even for a past report. With renderTime 900
    // and windowEnd 1536, this prints "current: 900 (-636)".
    debugprint("current: " + std::to_string(r.renderTime) + (future ? " (+" : " (") +
               std::to_string(r.renderTime - r.windowEnd) + ")");
    // The bpm shown assumes 120 at speed 1, so a speed of 1.5 prints 180.0.
    debugprint("tempo factor: " + AUMIDISequencer::decimal(r.value) + " (" + AUMIDISequencer::decimal(120.0 * r.value) +
               ") bpm");
}

// ---- Messages queued by the render thread itself ----

void AUMIDISequencer::queueLocal(uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2) {
    // When all 1024 slots are full, the message is dropped without being counted. Setting seeking
    // makes the next process call release the sounding notes.
    if (localCount >= localQueue.size()) return;
    localQueue[localCount++] = message(channel, status, data1, data2);
    seeking = true;
}

// Queues 80 messages, 5 for each of the 16 channels. They go out at the end of the next call's
// buffer, because this call has already appended its queued messages.
void AUMIDISequencer::stopFromRender() {
    report(Report{Report::Kind::stop});
    for (uint8_t c = 0; c < 16; ++c) queueLocal(STATUS_CONTROLLER, c, CONTROLLER_NOTES_OFF, 0);
    for (uint8_t c = 0; c < 16; ++c) queueLocal(STATUS_CONTROLLER, c, CONTROLLER_SOUNDS_OFF, 0);
    for (uint8_t c = 0; c < 16; ++c) {
        queueLocal(STATUS_CONTROLLER, c, CONTROLLER_RESET_CONTROLLERS, 0);
        queueLocal(STATUS_CONTROLLER, c, CONTROLLER_SUSTAIN, 0);
    }
    for (uint8_t c = 0; c < 16; ++c) queueLocal(STATUS_PROGRAM, c, 0, 0);
}

// The rewind of a wrap or a stop: back to list time 0 and index 0.
void AUMIDISequencer::endOfList(const AUMIDIEvent& last) {
    const auto rewindHere = [this] {
        zeroTransport();
        Report seek{Report::Kind::seek};
        seek.value = 0.0;
        report(seek);
        seeking = true;
    };
    if (isLooping.load()) {
        // The count is read before the rewind because zeroTransport() sets it back to 0; with
        // before at 2, the delegate is told 3. A deferred load is taken only here, at a wrap.
        const int64_t before = loopCount.load();
        rewindHere();
        loopCount = before + 1;
        sequencerStartTime += last.eventSampleTime;
        notify(Notice{Notice::Kind::looped, before + 1});
        if (isLoadPending.load()) adoptDeferred();
    } else {
        // The stop messages are queued before the rewind. After the rewind, stopped keeps the
        // following calls from playing file events.
        stopFromRender();
        rewindHere();
        stopped = true;
        notify(Notice{Notice::Kind::finished});
    }
}

// ---- The render step ----

AURenderEvent* AUMIDISequencer::process(int64_t time, int64_t frameCount) {
    deallocateRealtimeEventListHead();
    const EventList& list = beginRenderCall(time, frameCount);
    // The list plays at the product of the two factors, so a tempo factor of 1.5 and a rate of 2
    // give 3.0.
    const double speed = tempoFactor.load() * tempoRate.load();
    if (list.events.empty() && localCount == 0 && messages.empty()) return nullptr;

    const bool wasSeeking = seeking.exchange(false);
    // seeking is cleared here whether or not the stop flag is set, so one seek releases the notes
    // once.
    if (stopped.load() || wasSeeking) releaseSoundingNotes(time);
    appendQueuedMessages(time + frameCount);
    // A suspend time at or after this buffer's start holds back the file events, but not the
    // queued messages.
    if (stopped.load() || suspendTime.load() >= time) return lastResult;
    playDueEvents(list, time, frameCount, speed);
    return lastResult;
}

const AUMIDISequencer::EventList& AUMIDISequencer::beginRenderCall(int64_t time, int64_t frameCount) {
    // The pending swap happens first, so the whole call reads one list.
    adoptPending();
    currentFrames = frameCount;
    currentSampleTime = time;
    return *current.load(std::memory_order_acquire);
}

// After a stop or a seek: every sounding note ends at the buffer's start.
void AUMIDISequencer::releaseSoundingNotes(int64_t time) {
    // Each tracked entry is resent at the buffer's start with its third byte set to 0; a note-on
    // with velocity 0 ends the note. The sustain state is then cleared for every channel.
    if (runningNotes.empty()) return;
    for (const auto& note : runningNotes) {
        AUMIDIEvent release = note->event();
        release.eventSampleTime = time;
        release.data[2] = 0;
        appendRecord(release);
    }
    runningNotes.clear();
    std::fill(isSustained.begin(), isSustained.end(), false);
}

// The messages of the render thread itself, then those queued by control threads, all
// at the end of the buffer.
void AUMIDISequencer::appendQueuedMessages(int64_t injectedTime) {
    const auto appendAt = [&](AUMIDIEvent e) {
        e.eventSampleTime = injectedTime;
        appendRecord(e);
    };
    for (std::size_t i = 0; i < localCount; ++i) appendAt(localQueue[i]);
    localCount = 0;
    messages.consume(appendAt);
}

// Bit n of the mask stands for channel n. Status 0x93 tests bit 3.
bool AUMIDISequencer::passesChannelMask(uint8_t status, uint16_t channels) { return (channels >> (status & 0x0F)) & 1; }

// Meta events are never filtered by either mask. The kinds bit is the status's high nibble, so
// 0x93 tests bit 9, the bit for note-ons.
AUMIDISequencer::Route AUMIDISequencer::routeOf(uint8_t status, uint16_t channels, uint16_t kinds) {
    if (status < STATUS_NOTEOFF || status == STATUS_SYSEX) return Route::skip;
    if (status == STATUS_META) return Route::special;
    if (!passesChannelMask(status, channels) || ((kinds >> (status >> 4)) & 1)) return Route::skip;
    return Route::play;
}

// An event due outside the buffer is reported and moved to its edge: a late one is sent
// at once (a late note is dropped), an early one at the buffer's end.
void AUMIDISequencer::playInWindow(const AUMIDIEventEx& record, int64_t renderTime, const RenderWindow& window) {
    // A late note is dropped before track, so it never counts as sounding. Messages inside the
    // window keep their exact render time.
    AUMIDIEvent out = record.event();
    out.eventSampleTime = renderTime;
    if (renderTime > window.end || renderTime < window.start) {
        Report late{renderTime > window.end ? Report::Kind::future : Report::Kind::past};
        late.position = window.position;
        late.time = window.start;
        late.windowStart = window.start;
        late.windowEnd = window.end;
        late.renderTime = renderTime;
        late.value = window.speed;
        report(late);
        if (renderTime > window.end) {
            out.eventSampleTime = window.end;
        } else {
            out.eventSampleTime = AUEventSampleTimeImmediate;
            if (isNote(out)) return;
        }
    }
    track(record);
    appendRecord(out);
}

// The file-event pass: the list's records up to the buffer's end on the list's own time
// axis, which runs at `speed` against the host's.
void AUMIDISequencer::playDueEvents(const EventList& list, int64_t time, int64_t frameCount, double speed) {
    // The list time runs at speed against host time. With positionV 0, 512 frames and speed 1.5,
    // virtualEnd is 768. A record at list time 600 then renders at start + 400.
    const int64_t position = std::max<int64_t>(0, time - sequencerStartTime.load());
    sequencerPosition = position;
    const RenderWindow window{time, time + frameCount, position, speed};
    const int64_t positionV = sequencerPositionV.load();
    const int64_t virtualEnd = positionV + truncated(double(window.end - window.start) * window.speed);
    const double inverse = 1.0 / window.speed;
    const uint16_t channels = channelMask.load();
    const uint16_t kinds = statusMask.load();
    const auto& events = list.events;
    const int64_t count = static_cast<int64_t>(events.size());
    const int64_t first = std::clamp<int64_t>(currentEventIndex.load(), 0, count);
    bool ended = false;

    // The index is stored on every step. The record that breaks the loop is therefore examined
    // again at the next call.
    for (int64_t i = first; i < count; ++i) {
        currentEventIndex = i;
        const AUMIDIEventEx& record = *events[std::size_t(i)];
        const AUMIDIEvent e = record.event();
        if (e.eventSampleTime > virtualEnd) break;
        const int64_t renderTime = window.start + truncated(double(e.eventSampleTime - positionV) * inverse);
        switch (routeOf(e.data[0], channels, kinds)) {
        case Route::skip: break;
        case Route::special: keepSpecial(record, renderTime); break;
        case Route::play: playInWindow(record, renderTime, window); break;
        }
        if (i == count - 1) {
            // `list` may be retired by a deferred load here: nothing reads it afterwards.
            endOfList(e);
            ended = true;
        }
    }
    // After a wrap or a stop, zeroTransport has already reset positionV, so it is not advanced.
    if (!ended) sequencerPositionV = virtualEnd;
}

// Returns an array instead of the linked records. Times are not scaled by speed: the window is
// position + frameCount on the list axis. Only the channel mask filters; there is no status mask,
// meta routing or late handling. Each time is sequencerStartTime plus the record's list time.
std::vector<AUMIDIEvent> AUMIDISequencer::processInternal(int64_t time, int64_t frameCount) {
    const EventList& list = beginRenderCall(time, frameCount);
    std::vector<AUMIDIEvent> result;
    if (list.events.empty() || stopped.load()) return result;
    result.reserve(std::size_t(MAXEVENTS));
    const int64_t position = std::max<int64_t>(0, time - sequencerStartTime.load());
    sequencerPosition = position;
    const int64_t windowEnd = position + frameCount;
    const uint16_t channels = channelMask.load();
    const auto& events = list.events;
    const int64_t count = static_cast<int64_t>(events.size());
    for (int64_t i = std::clamp<int64_t>(currentEventIndex.load(), 0, count); i < count; ++i) {
        currentEventIndex = i;
        const AUMIDIEventEx& record = *events[std::size_t(i)];
        AUMIDIEvent e = record.event();
        if (e.eventSampleTime > windowEnd) break;
        if (!passesChannelMask(e.data[0], channels)) continue;
        const int64_t t = sequencerStartTime.load() + e.eventSampleTime;
        if (i == count - 1) {
            // The array form performs no deferred load.
            const bool waiting = isLoadPending.exchange(false);
            endOfList(e);
            // Restoring the flag leaves the deferred list waiting for a wrap inside process.
            if (waiting) isLoadPending = true;
        }
        e.next = nullptr;
        e.eventSampleTime = t;
        result.push_back(render_list::carried(e));
        track(record);
    }
    return result;
}
