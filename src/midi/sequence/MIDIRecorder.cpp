/*
 * Turns live or rendered MIDI input into events of the inherited sequence. A render record enters
 * through addAUMIDIEvent, which splits its status byte into channel and kind and hands it to one
 * of the sample-time writers; noteOn and noteOff take wall-clock time instead. Every writer first
 * asks accepted(), so between pause() or stop() and the next start() input is dropped with a
 * warning. Note-ons wait in `notes` until a matching note-off gives them a length, and only then
 * is the note written; start, pause and stop each discard notes still waiting.
 */
#include "midi/sequence/MIDIRecorder.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "common/Logging.h"
#include "foundation/NumberText.h"
#include "midi/sequence/MIDISequenceLog.h"
#include "midi/vocabulary/MIDIEnums.h"

// The default clock reads wall-clock seconds as a double, so the difference of two readings is
// elapsed seconds with sub-second precision.
MIDIRecorder::MIDIRecorder()
    : clock([] {
          using namespace std::chrono;
          return duration<double>(system_clock::now().time_since_epoch()).count();
      }) {}

// The constructor is protected, so this is how a recorder is made; create(16) replaces the
// platform sequence made so far with one of 16 empty tracks and a matching sequence node.
std::shared_ptr<MIDIRecorder> MIDIRecorder::make() {
    auto recorder = MIDISequence::make<MIDIRecorder>();
    recorder->maxTracks = recorder->trackCount;
    recorder->create(recorder->trackCount);
    return recorder;
}

// Both setters write the same field, which getCurrentPositionInBeats reads as seconds and beatsAt
// reads as a sample time.
void MIDIRecorder::setBeatPosition(double position) { startPosition = position; }
void MIDIRecorder::setStartPosition(double sampletime) { startPosition = sampletime; }

// startTime anchors the wall-clock positions; clearing drops note-ons from an earlier take that
// never got their note-off.
void MIDIRecorder::start() {
    startTime = clock();
    isStarted = true;
    notes.clear();
}

// Unlike stop, startTime and startPosition are kept, but any note still open is discarded and
// never written.
void MIDIRecorder::pause() {
    isStarted = false;
    notes.clear();
}

void MIDIRecorder::stop() {
    isStarted = false;
    startTime = 0.0;
    startPosition = 0.0;
    notes.clear();
}

// Only the sequence node is emptied; events already written into the platform tracks remain.
void MIDIRecorder::reset() {
    if (sequenceNode) sequenceNode->clear();
}

// Seconds since start plus startPosition, times 2 beats per second: 1.5 s after start with
// startPosition 0 gives 3.0 beats.
double MIDIRecorder::getCurrentPositionInBeats() {
    const double position = ((clock() - startTime) + startPosition) * beatsFactor;
    safeprint("Info: Momentane Position ist: " + numberText(position));
    return position;
}

bool MIDIRecorder::accepted() const {
    if (!isStarted) safeprint("Warnung: Der MIDI Recorder wurde angehalten, empfängt aber Ereignisse.");
    return isStarted;
}

// Example: 48000 samples at tempo factor 1.0 give 2.0 beats; at tempo 240 (factor 2.0) the same
// samples give 1.0 beat.
double MIDIRecorder::samplesToBeats(int64_t samplePosition) const {
    return (double(samplePosition) / samplesPerBeat) * (1.0 / tempoFactor);
}

// Sample times are counted from the start position as truncatedSampleTime returns it, so events
// before that point get negative beats.
double MIDIRecorder::beatsAt(int64_t position) const {
    return samplesToBeats(position - midisequence::truncatedSampleTime(startPosition));
}

void MIDIRecorder::noteOn(uint8_t channel, uint8_t note, uint8_t velocity) {
    if (!accepted()) return;
    auto open = std::make_shared<Note>();
    open->channel = channel;
    open->number = note;
    open->velocity = velocity;
    open->position = getCurrentPositionInBeats();
    notes.push_back(open);
}

