#pragma once
// Records sample-timed MIDI events, such as those of an audio unit's render calls, into
// the monitor's held list, each at its time relative to the start of the recording.
// Ghost notes (note-on or note-off of note number 0) are left out. The held list is never
// cut at the monitor's limit. `save(url:)` writes the held events as a MIDI file through
// a new sequence recorder.
//
// Threads: `record(event:)` may run on a render thread: it only posts a copy of the event
// on the recorder's road to the main queue (common/MainQueueRing.h). The main queue then
// makes the held records, their log lines and the monitor's bookkeeping, in order; what
// is recorded shows in the held list once the main queue has run. A record that finds the
// ring full is dropped and counted, and the count reported once. Start, stop, reset and
// save run on the owner's thread (the main thread) while `record` is not running.
//
// Make recorders with `AUMIDIRecorder::create()`: the road reaches the recorder through a
// weak pointer, so a recorder that nothing shares would never file what it records.
// Other construction does not compile.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "common/MainQueueRing.h"
#include "foundation/URL.h"
#include "midi/realtime/AUMIDIMonitor.h"
#include "midi/sequence/MIDIRecorder.h"

class AUMIDIRecorder : public AUMIDIMonitor, public std::enable_shared_from_this<AUMIDIRecorder> {
    // Opens the constructor to `create()` alone (make_shared needs it public).
    class Passkey {
        friend class AUMIDIRecorder;
        Passkey() = default;
    };

public:
    static std::shared_ptr<AUMIDIRecorder> create() { return AUMIDIMonitor::create<AUMIDIRecorder>(Passkey{}); }
    explicit AUMIDIRecorder(Passkey);

    void reset() override;
    void setSamplerate(float rate) { (void)rate; }
    // Empties the held list and records relative to `time`.
    void start(int64_t time);
    // Ends recording; the held events stay.
    void stop();
    void pause() {}
    // [render] Never allocates or locks.
    void record(const AUMIDIEventEx& event);
    int64_t getPosition() const { return eventPosition.load(std::memory_order_relaxed); }
    int64_t getCount() const { return getSize(); }
    int64_t getStartTime() const { return startTime.load(std::memory_order_relaxed); }
    bool isRecording() const { return isStarted.load(std::memory_order_acquire); }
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
    // Records of an earlier take are dropped by the reader.
    void newTake();

    // One event as the render thread hands it over.
    struct Record {
        AUMIDIEvent header{};
        uint32_t count = 0;
        std::array<uint8_t, AUMIDIEventEx::MAXBYTES> bytes{};
        uint64_t take = 0;
    };
    using RecordRing = MainQueueRing<Record, 512>;
    // [main] Turns one record into a held event.
    void readRecord(const Record& r);
    // [main] Reports the records lost since the last run.
    void reportLost(uint64_t lost);

    std::atomic<int64_t> startTime{0};
    std::atomic<int64_t> eventPosition{0};
    std::atomic<bool> isStarted{false};
    std::atomic<uint64_t> take{0};
    RecordRing records;
};
