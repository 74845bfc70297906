/*
 * Turns MIDI files into flat lists of phrase records and rebuilds them as chords. loadPhrase makes
 * the phrase the delegate of a new 16-track sequence and loads the file; the found handlers append
 * records (type 1 note-on, 2 note-off, 3 controller) to events, which are then sorted by position.
 * MIDIChordPhrase walks those records to detect chords through the shared ChordRules and
 * regenerates chord notes into events1. MIDIPhraseArranger lets the master chord track transpose
 * the other chord tracks, mixes their events1 with the drum track's raw events, and writes a file
 * or a list of AU MIDI events. The master's chords must be built before it transposes.
 */
#include "midi/sequence/MIDIPhrases.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/FileManager.h"
#include "foundation/NumberText.h"
#include "foundation/Print.h"
#include "midi/document/MetaEvents.h"
#include "midi/vocabulary/MIDIEnums.h"

// Stable, so records at one position keep their append order: a zero-length note's on record stays
// ahead of its off record.
void sortByPosition(std::vector<PhraseEventPtr>& events) {
    std::stable_sort(events.begin(), events.end(),
                     [](const PhraseEventPtr& a, const PhraseEventPtr& b) { return a->position < b->position; });
}

// --- MIDIPhrase ---

bool MIDIPhrase::isDuplicate(const MidiNoteEvent& note) const {
    // A note is a duplicate of a note-on record already taken at its position and key on
    // the channel its own records would carry.
    const auto recordChannel = static_cast<uint8_t>(channel);
    // Only note-on records count, compared on position, key and the phrase's channel cast the way
    // on records store it.
    return std::any_of(events.begin(), events.end(), [&](const PhraseEventPtr& record) {
        return record->type == 1 && record->position == note.position && record->number == note.number &&
               record->channel == recordChannel;
    });
}

void MIDIPhrase::foundNoteEvent(const std::shared_ptr<MidiNoteEvent>& event) {
    if (!event) return;
    // A note starting past MAXBEATLENGTH is dropped; one ending past it keeps its duration but
    // gets its off record at the limit.
    const auto limit = static_cast<double>(MAXBEATLENGTH);
    if (event->position > limit) return;
    if (!events.empty() && isDuplicate(*event)) {
        print("Warning: Duplicated note event (" + std::to_string(event->number) + ") at position " +
              numberText(event->position) + ".");
        return;
    }
    auto on = std::make_shared<PhraseEvent>();
    on->id = currentID;
    on->type = 1;
    on->channel = static_cast<uint8_t>(channel);
    on->number = event->number;
    on->position = event->position;
    on->duration = static_cast<double>(event->duration);
    on->value = event->velocity;
    on->value2 = event->releaseVelocity;
    events.push_back(on);

    // The off record copies the on record, id and duration included, so each pair shares one id;
    // currentID advances once per note.
    auto off = std::make_shared<PhraseEvent>(*on);
    off->type = 2;
    off->position = std::min(event->position + on->duration, limit);
    events.push_back(off);
    currentID += 1;
}

void MIDIPhrase::foundControllerEvent(const std::shared_ptr<MidiControllerEvent>& event) {
    if (!event || event->position > static_cast<double>(MAXBEATLENGTH)) return;
    auto record = std::make_shared<PhraseEvent>();
    record->id = currentID;
    record->type = 3;
    // Controllers keep their own channel, while notes take the phrase's channel.
    record->channel = event->channel;
    record->number = event->number;
    record->position = event->position;
    record->value = event->value;
    currentID += 1;
    events.push_back(record);
}

void MIDIPhrase::foundMetaMarkerEvent(const std::shared_ptr<MetaMarkerEvent>& event) {
    if (event) print("marker: " + numberText(event->position));
}

void MIDIPhrase::savePhrase(const URL& url) {
    if (sequence) sequence->saveToFile(url);
}

void MIDIPhrase::loadPhrase(const URL& url) {
    // A missing file leaves the previous events, sequence and URL untouched.
    if (!FileManager::defaultManager()->fileExists(url.path())) {
        print("MIDIPhrase: Error: The pattern file does not exist.");
        return;
    }
    currentURL = url;
    events.clear();
    currentID = 0;
    sequence = MIDISequence16::make();
    sequence->delegate = weak_from_this();
    sequence->loadFromFile(url);
    sequence->musicSequenceToSequenceNode();
    const double length = sequence->getLength();
    print("MIDIPhrase: Sequence length is: " + numberText(length));
    // Beats rounded up and capped: a length of 7.25 gives 8.
    currentLength = std::min(static_cast<int64_t>(std::ceil(length)), MAXBEATLENGTH);
    sortByPosition(events);
}

