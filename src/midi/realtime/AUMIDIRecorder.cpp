/*
 * Moves sample-timed MIDI events from the render side into the monitor's held list in two steps.
 * record() copies an event into a fixed-size Record, rebased to the start time and stamped with
 * the current take, and posts it on the ring; readRecord() on the main queue rebuilds an
 * AUMIDIEventEx from it and hands it to addMonitoring. The take counter, raised by reset and
 * start, lets the reader drop records posted before the latest one. save() sorts the held list and
 * writes it through a new sequence recorder.
 */
#include "midi/realtime/AUMIDIRecorder.h"

#include <algorithm>
#include <cstring>

#include "common/Logging.h"
#include "common/MIDIConstants.h"

AUMIDIRecorder::AUMIDIRecorder(Passkey) : recorder(MIDIRecorder::make()) {
    // With autoClear off, the held list stays whole past MAXEVENTS.
    autoClear = false;
    AUMIDIRecorder::reset();
    recorder->setTempo(120.0);
}

void AUMIDIRecorder::reset() {
    // isStarted goes false before the take changes, so render calls stop posting before older
    // records become stale.
    isStarted.store(false, std::memory_order_release);
    newTake();
    AUMIDIMonitor::reset();
    startTime = 0;
    eventPosition = 0;
}

void AUMIDIRecorder::newTake() { take.fetch_add(1, std::memory_order_relaxed); }

void AUMIDIRecorder::start(int64_t time) {
    // Opened on the first start rather than in the constructor, because shared_from_this needs the
    // owning shared_ptr, which exists only after construction.
    if (!records.isOpen()) records.open(shared_from_this(), &AUMIDIRecorder::readRecord, &AUMIDIRecorder::reportLost);
    newTake();
    clearMonitoring();
    startTime = time;
    // Stored with release after startTime, so a render thread whose acquire load sees true also
    // sees the new start time.
    isStarted.store(true, std::memory_order_release);
}

void AUMIDIRecorder::stop() {
    isStarted.store(false, std::memory_order_release);
    startTime = 0;
    eventPosition = 0;
}

bool AUMIDIRecorder::filterGhostNotes(const AUMIDIEventEx& event) {
    const AUMIDIEvent* header = event.pEvent();
    // The channel nibble is masked off, so e.g. status 0x95 with key 0 counts as a ghost note.
    const uint8_t kind = header->data[0] & 0xF0;
    return (kind == STATUS_NOTEON || kind == STATUS_NOTEOFF) && header->data[1] == 0;
}

void AUMIDIRecorder::record(const AUMIDIEventEx& event) {
    if (!isStarted.load(std::memory_order_acquire) || filterGhostNotes(event)) return;
    Record r;
    r.header = *event.pEvent();
    // Cleared so the held copy carries no link into the caller's event chain.
    r.header.next = nullptr;
    // Longer messages than a record holds are cut to its size.
    r.count = std::min<uint32_t>(event.length(), AUMIDIEventEx::MAXBYTES);
    std::memcpy(r.bytes.data(), event.data(), r.count);
    // Rebases to the recording start: sample time 52100 with start 48100 becomes 4000, which
    // getPosition then reports.
    const int64_t position = r.header.eventSampleTime - startTime.load(std::memory_order_relaxed);
    eventPosition.store(position, std::memory_order_relaxed);
    r.header.eventSampleTime = position;
    r.take = take.load(std::memory_order_relaxed);
    records.post(r);
}

void AUMIDIRecorder::readRecord(const Record& r) {
    // Records stamped with an older take, posted before the latest reset or start, are dropped
    // here.
    if (r.take != take.load(std::memory_order_relaxed)) return;
    AUMIDIEventEx copy(r.header.eventType, std::vector<uint8_t>(r.bytes.begin(), r.bytes.begin() + r.count),
                       r.header.length, r.header.eventSampleTime);
    debugprint("AUMIDIRecorder::record() : Recorded MIDI event: " + describe(copy.event()));
    addMonitoring(copy);
}

void AUMIDIRecorder::reportLost(uint64_t lost) {
    if (lost)
        debugprint("AUMIDIRecorder::record() : WARNING: " + std::to_string(lost) +
                   " MIDI events did not fit the queue to the main thread and were lost.");
}

void AUMIDIRecorder::save(const URL& url) {
    if (inputList.empty()) {
        debugprint("AUMIDIRecorder::save() : ERROR: The recorder list is empty.");
        return;
    }
    recorder = MIDIRecorder::make();
    recorder->setTempo(120.0);
    recorder->start();
    // Sorting in place leaves the held list sorted after saving, and the sequence recorder
    // receives the events in time order.
    std::stable_sort(inputList.begin(), inputList.end(), [](const AUMIDIEventExPtr& a, const AUMIDIEventExPtr& b) {
        return a->pEvent()->eventSampleTime < b->pEvent()->eventSampleTime;
    });
    recorder->addAUMIDIEvents(inputList);
    recorder->stop();
    recorder->saveToFile(url);
}

std::string AUMIDIRecorder::describe(const AUMIDIEvent& h) {
    return "AUMIDIEvent(next: " + std::string(h.next ? "set" : "nil") +
           ", eventSampleTime: " + std::to_string(h.eventSampleTime) + ", eventType: " + std::to_string(h.eventType) +
           ", reserved: " + std::to_string(h.reserved) + ", length: " + std::to_string(h.length) +
           ", cable: " + std::to_string(h.cable) + ", data: (" + std::to_string(h.data[0]) + ", " +
           std::to_string(h.data[1]) + ", " + std::to_string(h.data[2]) + "))";
}