// Every open note on this channel and number is closed at the same position and written, so two
// overlapping note-ons of one key become two notes that end together.
void MIDIRecorder::noteOff(uint8_t channel, uint8_t note, uint8_t velocity) {
    if (!accepted()) return;
    const double position = getCurrentPositionInBeats();
    bool matched = false;
    for (auto it = notes.begin(); it != notes.end();) {
        auto& open = **it;
        if (open.channel != channel || open.number != note) {
            ++it;
            continue;
        }
        matched = true;
        open.release = velocity;
        open.duration = position - open.position;
        createNoteEvent(open.position, open.channel, open.number, open.velocity, open.release,
                        static_cast<float>(open.duration));
        it = notes.erase(it);
    }
    if (!matched) safeprint("Warnung: Eine OFF Note konnte nicht zugeordnet werden.");
}

// Controller input on the wall-clock path is ignored; only controllerAtSamplePosition writes
// controllers.
void MIDIRecorder::controller(uint8_t, uint8_t, uint8_t) {}

void MIDIRecorder::setTempofactor(double value) { tempoFactor = std::clamp(value, 0.1, 10.0); }

// Tempo is held between 12 and 1200 and the factor is tempo/120, so 60 gives 0.5 and 1200 gives
// 10, inside the range setTempofactor allows.
void MIDIRecorder::setTempo(double value) {
    tempo = std::clamp(value, 12.0, 1200.0);
    setTempofactor(tempo / 120.0);
    MIDISequence::setTempo(tempo);
}

void MIDIRecorder::noteOnAtSamplePosition(uint8_t channel, uint8_t note, uint8_t velocity, int64_t position) {
    if (!accepted()) return;
    auto open = std::make_shared<Note>();
    open->channel = channel;
    open->number = note;
    open->velocity = velocity;
    open->position = beatsAt(position);
    open->samplePosition = position;
    notes.push_back(open);
}

void MIDIRecorder::noteOffAtSamplePosition(uint8_t channel, uint8_t note, uint8_t velocity, int64_t position) {
    if (!accepted()) return;
    // Only the first waiting note of this key is closed; waiting notes have duration 0.0 because
    // closed ones are erased.
    auto found = std::find_if(notes.begin(), notes.end(), [&](const NotePtr& open) {
        return open->channel == channel && open->number == note && open->duration == 0.0;
    });
    if (found == notes.end()) {
        safeprint("Warnung: Eine OFF Note " + std::to_string(note) + " auf Kanal " + std::to_string(channel) +
                  " konnte nicht zugeordnet werden, an position " + std::to_string(position) + ".");
        return;
    }
    auto open = *found;
    open->sampleDuration = position - open->samplePosition;
    // A note-off at or before its note-on's sample time drops the note without writing it.
    if (open->sampleDuration <= 0) {
        safeprint("Warnung: MIDI Note mit der Länge 0 oder negativ wurde entfernt.");
        notes.erase(found);
        return;
    }
    open->release = velocity;
    const double end = beatsAt(position);
    open->duration = end - open->position;
    // A non-positive length in beats is only reported; the note is still written below.
    if (open->duration <= 0.0) {
        safeprint("ERROR: Die Dauer der Note ist " + numberText(open->duration) + ", von " +
                  numberText(open->position) + " bis " + numberText(end) + ".");
    }
    createNoteEvent(open->position, open->channel, open->number, open->velocity, open->release,
                    static_cast<float>(open->duration));
    // Removes the note just written, leaving later open notes of the same key for later note-offs.
    notes.erase(std::find(notes.begin(), notes.end(), open));
}

void MIDIRecorder::controllerAtSamplePosition(uint8_t channel, uint8_t number, uint8_t value, int64_t position) {
    if (accepted()) createControllerEvent(beatsAt(position), channel, number, value);
}