// --- MIDIChordPhrase ---

ChordRules& MIDIChordPhrase::chordRules() {
    // Built once on first use and shared by every chord phrase.
    static const auto rules = ChordRules::create();
    return *rules;
}

void MIDIChordPhrase::loadPhrase(const URL& url) {
    MIDIPhrase::loadPhrase(url);
    buildChords();
}

void MIDIChordPhrase::savePhrase(const URL& url) { MIDIPhrase::savePhrase(url); }

// Keys still sounding are tracked through the sorted records: an off removes one occurrence of its
// key, an on adds its key and tests the whole set. For C, E, G starting together the sets {60},
// {60, 64} and {60, 64, 67} are tested in turn; each match adds a chord at 0, and addChord keeps
// the longest rule there.
void MIDIChordPhrase::buildChords() {
    chords.clear();
    std::vector<int64_t> sounding;
    for (const auto& event : events) {
        if (event->type == 2) {
            auto found = std::find(sounding.begin(), sounding.end(), int64_t(event->number));
            if (found != sounding.end()) sounding.erase(found);
        } else if (event->type == 1) {
            sounding.push_back(event->number);
            findChordRule(sounding, event);
        }
    }
    if (isMasterTrack) reduceChords();
    print(isMasterTrack ? "MIDIChordPhrase: Following chord sequence (reduced) was detected: "
                        : "MIDIChordPhrase: Following chord sequence was detected: ");
    // 255 is above any key, so with no chords it stays and baseC becomes 252; lowest 62 gives 60,
    // the C at or below it.
    int64_t lowest = 255;
    for (size_t i = 0; i < chords.size(); ++i) {
        const auto& chord = *chords[i];
        print(std::to_string(i) + " : " + chord.nrule->longName + " at " + numberText(chord.position) + " (" +
              numberText(chord.position / 4.0 + 1.0) + ")");
        for (const auto& note : chord.notes) lowest = std::min<int64_t>(lowest, note->number);
    }
    print("lowest note is: " + std::to_string(lowest));
    baseC = static_cast<uint8_t>((lowest / 12) * 12);
    print("lowest octave start is: " + std::to_string(baseC));
    regenerateEvents();
}

void MIDIChordPhrase::findChordRule(const std::vector<int64_t>& currentChord, const PhraseEventPtr& event) {
    auto& rules = chordRules();
    const auto matches = rules.findMatches(currentChord);
    if (matches.empty()) {
        print("MIDIChordPhrase: Warning: No chord detected.");
        return;
    }
    // ChordRules picks which match counts; an index outside the matches makes no chord.
    const int64_t k = rules.getMatchingIndex();
    if (k < 0 || k >= static_cast<int64_t>(matches.size())) {
        print("MIDIChordPhrase: Warning: No exact chord match (possibly precalculation).");
        return;
    }
    const auto& match = *matches[size_t(k)];
    auto chord = std::make_shared<Chord>();
    chord->notes = {event};
    chord->position = event->position;
    // Rounds to steps of 1/quantizePrecision: with 4, beat 1.3 becomes round(5.2)/4 = 1.25.
    if (quantizeEvents) chord->position = std::round(event->position * quantizePrecision) / quantizePrecision;
    auto rule = std::make_shared<ChordRule>();
    rule->index = match.index;
    rule->inversion = match.inversion;
    rule->shortName = match.shortName;
    rule->longName = match.longName;
    rule->rule = match.rule;
    // A pitch class sounding twice adds its octave, three times and more two octaves.
    const auto pattern = rules.getOctavePattern();
    // Each pitch class of the match gets up to two extra octaves appended: with rule {0, 4, 7} and
    // a count of 2 for class 0, 12 is appended. Classes outside 0..11 are skipped.
    for (int64_t x : match.rule) {
        if (x < 0 || x >= 12) continue;
        int64_t n = std::min<int64_t>(pattern[size_t(x)], 3);
        while (n > 1) {
            n -= 1;
            x += 12;
            rule->rule.push_back(x);
        }
    }
    chord->nrule = rule;
    addChord(chord);
}

void MIDIChordPhrase::addChord(const ChordPtr& chord) {
    // At one position a chord with a longer rule replaces the first shorter one it meets and takes
    // over its notes; if a chord at that position is still last, the new one is dropped with a
    // warning. Rule lengths include the added octaves.
    for (auto it = chords.begin(); it != chords.end(); ++it) {
        const auto& standing = *it;
        if (standing->position != chord->position) continue;
        if (chord->nrule->rule.size() > standing->nrule->rule.size()) {
            chord->notes.insert(chord->notes.end(), standing->notes.begin(), standing->notes.end());
            chords.erase(it);
            break;
        }
    }
    if (!chords.empty() && chords.back()->position == chord->position) {
        print("Warning: Multiple chords at position " + numberText(chord->position) + " were filtered out.");
        return;
    }
    chords.push_back(chord);
}

