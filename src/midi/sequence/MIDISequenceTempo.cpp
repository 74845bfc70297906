// The tempo map of MIDISequence: extended tempo events in the platform's tempo track,
// and their export as render records.

#include "midi/sequence/MIDISequence.h"

#include <cstring>

#include "common/Logging.h"
#include "foundation/NumberText.h"
#include "midi/sequence/MIDISequenceLog.h"

using namespace midisequence;

namespace {

// The tempo byte of a tempo record: the whole tempo when it fits 1 to 254, else 120.
uint8_t tempoByte(double tempo) { return tempo > 0.0 && tempo < 255.0 ? uint8_t(tempo) : 120; }

// The three most significant bytes of tempo × 500,000 as an unsigned 32-bit number,
// most significant first; products below 0 (or NaN) count as 0, those past 32 bits as
// the largest number.
std::vector<uint8_t> tempoRecordBytes(double tempo) {
    // Tempo 120 gives 60,000,000 = 0x03938700, so the bytes are 0x03, 0x93, 0x87.
    const double product = tempo * 500000.0;
    uint32_t number = 0;
    // The range tests come before the cast because converting a double outside the uint32_t range
    // is undefined; NaN fails both tests and stays 0.
    if (product >= 4294967296.0) number = 0xFFFFFFFF;
    else if (product > 0.0) number = uint32_t(product);
    return {uint8_t(number >> 24), uint8_t(number >> 16), uint8_t(number >> 8)};
}

// The tempo track of the sequence's platform sequence, or none after the logged failure.
MusicTrack fetchTempoTrack(MIDISequence& sequence) {
    MusicTrack tempoTrack = nullptr;
    // A failure is both logged and passed to the sequence's checkStatus; callers stop on the null
    // result.
    OSStatus status = MusicSequenceGetTempoTrack(sequence.musicSequence, &tempoTrack);
    if (status != noErr) {
        logFailure(status, ". \nDie Tempo Spur konnte nicht ermittelt werden.");
        sequence.checkStatus(status);
        return nullptr;
    }
    return tempoTrack;
}

}  // namespace

// Only grows the recorded length: asking for 4 after 8 keeps 8.
void MIDISequence::ensureSongLength(double length) {
    if (sequenceLength < length) sequenceLength = length;
}

void MIDISequence::setTempo(double tempo) {
    if (!musicSequence) {
        safeprint("MIDISequence::Fehler: Die Sequenz ist undefiniert. Tempo kann nicht gesetzt werden.");
        return;
    }
    // Set before the track is fetched, so getTempo reports the requested tempo even when the tempo
    // track cannot be had.
    currentTempo = tempo;
    MusicTrack tempoTrack = fetchTempoTrack(*this);
    if (!tempoTrack) return;
    // Every existing tempo event goes first, so the track ends with only the event written at beat
    // 0 below; removing also resets currentTempo to 120, hence the second assignment.
    removeTempoEvents(tempoTrack);
    currentTempo = tempo;
    OSStatus status = MusicTrackNewExtendedTempoEvent(tempoTrack, 0.0, tempo);
    if (status != noErr) {
        logFailure(status, ". \nDas Tempo für die Sequenz konnte nicht festgelegt weren.");
        checkStatus(status);
        return;
    }
    safeprint("Das Tempo der Sequenz wurde auf " + numberText(tempo) + " gesetzt.");
}

// The cached value, not read from the track; after removeTempoEvents or getTempoEvents it is 120,
// and setTempo with a position leaves it alone.
double MIDISequence::getTempo() { return currentTempo; }

template <class OnTempo>
void MIDISequence::walkTempoTrack(MusicTrack track, OnTempo onTempo) {
    MusicEventIterator iterator = nullptr;
    OSStatus status = NewMusicEventIterator(track, &iterator);
    if (status != noErr) {
        logFailure(status, ". \nEs konnte kein Iterator erzeugt werden.");
        return;
    }
    Boolean hasEvent = false;
    status = MusicEventIteratorHasCurrentEvent(iterator, &hasEvent);
    if (status != noErr) {
        logFailure(status, ". \nEs konnte nicht festgestellt werden, ob sich Daten in der Spur befinden.");
        hasEvent = false;
    } else if (!hasEvent) {
        safeprint("MIDISequence::Warnung: Die Spur enthält keine Daten.");
    }
    while (hasEvent) {
        MusicTimeStamp time = -1.0;
        MusicEventType type = 0;
        const void* data = nullptr;
        UInt32 size = 0;
        bool deleted = false;
        status = MusicEventIteratorGetEventInfo(iterator, &time, &type, &data, &size);
        if (status != noErr) {
            // An event whose information could not be read is left alone.
            safeprint("MIDISequence::Warnung: " + std::to_string(status) +
                      ". \nZum Event konnten keine Timestamp Informationen abgerufen werden.");
        } else if (type == kMusicEventType_ExtendedTempo) {
            // A payload shorter than an ExtendedTempoEvent is passed over without a call; memcpy
            // reads it without assuming its alignment.
            if (data && size >= sizeof(ExtendedTempoEvent)) {
                ExtendedTempoEvent tempo{};
                std::memcpy(&tempo, data, sizeof tempo);
                deleted = onTempo(iterator, tempo.bpm, time);
            }
        } else {
            safeprint("MIDISequence::Warnung: Anderes MIDI Event auf der Tempospur vom Type " + std::to_string(type) +
                      " gefunden.");
        }
        // Stepping now would skip the event that moved up, so the walk only asks again whether
        // there is a current event; a failed check ends the walk.
        if (deleted) {
            // The iterator already stands on the event that followed.
            if (MusicEventIteratorHasCurrentEvent(iterator, &hasEvent) != noErr) hasEvent = false;
            continue;
        }
        Boolean hasNext = false;
        // Whether a next event exists is asked before stepping; the iterator steps regardless, and
        // the saved answer decides whether the loop runs again, ending the walk after the last
        // event.
        status = MusicEventIteratorHasNextEvent(iterator, &hasNext);
        if (status != noErr) {
            safeprint("MIDISequence::Warnung: " + std::to_string(status) +
                      ". \nDas Folge Event konnte nicht ermittelt werden.");
            checkStatus(status);
            break;
        }
        status = MusicEventIteratorNextEvent(iterator);
        if (status != noErr) {
            safeprint("MIDISequence::Warnung: " + std::to_string(status) +
                      ". \nDas Folge Event konnte nicht abgerufen werden (Ende der Spur?).");
            checkStatus(status);
            break;
        }
        hasEvent = hasNext;
    }
    DisposeMusicEventIterator(iterator);
}