// The third byte is unused; the pressure amount passed on is the first data byte.
void MIDIRecorder::aftertouchAtSamplePosition(uint8_t channel, uint8_t number, uint8_t, int64_t position) {
    if (accepted()) createAfterTouchEvent(beatsAt(position), channel, number);
}

void MIDIRecorder::pitchWheelAtSamplePosition(uint8_t channel, uint8_t number, uint8_t value, int64_t position) {
    if (accepted()) createPitchWheelEvent(beatsAt(position), channel, number, value);
}

void MIDIRecorder::polyPressureAtSamplePosition(uint8_t channel, uint8_t number, uint8_t value, int64_t position) {
    if (accepted()) createPolyphonicPressureEvent(beatsAt(position), channel, number, value);
}

// The program number is the first data byte; the second is ignored.
void MIDIRecorder::programChangeAtSamplePosition(uint8_t channel, uint8_t number, uint8_t, int64_t position) {
    if (accepted()) createProgramChangeEvent(beatsAt(position), channel, number);
}

// The length is narrowed to 16 bits for the create call.
void MIDIRecorder::sysexAtSamplePosition(int64_t length, const std::vector<uint8_t>& data, int64_t position) {
    if (accepted()) createSysExEvent(beatsAt(position), static_cast<uint16_t>(length), data);
}

void MIDIRecorder::metaAtSamplePosition(int64_t length, const std::vector<uint8_t>& data, int64_t position,
                                        uint8_t type) {
    if (accepted()) createMetaEvent(beatsAt(position), length, data, type);
}

void MIDIRecorder::addAUMIDIEvent(const AUMIDIEventExPtr& record) {
    if (!record) return;
    const AUMIDIEvent header = record->event();
    const uint8_t status = header.data[0];
    const uint8_t data1 = header.data[1];
    const uint8_t data2 = header.data[2];
    const int64_t time = header.eventSampleTime;
    // SysEx, EOX and _0xFD are matched on the whole status byte before any channel split; EOX is
    // dropped, and _0xFD carries a meta event whose type the record holds in `meta`.
    if (status == MIDIStatus::SysEx) {
        sysexAtSamplePosition(record->length(), record->array(), time);
        return;
    }
    if (status == MIDIStatus::EOX) return;
    if (status == MIDIStatus::_0xFD) {
        metaAtSamplePosition(record->length(), record->array(), time, record->meta);
        return;
    }
    // Statuses below NoteOff and records of a single byte carry no channel message to decode.
    if (status < MIDIStatus::NoteOff) return;
    if (header.length <= 1) return;
    const uint8_t channel = status & 0x0F;
    const uint8_t kind = status & 0xF0;
    switch (kind) {
    case MIDIStatus::NoteOff: noteOffAtSamplePosition(channel, data1, data2, time); break;
    case MIDIStatus::NoteOn:
        // A note-on with velocity 0 counts as a note-off with release velocity 64.
        if (data2 == 0) {
            noteOffAtSamplePosition(channel, data1, 64, time);
        } else {
            noteOnAtSamplePosition(channel, data1, data2, time);
        }
        break;
    case MIDIStatus::ControlChange: controllerAtSamplePosition(channel, data1, data2, time); break;
    case MIDIStatus::PolyPressure: polyPressureAtSamplePosition(channel, data1, data2, time); break;
    case MIDIStatus::ChannelPressure: aftertouchAtSamplePosition(channel, data1, data2, time); break;
    case MIDIStatus::ProgramChange: programChangeAtSamplePosition(channel, data1, data2, time); break;
    case MIDIStatus::PitchBend: pitchWheelAtSamplePosition(channel, data1, data2, time); break;
    // Unmatched kinds are logged as their decimal number and otherwise dropped.
    default: safeprint(std::to_string(kind)); break;
    }
}

void MIDIRecorder::addAUMIDIEvents(const std::vector<AUMIDIEventExPtr>& events) {
    for (const auto& event : events) addAUMIDIEvent(event);
}
