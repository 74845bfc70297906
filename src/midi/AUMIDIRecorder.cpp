/*
 * Records MIDI events while started, storing each copy in the monitor's held list with its sample
 * time shifted to the start of the recording. On save it sorts that list by time and hands it to a
 * new sequence recorder that writes the file. Until start, and after stop, record drops every
 * event.
 */
#include "midi/AUMIDIRecorder.h"

#include <algorithm>

#include "common/Logging.h"
#include "common/MIDIConstants.h"

AUMIDIRecorder::AUMIDIRecorder() : recorder(MIDIRecorder::make()) {
    // Off so the monitor never trims the held list.
    autoClear = false;
    AUMIDIRecorder::reset();
    recorder->setTempo(120.0);
}

void AUMIDIRecorder::reset() {
    AUMIDIMonitor::reset();
    startTime = 0;
    eventPosition = 0;
    isStarted = false;
}

void AUMIDIRecorder::start(int64_t time) {
    clearMonitoring();
    startTime = time;
    isStarted = true;
}

void AUMIDIRecorder::stop() {
    startTime = 0;
    eventPosition = 0;
    isStarted = false;
}

bool AUMIDIRecorder::filterGhostNotes(const AUMIDIEventEx& event) {
    const AUMIDIEvent* header = event.pEvent();
    const uint8_t kind = header->data[0] & 0xF0;
    // Example: bytes 0x93 0x00 give kind 0x90 and note 0, so the event is dropped; 0x83 0x3C is
    // kept.
    return (kind == STATUS_NOTEON || kind == STATUS_NOTEOFF) && header->data[1] == 0;
}

void AUMIDIRecorder::record(const AUMIDIEventEx& event) {
    if (!isStarted || filterGhostNotes(event)) return;
    const AUMIDIEvent header = event.event();
    AUMIDIEventEx copy(header.eventType, event.array(), header.length, header.eventSampleTime);
    // Example: startTime 1000 and an event at 1480 store 480; eventPosition keeps the last such
    // offset.
    eventPosition = header.eventSampleTime - startTime;
    copy.pEvent()->eventSampleTime = eventPosition;
    debugprint("AUMIDIRecorder::record() : Recorded MIDI event: " + describe(copy.event()));
    addMonitoring(copy);
}

void AUMIDIRecorder::save(const URL& url) {
    if (inputList.empty()) {
        debugprint("AUMIDIRecorder::save() : ERROR: The recorder list is empty.");
        return;
    }
    recorder = MIDIRecorder::make();
    recorder->setTempo(120.0);
    recorder->start();
    // Stable, so events of equal time keep their arrival order.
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