void MIDIChordPhrase::reduceChords() {
    // Only runs of the same rule index collapse: indexes 3, 3, 5, 3 keep 3, 5, 3.
    int64_t last = -1;
    std::vector<ChordPtr> kept;
    for (const auto& chord : chords) {
        if (chord->nrule->index == last) continue;
        last = chord->nrule->index;
        kept.push_back(chord);
    }
    chords = std::move(kept);
}

void MIDIChordPhrase::regenerateEvents() {
    events1.clear();
    int64_t running = 0;
    // Each chord spans to the next chord's position, the last one to MAXBEATLENGTH.
    std::vector<double> bounds;
    for (const auto& chord : chords) bounds.push_back(chord->position);
    bounds.push_back(static_cast<double>(MAXBEATLENGTH));
    for (size_t i = 0; i < chords.size(); ++i) {
        const auto& chord = *chords[i];
        for (size_t place = 0; place < chord.nrule->rule.size(); ++place) {
            auto record = std::make_shared<PhraseEvent>();
            record->id = running++;
            record->type = 1;
            record->channel = static_cast<uint8_t>(channel);
            // Octaves down until the key fits MIDI, keeping its pitch class.
            int64_t number = chord.nrule->rule[place] + baseC;
            while (number >= 128) number -= 12;
            // Keys over 127 drop by octaves, so 130 becomes 118.
            record->number = static_cast<uint8_t>(std::max<int64_t>(number, 0));
            record->value = 100;
            record->value2 = 0;
            record->position = chord.position;
            if (!isMasterTrack) {
                // Outside the master track each note takes the duration of the detected note at
                // the same place, the last detected note serving for extra places; with no
                // detected notes the duration stays as the record was made.
                if (!chord.notes.empty())
                    record->duration = chord.notes[std::min(place, chord.notes.size() - 1)]->duration;
                events1.push_back(record);
                continue;
            }
            // On the master track each note lasts until the next chord less DONOTOVERLAPP; two
            // chords at one position give a span of 0 and no note, and a note under MINDURATION is
            // dropped.
            const double span = bounds[i + 1] - bounds[i];
            if (span <= 0.0) continue;
            record->duration = span - DONOTOVERLAPP;
            if (record->duration >= MINDURATION) {
                events1.push_back(record);
            } else {
                print("Warning: A chord event is too short " + numberText(record->duration) + " and filtered out.");
            }
        }
    }
    print(isMasterTrack ? std::string("Following chord events (reduced) were (re)generated: ")
                        : "Following events on channel " + std::to_string(channel) + " were (re)generated: ");
    for (const auto& record : events1) {
        print(std::to_string(record->id) + " (" + std::to_string(record->number) +
              ") position: " + numberText(record->position) + ", duration: " + numberText(record->duration));
    }
}

void MIDIChordPhrase::transposeTrack(const std::shared_ptr<MIDIChordPhrase>& track) {
    if (!isMasterTrack) {
        print("Error: Only a master track can transpose other tracks.");
        return;
    }
    if (!track) return;
    std::vector<double> bounds;
    for (const auto& chord : chords) bounds.push_back(chord->position);
    bounds.push_back(static_cast<double>(MAXBEATLENGTH));
    // Master chord i rewrites every follower chord starting in [its position, the next master
    // position); follower chords before the first master chord keep their rules.
    for (size_t i = 0; i < chords.size(); ++i) transposeChords(bounds[i], bounds[i + 1], *track, i);
    // The follower's events1 are rebuilt with its own baseC and durations.
    track->regenerateEvents();
}

void MIDIChordPhrase::transposeChords(double from, double to, MIDIChordPhrase& track, size_t index) {
    const auto& master = *chords[index]->nrule;
    for (const auto& chord : track.chords) {
        if (chord->position < from || chord->position >= to) continue;
        auto rule = std::make_shared<ChordRule>();
        rule->index = master.index;
        rule->inversion = master.inversion;
        rule->longName = master.longName + " (*)";
        rule->shortName = master.shortName + " (*)";
        // The follower's notes, sorted ascending, go with the master rule to ChordRules for the
        // new rule.
        auto notes = chord->nrule->rule;
        std::sort(notes.begin(), notes.end());
        rule->rule = chordRules().transpose(master, notes);
        chord->nrule = rule;
    }
}

