#pragma once
// Phrases: short pieces of MIDI (at most 16 beats) read from a Standard MIDI File into a
// flat, position-sorted list of note-on, note-off and controller records.
//
// `MIDIPhrase` loads a file through a `MIDISequence16` whose observer it is while the
// reader runs. `MIDIChordPhrase` detects the chords of its records, regenerates notes
// from them (`events1`) and, as a master track, transposes other chord phrases to its
// chords. `MIDIPhraseArranger` mixes a master chord track, four followers and a drum
// phrase into a MIDI file or a sample-timed render list.
//
// Lines are printed directly on the calling thread. Nothing here locks; a phrase, its
// records and the shared chord catalogue are used from one thread at a time. Create
// phrases with `std::make_shared` (the sequence holds its observer weakly).

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "audiotoolbox/AudioTypes.h"
#include "foundation/URL.h"
#include "midi/document/SequenceFoundDelegate.h"
#include "midi/sequence/MIDISequence16.h"
#include "midi/vocabulary/ChordRules.h"

class PhraseEvent {
public:
    int64_t id = -1;   // running number; both records of a note share it
    int64_t type = 0;  // 1 note-on, 2 note-off, 3 controller (4-6 read by the arranger)
    uint8_t channel = 0;
    uint8_t number = 0;  // note or controller number
    double position = 0.0;
    double duration = 0.0;  // beats, on both records of a note
    uint8_t value = 100;    // velocity or controller value
    uint8_t value2 = 0;     // release velocity
};
using PhraseEventPtr = std::shared_ptr<PhraseEvent>;

// Sorts records ascending by position, keeping the order of equal positions.
void sortByPosition(std::vector<PhraseEventPtr>& events);

class MIDIPhrase : public SequenceFoundDelegate, public std::enable_shared_from_this<MIDIPhrase> {
public:
    MIDIPhrase() = default;

    const int64_t MAXBEATLENGTH = 16;
    MIDISequence16Ptr sequence;
    std::vector<PhraseEventPtr> events;
    std::optional<URL> currentURL;
    int64_t currentLength = 0;  // whole beats, at most MAXBEATLENGTH
    int64_t currentID = 0;
    int64_t channel = 0;  // written into every note record
    uint8_t baseC = 60;
    bool quantizeEvents = true;
    double quantizePrecision = 8.0;

    void foundNoteEvent(const std::shared_ptr<MidiNoteEvent>& event) override;
    void foundControllerEvent(const std::shared_ptr<MidiControllerEvent>& event) override;
    void foundMetaMarkerEvent(const std::shared_ptr<MetaMarkerEvent>& event) override;

    // Writes the sequence of the last load as it was loaded; nothing without one.
    virtual void savePhrase(const URL& url);
    // Replaces the records by the file's notes and controllers; a missing file changes nothing.
    virtual void loadPhrase(const URL& url);

private:
    bool isDuplicate(const MidiNoteEvent& note) const;
};
using MIDIPhrasePtr = std::shared_ptr<MIDIPhrase>;

class MIDIChordPhrase : public MIDIPhrase {
public:
    class Chord {
    public:
        ChordRulePtr nrule;
        double position = 0.0;
        std::vector<PhraseEventPtr> notes;  // the note-on records that made the chord
    };
    using ChordPtr = std::shared_ptr<Chord>;

    MIDIChordPhrase() = default;

    bool isMasterTrack = false;
    std::vector<PhraseEventPtr> events1;  // regenerated note-on records with lengths
    const double DONOTOVERLAPP = 0.0001;
    const double MINDURATION = 0.03125;

    void loadPhrase(const URL& url) override;
    void savePhrase(const URL& url) override;
    // Rebuilds `events1` from the chords and prints it.
    virtual void regenerateEvents();
    // On the master: the follower's chords take the master's chords, voiced near their
    // own notes, and the follower regenerates its notes.
    virtual void transposeTrack(const std::shared_ptr<MIDIChordPhrase>& track);

    const std::vector<ChordPtr>& getChords() const { return chords; }
    // Detects the chords of `events` afresh (run by every load).
    void buildChords();

    // The catalogue every chord phrase looks chords up in.
    static ChordRules& chordRules();

private:
    void findChordRule(const std::vector<int64_t>& currentChord, const PhraseEventPtr& event);
    void addChord(const ChordPtr& chord);
    void reduceChords();
    void transposeChords(double from, double to, MIDIChordPhrase& track, size_t index);

    std::vector<ChordPtr> chords;
};
using MIDIChordPhrasePtr = std::shared_ptr<MIDIChordPhrase>;

class MIDIPhraseArranger {
public:
    MIDIPhraseArranger();

    MIDIChordPhrasePtr chordTrack;
    MIDIChordPhrasePtr padTrack;
    MIDIChordPhrasePtr sequenceTrack;
    MIDIChordPhrasePtr leadTrack;
    MIDIChordPhrasePtr bassTrack;
    MIDIPhrasePtr drumTrack;

    // Has no effect.
    void loadTrack(int64_t track, const URL& url);
    // Mixes the tracks and writes them as a 16-channel MIDI file.
    void save(const URL& url);
    // Mixes the tracks into render records at 24000 samples per beat, sorted by time.
    std::vector<AUMIDIEvent> phraseEventsToAUMIDIEvents();

    MIDISequence16Ptr lastSequence() const { return sequence; }

private:
    void mixChannels();

    MIDISequence16Ptr sequence;
    std::vector<PhraseEventPtr> events;
};
