#pragma once
// Records sample-timed MIDI events, such as those of an audio unit's render calls, into
// the monitor's held list, each at its time relative to the start of the recording.
// Ghost notes (note-on or note-off of note number 0) are left out. The held list is never
// cut at the monitor's limit. `save(url:)` writes the held events as a MIDI file through
// a new sequence recorder.
//
// Threads: `record(event:)` runs on its caller's thread, waits for the monitor's queue and
// queues a log line; start, stop, record, reset and save are called by one owner in turn.

#include <cstdint>
#include <string>

#include "foundation/URL.h"
#include "midi/AUMIDIMonitor.h"
#include "midi/MIDIRecorder.h"

class AUMIDIRecorder : public AUMIDIMonitor {
public:
    AUMIDIRecorder();

    void reset() override;
    void setSamplerate(float rate) { (void)rate; }
    // Empties the held list and records relative to `time`.
    void start(int64_t time);
    // Ends recording; the held events stay.
    void stop();
    void pause() {}
    void record(const AUMIDIEventEx& event);
    int64_t getPosition() const { return eventPosition; }
    int64_t getCount() const { return getSize(); }
    int64_t getStartTime() const { return startTime; }
    bool isRecording() const { return isStarted; }
    // Sorts the held events by time (they stay sorted) and writes them, notes paired, at
    // tempo 120; a note still open at the end is left out. Nothing is written when no
    // event is held.
    void save(const URL& url);

    // The sequence recorder of the last save.
    MIDIRecorderPtr recorder;

    // The header as text: every field with its value.
    static std::string describe(const AUMIDIEvent& header);

private:
    static bool filterGhostNotes(const AUMIDIEventEx& event);

    int64_t startTime = 0;
    int64_t eventPosition = 0;
    bool isStarted = false;
};