void MIDISequence::removeTempoEvents(MusicTrack track) {
    if (!musicSequence) {
        logUndefinedSequence();
        return;
    }
    currentTempo = 120.0;
    safeprint("MIDISequence::Warnung: Alle Tempo Events werden aus der Spur gelöscht.");
    // True only for a successful delete, so the walk re-reads the current event; after a failed
    // delete it steps past, leaving that event in the track.
    walkTempoTrack(track, [this](MusicEventIterator iterator, double tempo, MusicTimeStamp time) {
        safeprint("MIDISequence::Info: Lösche Extended Tempo Message: " + numberText(tempo) +
                  ", Position = " + numberText(time));
        OSStatus status = MusicEventIteratorDeleteEvent(iterator);
        if (status == noErr) return true;
        safeprint("MIDISequence::Warnung: " + std::to_string(status) +
                  ". \nEin Tempo Event konnte nicht gelöscht werden.");
        checkStatus(status);
        return false;
    });
}

// Turns each extended tempo event of the track, in track order, into a 9-byte system-exclusive
// render record; the list is empty when the sequence is undefined or the track has no tempo
// events. It also resets currentTempo to 120.
std::vector<AUMIDIEventExPtr> MIDISequence::getTempoEvents(MusicTrack track, double samplerate) {
    std::vector<AUMIDIEventExPtr> records;
    if (!musicSequence) {
        logUndefinedSequence();
        return records;
    }
    currentTempo = 120.0;
    // Render lists run at a fixed 2 beats per second; the tempo travels in the bytes.
    const double samplesPerBeat = samplerate / 2.0;
    // At 44,100 Hz a beat is 22,050 samples, so an event at beat 4 lands at sample 88,200.
    walkTempoTrack(track, [&](MusicEventIterator, double tempo, MusicTimeStamp time) {
        safeprint("MIDISequence::Info: Extended Tempo Event: " + numberText(tempo) +
                  ", Position = " + numberText(time));
        const std::vector<uint8_t> top = tempoRecordBytes(tempo);
        // At tempo 120 the bytes from the third on are 120, 0xFF, the set-tempo kind, 3, then
        // 0x03, 0x93, 0x87.
        const std::vector<uint8_t> bytes{STATUS_META, META_SETTEMPO, tempoByte(tempo), 0xFF,  META_SETTEMPO,
                                         0x03,        top[0],        top[1],           top[2]};
        auto record = std::make_shared<AUMIDIEventEx>(AURenderEventMIDISysEx, bytes, 9, 0);
        // Ids count up from 1,000,000 by list position: the third record gets 1,000,002.
        record->id = 1000000 + int64_t(records.size());
        record->pEvent()->eventSampleTime = truncatedSampleTime(time * samplesPerBeat);
        // The duration field carries the tempo, not a length.
        record->duration = tempo;
        records.push_back(std::move(record));
        return false;
    });
    return records;
}

// Adds one tempo event at beat `at` and keeps the existing ones; currentTempo is not changed.
void MIDISequence::setTempo(double tempo, double at) {
    if (!musicSequence) {
        logUndefinedSequence();
        return;
    }
    MusicTrack tempoTrack = fetchTempoTrack(*this);
    if (!tempoTrack) return;
    OSStatus status = MusicTrackNewExtendedTempoEvent(tempoTrack, at, tempo);
    if (status != noErr) {
        logFailure(status, ". \nDas Tempo konnte nicht zur Tempo Spur hinzugefügt werden.");
        checkStatus(status);
        return;
    }
    safeprint("MIDISequence::Info: Ein neues Tempo '" + numberText(tempo) + "' wurde in die Tempo Spur eingefügt.");
}

// Null when the sequence is undefined or the platform call fails, each with its log line.
MusicTrack MIDISequence::getTempoTrack() {
    if (!musicSequence) {
        logUndefinedSequence();
        return nullptr;
    }
    return fetchTempoTrack(*this);
}
