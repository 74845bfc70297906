/*
 * Keeps copies of incoming MIDI events in arrival order, plus the notes still sounding and one
 * sustain flag for each of the 16 channels. addMonitoring copies the caller's event, appends it
 * and passes the copy to trackEvents, which updates notes and sustain flags from the status and
 * data bytes. Changes to the lists run inside queue.sync on the private serial queue, so they wait
 * for one another; the getters read the vectors directly. The status tests compare the whole
 * status byte with range bounds, so messages on any channel pass.
 */
#include "midi/realtime/AUMIDIMonitor.h"

#include <algorithm>

#include "common/MIDIConstants.h"

// The lists grow with the events that come; a unit that never hears MIDI holds no room for them.
AUMIDIMonitor::AUMIDIMonitor() : isSustained(16, false), queue("com.vkrn.quoltbrinphaser.aumidi-queue") {}

// Runs only inside a work item on the queue (from reset and clearMonitoring), so it takes no queue
// itself.
void AUMIDIMonitor::clearLists() {
    // clear() keeps the room grown so far.
    inputList.clear();
    runningNotes.clear();
    std::fill(isSustained.begin(), isSustained.end(), false);
}

void AUMIDIMonitor::reset() {
    queue.sync([this] { clearLists(); });
}

void AUMIDIMonitor::clearMonitoring() {
    queue.sync([this] { clearLists(); });
}

void AUMIDIMonitor::addMonitoring(const AUMIDIEventEx& event) {
    int64_t held = 0;
    queue.sync([&] {
        const AUMIDIEvent header = event.event();
        // The copy is rebuilt from the header fields and the bytes, so the held record is a
        // separate object from the caller's event.
        auto copy = std::make_shared<AUMIDIEventEx>(header.eventType, event.array(), uint32_t(header.length),
                                                    header.eventSampleTime);
        inputList.push_back(copy);
        trackEvents(copy);
        // Counted here: another thread may reset the lists as soon as the item ends.
        held = static_cast<int64_t>(inputList.size());
    });
    // With MAXEVENTS at 512, the 513th held event empties every list, that event and the sounding
    // notes included; the clear is a second work item, so events added in between are cleared too.
    if (autoClear && held > MAXEVENTS) clearMonitoring();
}

int64_t AUMIDIMonitor::getSize() const { return static_cast<int64_t>(inputList.size()); }

std::vector<AUMIDIEventExPtr> AUMIDIMonitor::getEvents() const { return inputList; }

AUMIDIEventExPtr AUMIDIMonitor::popMonitoring() {
    AUMIDIEventExPtr oldest;
    queue.sync([&] {
        if (inputList.empty()) return;
        oldest = inputList.front();
        // Erasing the front shifts every later record, so a pop costs time in proportion to the
        // held count.
        inputList.erase(inputList.begin());
    });
    return oldest;
}

void AUMIDIMonitor::sort() {
    queue.sync([this] {
        if (inputList.empty()) return;
        // A stable sort keeps arrival order among events with equal sample times.
        std::stable_sort(inputList.begin(), inputList.end(), [](const AUMIDIEventExPtr& a, const AUMIDIEventExPtr& b) {
            return a->pEvent()->eventSampleTime < b->pEvent()->eventSampleTime;
        });
    });
}

int64_t AUMIDIMonitor::getRunningNotesCount() const { return static_cast<int64_t>(runningNotes.size()); }

std::vector<AUMIDIEventExPtr> AUMIDIMonitor::getRunningNotes() const { return runningNotes; }

void AUMIDIMonitor::trackEvents(const AUMIDIEventExPtr& event) {
    const AUMIDIEvent header = event->event();
    // The low nibble of the status byte is the channel, e.g. 0x93 gives channel 3.
    const uint8_t channel = header.data[0] & 0x0F;
    if (isController(header, CONTROLLER_SUSTAIN)) {
        // A sustain value of 0 releases the pedal and drops that channel's sounding notes; any
        // other value holds it.
        if (header.data[2] == 0) {
            isSustained[channel] = false;
            // Iterates over a copy because removeNote erases from runningNotes.
            const auto notes = runningNotes;
            for (const auto& note : notes)
                if ((note->pEvent()->data[0] & 0x0F) == channel) removeNote(note);
        } else {
            isSustained[channel] = true;
        }
    } else if (isSustained[channel]) {
        if (isNote(header)) addNote(event);
    } else if (isNoteOn(header)) {
        addNote(event);
    } else if (isNoteOff(header)) {
        removeNote(event);
    }
}

void AUMIDIMonitor::addNote(const AUMIDIEventExPtr& event) { runningNotes.push_back(event); }

void AUMIDIMonitor::removeNote(const AUMIDIEventExPtr& event) {
    // Matches the first sounding note with the same key byte, on any channel; a key that is not
    // held changes nothing.
    const uint8_t key = event->pEvent()->data[1];
    auto found = std::find_if(runningNotes.begin(), runningNotes.end(),
                              [key](const AUMIDIEventExPtr& n) { return n->pEvent()->data[1] == key; });
    if (found != runningNotes.end()) runningNotes.erase(found);
}

bool AUMIDIMonitor::isNote(const AUMIDIEvent& event) {
    // Covers note-off, note-on and polyphonic pressure on any channel.
    return event.data[0] >= STATUS_NOTEOFF && event.data[0] < STATUS_CONTROLLER;
}

bool AUMIDIMonitor::isNoteOn(const AUMIDIEvent& event) {
    // Polyphonic key pressure counts as well.
    return event.data[0] >= STATUS_NOTEON && event.data[0] < STATUS_CONTROLLER && event.data[2] > 0;
}

bool AUMIDIMonitor::isNoteOff(const AUMIDIEvent& event) {
    // A note-on with velocity 0, e.g. 0x90 60 0, also counts as a note-off.
    if (event.data[0] >= STATUS_NOTEOFF && event.data[0] < STATUS_NOTEON) return true;
    return event.data[0] >= STATUS_NOTEON && event.data[0] < STATUS_CONTROLLER && event.data[2] == 0;
}

bool AUMIDIMonitor::isController(const AUMIDIEvent& event) {
    // Program change is outside the range, so 0xB5 is a controller on channel 5 and 0xC0 is not.
    return event.data[0] >= STATUS_CONTROLLER && event.data[0] < STATUS_PROGRAM;
}

bool AUMIDIMonitor::isController(const AUMIDIEvent& event, uint8_t controller) {
    return isController(event) && event.data[1] == controller;
}