// --- MIDIPhraseArranger ---

MIDIPhraseArranger::MIDIPhraseArranger()
    : chordTrack(std::make_shared<MIDIChordPhrase>()),
      padTrack(std::make_shared<MIDIChordPhrase>()),
      sequenceTrack(std::make_shared<MIDIChordPhrase>()),
      leadTrack(std::make_shared<MIDIChordPhrase>()),
      bassTrack(std::make_shared<MIDIChordPhrase>()),
      drumTrack(std::make_shared<MIDIPhrase>()) {
    chordTrack->channel = 0;
    chordTrack->isMasterTrack = true;
    // Only chordTrack is master, so it transposes the four chord followers; drumTrack is a plain
    // MIDIPhrase, mixed as read without a chord pass.
    bassTrack->channel = 10;
    leadTrack->channel = 11;
    sequenceTrack->channel = 12;
    padTrack->channel = 13;
    drumTrack->channel = 9;
    drumTrack->quantizeEvents = false;
}

void MIDIPhraseArranger::loadTrack(int64_t, const URL&) {}

void MIDIPhraseArranger::mixChannels() {
    // Records are gathered as master, pad, sequence, lead, bass, then drum; the stable sort keeps
    // that order among records at one position. Each mix transposes the followers again before
    // reading their events1.
    events = chordTrack->events1;
    for (const auto& follower : {padTrack, sequenceTrack, leadTrack, bassTrack}) {
        chordTrack->transposeTrack(follower);
        events.insert(events.end(), follower->events1.begin(), follower->events1.end());
    }
    events.insert(events.end(), drumTrack->events.begin(), drumTrack->events.end());
    sortByPosition(events);
}

void MIDIPhraseArranger::save(const URL& url) {
    mixChannels();
    sequence = MIDISequence16::make();
    for (const auto& e : events) {
        // Drum off records (type 2) fall to the default case: a note's end comes from its on
        // record's duration.
        switch (e->type) {
        case 1:
            sequence->createNoteEvent(e->position, e->channel, e->number, e->value, e->value2,
                                      static_cast<float>(e->duration));
            break;
        case 3: sequence->createControllerEvent(e->position, e->channel, e->number, e->value); break;
        case 4: sequence->createProgramChangeEvent(e->position, e->channel, e->number); break;
        case 5: sequence->createPitchWheelEvent(e->position, e->channel, e->number, e->value); break;
        case 6: sequence->createAfterTouchEvent(e->position, e->channel, e->number); break;
        default: break;
        }
    }
    sequence->saveToFile(url);
}

std::vector<AUMIDIEvent> MIDIPhraseArranger::phraseEventsToAUMIDIEvents() {
    mixChannels();
    // A fixed 24000 samples per beat: beat 1.5 is sample 36000.
    constexpr double samplesPerBeat = 24000.0;
    std::vector<AUMIDIEvent> records;
    auto append = [&records](AUEventSampleTime time, uint8_t status, uint8_t data1, uint8_t data2,
                             uint16_t length = 3) {
        AUMIDIEvent record{};
        record.next = nullptr;
        record.eventSampleTime = time;
        record.eventType = AURenderEventMIDI;
        record.length = length;
        record.data[0] = status;
        record.data[1] = data1;
        record.data[2] = data2;
        records.push_back(record);
    };
    for (const auto& e : events) {
        const auto t = static_cast<AUEventSampleTime>(e->position * samplesPerBeat);
        // Only the low four bits of the channel go into the status byte.
        const uint8_t channel = e->channel & 0x0F;
        switch (e->type) {
        case 1:
            append(t, MIDIStatus::NoteOn + channel, e->number, e->value);
            // The note end is a note-on with velocity 0, at on time plus duration.
            append(t + static_cast<AUEventSampleTime>(e->duration * samplesPerBeat), MIDIStatus::NoteOn + channel,
                   e->number, 0);
            break;
        case 3: append(t, MIDIStatus::ControlChange + channel, e->number, e->value); break;
        // Program change and channel pressure are two-byte messages.
        case 4: append(t, MIDIStatus::ProgramChange + channel, e->number, 0, 2); break;
        case 5: append(t, MIDIStatus::PitchBend + channel, e->number, e->value); break;
        case 6: append(t, MIDIStatus::ChannelPressure + channel, e->number, 0, 2); break;
        default: break;
        }
    }
    // Stable, so records at one sample time keep the mix order.
    std::stable_sort(records.begin(), records.end(),
                     [](const AUMIDIEvent& a, const AUMIDIEvent& b) { return a.eventSampleTime < b.eventSampleTime; });
    return records;
}
