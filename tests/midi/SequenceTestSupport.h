#pragma once
// Helpers of the MIDI sequence tests: captured output as one text, an observer that
// records what it is told, and the events of a platform track as text lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dispatch/Dispatch.h"
#include "foundation/NSError.h"
#include "foundation/Print.h"
#include "midi/sequence/MIDISequence.h"
#include "music/MusicTestHooks.h"
#include "support/MusicTracks.h"

// A platform meta event as stored in a track: type, three unused bytes, the declared
// length (host order), the payload.
inline std::vector<uint8_t> metaRecord(uint8_t type, const std::vector<uint8_t>& payload, uint32_t declared) {
    std::vector<uint8_t> record(8 + payload.size());
    record[0] = type;
    std::memcpy(&record[4], &declared, 4);
    std::copy(payload.begin(), payload.end(), record.begin() + 8);
    return record;
}

inline std::vector<uint8_t> metaRecord(uint8_t type, const std::vector<uint8_t>& payload) {
    return metaRecord(type, payload, uint32_t(payload.size()));
}

// A length word (host order), then the bytes (user and raw-data events).
inline std::vector<uint8_t> lengthRecord(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> record(4 + payload.size());
    const uint32_t length = uint32_t(payload.size());
    std::memcpy(record.data(), &length, 4);
    std::copy(payload.begin(), payload.end(), record.begin() + 4);
    return record;
}

// Runs `f`, then the main queue, and returns everything printed meanwhile.
template <class F>
std::string capturedText(F&& f) {
    StdoutCapture capture;
    f();
    DispatchQueue::main().drain();
    return capture.take();
}

// The three lines of checkStatus for `status`, each ended by a line feed.
inline std::string statusLines(OSStatus status, const std::string& explanation) {
    return "Fehler: " + std::to_string(status) + "\n" + NSError::osStatus(status)->localizedDescription() + "\n" +
           explanation + "\n";
}

// Records each call as its name and keeps the nodes it was given.
class RecordingObserver : public SequenceFoundDelegate {
public:
    std::vector<std::string> calls;
    std::vector<EventNodePtr> nodes;

#define RECORD(name, Type)                                   \
    void name(const std::shared_ptr<Type>& event) override { \
        calls.push_back(#name);                              \
        nodes.push_back(event);                              \
    }
    RECORD(foundNoteEvent, MidiNoteEvent)
    RECORD(foundControllerEvent, MidiControllerEvent)
    RECORD(foundPitchBendEvent, MidiPitchBendEvent)
    RECORD(foundSysExEvent, SystemExclusiveEvent)
    RECORD(foundSystemTimeCodeEvent, SystemTimeCodeEvent)
    RECORD(foundSystemSongPositionPointerEvent, SystemSongPositionPointerEvent)
    RECORD(foundSystemSongSelectEvent, SystemSongSelectEvent)
    RECORD(foundSystemTuneRequestEvent, SystemTuneRequestEvent)
    RECORD(foundSystemClockEvent, SystemClockEvent)
    RECORD(foundSystemStartEvent, SystemStartEvent)
    RECORD(foundSystemContinueEvent, SystemContinueEvent)
    RECORD(foundSystemStopEvent, SystemStopEvent)
    RECORD(foundSystemActiveSensingEvent, SystemActiveSensingEvent)
    RECORD(foundSystemResetEvent, SystemResetEvent)
    RECORD(foundMetaEvent, MetaEvent)
    RECORD(foundMetaTextEvent, MetaTextEvent)
    RECORD(foundMetaMarkerEvent, MetaMarkerEvent)
    RECORD(foundMetaSequencerSpecificEvent, MetaSequencerSpecificEvent)
#undef RECORD
};

// Every test starts with no injected failures and an empty main queue.
class SequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        MusicTestClearFailures();
        DispatchQueue::main().drain();
    }
    void TearDown() override {
        MusicTestClearFailures();
        DispatchQueue::main().drain();
    }

    // A sequence with `tracks` tracks, made without output.
    static MIDISequencePtr makeSequence(uint16_t tracks = 1) {
        auto sequence = MIDISequence::make();
        if (tracks != 1) sequence->create(tracks);
        return sequence;
    }
    static std::vector<std::string> trackLines(const MIDISequencePtr& sequence, int64_t index) {
        return eventLines(sequence->getTrack(index));
    }
    static std::vector<std::string> tempoLines(const MIDISequencePtr& sequence) {
        return eventLines(sequence->getTempoTrack());
    }
};
