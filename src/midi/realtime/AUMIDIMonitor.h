#pragma once
// A bounded first-in-first-out list of copies of the MIDI events that pass through an
// audio unit, the notes sounding among them and one sustain-pedal flag per channel.
//
// The audio unit posts a copy of every incoming MIDI event to `addMonitoring(event:)` on
// the main queue; the MIDI library's real-time sequencer and recorder derive from the
// monitor and override `reset()`. The operations marked [queued] run as one synchronous
// work item on the monitor's private serial queue, so they are serialised against each
// other; they must not be called from work already running on that queue. The others read
// the lists directly and see a consistent state only while no queued operation runs.
//
// Create monitors with `AUMIDIMonitor::create<T>()`: construction ends with a call of the
// most derived `reset()`.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "dispatch/Dispatch.h"
#include "midi/records/AUMIDIEventEx.h"

class AUMIDIMonitor {
public:
    static constexpr int64_t MAXEVENTS = 512;

    template <class T = AUMIDIMonitor, class... Args>
    static std::shared_ptr<T> create(Args&&... args) {
        auto monitor = std::make_shared<T>(std::forward<Args>(args)...);
        monitor->reset();
        return monitor;
    }

    AUMIDIMonitor();
    virtual ~AUMIDIMonitor() = default;
    AUMIDIMonitor(const AUMIDIMonitor&) = delete;
    AUMIDIMonitor& operator=(const AUMIDIMonitor&) = delete;

    // Empties the event list and the sounding notes and clears the sustain flags. [queued]
    virtual void reset();
    // Stores a copy of `event`, tracks its notes, then applies the auto-clear rule. [queued]
    virtual void addMonitoring(const AUMIDIEventEx& event);
    virtual int64_t getSize() const;
    // A snapshot of the held records (the monitor's own objects, not copies).
    virtual std::vector<AUMIDIEventExPtr> getEvents() const;
    // Removes and returns the oldest record; null when none is held.           [queued]
    virtual AUMIDIEventExPtr popMonitoring();
    // The same as `reset()`, as an operation of its own.                        [queued]
    virtual void clearMonitoring();
    // Orders the held records by sample time, earlier first.                   [queued]
    virtual void sort();

    // Note and sustain bookkeeping for one record; not queued.
    void trackEvents(const AUMIDIEventExPtr& event);
    int64_t getRunningNotesCount() const;
    std::vector<AUMIDIEventExPtr> getRunningNotes() const;

    // Message tests on the status byte (data 0, channel bits included).
    static bool isNote(const AUMIDIEvent& event);
    static bool isNote(const AUMIDIEventEx& event) { return isNote(event.event()); }
    static bool isController(const AUMIDIEvent& event);
    static bool isController(const AUMIDIEventEx& event) { return isController(event.event()); }
    static bool isController(const AUMIDIEvent& event, uint8_t controller);
    static bool isController(const AUMIDIEventEx& event, uint8_t controller) {
        return isController(event.event(), controller);
    }

    std::vector<AUMIDIEventExPtr> inputList;
    bool autoClear = true;
    std::vector<AUMIDIEventExPtr> runningNotes;
    std::vector<bool> isSustained;

private:
    static bool isNoteOn(const AUMIDIEvent& event);
    static bool isNoteOn(const AUMIDIEventEx& event) { return isNoteOn(event.event()); }
    static bool isNoteOff(const AUMIDIEvent& event);
    static bool isNoteOff(const AUMIDIEventEx& event) { return isNoteOff(event.event()); }
    void addNote(const AUMIDIEventExPtr& event);
    void removeNote(const AUMIDIEventExPtr& event);
    void clearLists();

    mutable DispatchQueue queue;
};
