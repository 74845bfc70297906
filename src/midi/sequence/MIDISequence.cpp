// Creation and teardown, tracks and track properties, files, status texts and
// diagnostics of MIDISequence.

#include "midi/sequence/MIDISequence.h"

#include <limits>

#include "common/Logging.h"
#include "foundation/NSError.h"
#include "foundation/NumberText.h"
#include "midi/sequence/MIDISequenceLog.h"

using namespace midisequence;

// --- Creation and teardown ---

void MIDISequence::init() { create(1); }

// The platform sequence is emptied only when it is the one this object created; a sequence handed
// in through setMusicSequence keeps its events. Clearing must come before the release, which sets
// musicSequence to null.
void MIDISequence::teardown() {
    if (createdSequence_ && musicSequence == createdSequence_) clear();
    releaseCreatedSequence();
    channelAssignments.clear();
    patches.clear();
    sequenceNode.reset();
    delegate.reset();
}

// Any sequence created earlier is disposed first, so this object holds at most one created
// sequence at a time.
void MIDISequence::adoptCreatedSequence(MusicSequence sequence) {
    releaseCreatedSequence();
    musicSequence = sequence;
    createdSequence_ = sequence;
}

// musicSequence is nulled only if it still points at the disposed sequence; one set through
// setMusicSequence is left in place and not disposed.
void MIDISequence::releaseCreatedSequence() {
    if (!createdSequence_) return;
    if (musicSequence == createdSequence_) musicSequence = nullptr;
    DisposeMusicSequence(createdSequence_);
    createdSequence_ = nullptr;
}

// On failure the current sequence stays as it was and the callers stop.
bool MIDISequence::newPlatformSequence() {
    MusicSequence fresh = nullptr;
    OSStatus status = NewMusicSequence(&fresh);
    if (status != noErr) {
        logFailure(status, ". \nEs konnte keine Sequenz erzeugt werden.");
        return false;
    }
    adoptCreatedSequence(fresh);
    return true;
}

// --- Tracks ---

void MIDISequence::create(uint16_t numberOfTracks) {
    // Tracks go into the freshly created sequence; if one fails, the tracks made so far remain and
    // sequenceNode keeps its earlier value.
    if (!newPlatformSequence()) return;
    for (uint16_t i = 0; i < numberOfTracks; ++i) {
        MusicTrack track = nullptr;
        OSStatus status = MusicSequenceNewTrack(musicSequence, &track);
        if (status != noErr) {
            safeprint("MIDISequence::Fehler: Die Spuren für die Aufnahme konnten nicht erzeugt werden. : " +
                      std::to_string(status));
            checkStatus(status);
            return;
        }
    }
    // The node is sized by the requested count, not by a count read back from the platform.
    sequenceNode = SequenceNode::make(numberOfTracks);
}

MusicTrack MIDISequence::createTrack() {
    if (!musicSequence) {
        logUndefinedSequence();
        return nullptr;
    }
    MusicTrack track = nullptr;
    OSStatus status = MusicSequenceNewTrack(musicSequence, &track);
    if (status != noErr) {
        safeprint("MIDISequence::Fehler: Die Spur konnte nicht erzeugt werden. : " + std::to_string(status));
        checkStatus(status);
        return nullptr;
    }
    return track;
}

// Errors are reported, but the caller gets no result telling whether the track is gone.
void MIDISequence::deleteTrack(MusicTrack track) {
    if (!musicSequence) {
        logUndefinedSequence();
        return;
    }
    OSStatus status = MusicSequenceDisposeTrack(musicSequence, track);
    if (status != noErr) {
        safeprint("MIDISequence::Fehler: Die Spur konnte nicht gelöscht werden. : " + std::to_string(status));
        checkStatus(status);
    }
}

// Without a sequence getNumberOfTracks returns -1, so no track is touched, yet sequenceLength is
// still reset to 0.
void MIDISequence::clear() {
    const int64_t count = getNumberOfTracks();
    for (int64_t index = 0; index < count; ++index) clear(getTrack(index));
    sequenceLength = 0.0;
}

void MIDISequence::clear(MusicTrack track) {
    if (!track) {
        logUndefinedTrack();
        return;
    }
    const double length = getTrackLength(track);
    if (isEmpty(track)) {
        // A track with no events and no length is quietly left as it is.
        if (length > 0.0) safeprint("MIDISequence::Warnung: Die Spur ist leer.");
        return;
    }
    // The whole time line, so events at the very end or before beat 0 go too.
    OSStatus status = MusicTrackClear(track, std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max());
    if (status != noErr)
        safeprint("MIDISequence::Warnung: Die Spur konnte nicht geleert werden oder hatte keine Events.");
}

uint32_t MIDISequence::getTrackIndex(MusicTrack track) {
    if (!musicSequence) {
        logUndefinedSequence();
        return 0;
    }
    UInt32 index = 0;
    // A failed lookup returns 0, the same as the first track's index.
    if (MusicSequenceGetTrackIndex(musicSequence, track, &index) != noErr) {
        safeprint("MIDISequence::Fehler: Der Spur Index konnte nicht ermittelt werden.");
        return 0;
    }
    return index;
}

// --- Track properties ---

namespace {

template <class Value>
OSStatus readProperty(MusicTrack track, uint32_t property, Value& value) {
    // The size goes in as the size of the target; the getters below pre-fill their target (0,
    // -1.0, zeroed loop info) and return it even after a failed read, once it is logged.
    UInt32 size = sizeof value;
    return MusicTrackGetProperty(track, property, &value, &size);
}

template <class Value>
OSStatus writeProperty(MusicTrack track, uint32_t property, const Value& value) {
    // The value's own size is passed, so its type must match what the platform expects for the
    // property: a double for length and offset, one byte for mute and solo.
    return MusicTrackSetProperty(track, property, &value, sizeof value);
}

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

double MIDISequence::getTrackLength(MusicTrack track) {
    double length = 0.0;
    OSStatus status = readProperty(track, kSequenceTrackProperty_TrackLength, length);
    if (status != noErr) logFailure(status, ". \nDie Länge der Spur konnte nicht ermittelt werden.");
    diagnose("Diagnose: Spur Länge: " + numberText(length));
    return length;
}

MusicTrackLoopInfo MIDISequence::getTrackLoopInfo(MusicTrack track) {
    MusicTrackLoopInfo info{0.0, 0};
    OSStatus status = readProperty(track, kSequenceTrackProperty_LoopInfo, info);
    if (status != noErr) logFailure(status, ". \nLoop Info für die Spur konnte nicht ermittelt werden.");
    diagnose("Diagnose: Loop Dauer: " + numberText(info.loopDuration) +
             ", Loop Anzahl: " + std::to_string(info.numberOfLoops));
    return info;
}

double MIDISequence::getTrackOffsetTime(MusicTrack track) {
    double offset = -1.0;
    OSStatus status = readProperty(track, kSequenceTrackProperty_OffsetTime, offset);
    if (status != noErr) logFailure(status, ". \nDer Zeitverstaz der Spur konnte nicht ermittelt werden.");
    diagnose("Diagnose: Zeitversatz: " + numberText(offset));
    return offset;
}

namespace {

// A boolean property is the lowest bit of the byte the platform wrote.
bool readFlag(MusicTrack track, uint32_t property, const char* ending, const std::string& label,
              MIDISequence& sequence) {
    uint8_t byte = 0;
    OSStatus status = readProperty(track, property, byte);
    if (status != noErr) logFailure(status, ending);
    // Only bit 0 counts, so a byte of 2 reads as false and 3 as true.
    const bool value = (byte & 1) != 0;
    sequence.diagnose(label + boolText(value));
    return value;
}

}  // namespace

bool MIDISequence::getTrackMuteStaus(MusicTrack track) {
    return readFlag(track, kSequenceTrackProperty_MuteStatus,
                    ". \nDie Stumm Schaltung der Spur konnte nicht ermittelt werden.",
                    "Diagnose: Stumm Schaltung: ", *this);
}

bool MIDISequence::getTrackSoloStatus(MusicTrack track) {
    return readFlag(track, kSequenceTrackProperty_SoloStatus,
                    ". \nDie Solo Schaltung der Spur konnte nicht ermittelt werden.",
                    "Diagnose: Solo Schaltung: ", *this);
}

bool MIDISequence::getTrackAutomatedParameters(MusicTrack track) {
    return readFlag(track, kSequenceTrackProperty_AutomatedParameters,
                    ". \nDie Automations Info der Spur konnte nicht ermittelt werden.",
                    "Diagnose: Automations Spur: ", *this);
}

int16_t MIDISequence::getTrackTimeResolution(MusicTrack track) {
    int16_t resolution = 0;
    OSStatus status = readProperty(track, kSequenceTrackProperty_TimeResolution, resolution);
    if (status != noErr) logFailure(status, ". \nDie Zeitauflösung der Spur konnte nicht ermittelt werden.");
    diagnose("Diagnose: Zeitauflösung der Spur: " + std::to_string(resolution));
    return resolution;
}

void MIDISequence::setTrackLength(MusicTrack track, double value) {
    // Negative lengths become 0; -2.5 is stored as 0.0.
    const double length = value < 0.0 ? 0.0 : value;
    OSStatus status = writeProperty(track, kSequenceTrackProperty_TrackLength, length);
    if (status != noErr) logFailure(status, ". \nDie Länge der Spur konnte nicht gesetzt werden.");
}

void MIDISequence::setLoopInfo(MusicTrack track, double from, double to, int32_t times) {
    const double duration = to - from;
    // A backwards range falls back to a 4-beat loop: from 8 to 4 gives 4.0, while from 2 to 10
    // gives 8.0; `times` goes in as the loop count unchanged.
    MusicTrackLoopInfo info{duration < 0.0 ? 4.0 : duration, times};
    OSStatus status = writeProperty(track, kSequenceTrackProperty_LoopInfo, info);
    if (status != noErr)
        safeprint("MIDISequence::Fehler: Die Loop Information konnte nicht zur Spur hinzugefügt werden: " +
                  std::to_string(status));
}

void MIDISequence::setOfssetTime(MusicTrack track, double offset) {
    OSStatus status = writeProperty(track, kSequenceTrackProperty_OffsetTime, offset);
    if (status != noErr) logFailure(status, ". \nDer Zeitverstaz der Spur konnte nicht gestzt werden.");
}

void MIDISequence::setMuteStatus(MusicTrack track, bool value) {
    // Flags are written as one byte, 1 or 0, which readFlag reads back through bit 0.
    const uint8_t byte = value ? 1 : 0;
    OSStatus status = writeProperty(track, kSequenceTrackProperty_MuteStatus, byte);
    if (status != noErr) logFailure(status, ". \nDie Stumm Schaltung der Spur konnte nicht gestzt werden.");
}

void MIDISequence::setSoloStatus(MusicTrack track, bool value) {
    const uint8_t byte = value ? 1 : 0;
    OSStatus status = writeProperty(track, kSequenceTrackProperty_SoloStatus, byte);
    if (status != noErr) logFailure(status, ". \nDie Solo Schaltung der Spur konnte nicht gesetzt werden.");
}

void MIDISequence::setAutomatedParameters(const std::vector<MusicTrack>&) {}

void MIDISequence::setTimeResolution(const std::vector<MusicTrack>&) {}

// --- Access ---

void MIDISequence::setMusicSequence(MusicSequence sequence) {
    // Ownership does not move: createdSequence_ still names the sequence this object made, and
    // teardown disposes that one, not this.
    musicSequence = sequence;
    if (!musicSequence) safeprint("MIDISequence::Warnung: Die Sequenz wurde auf NULL gesetzt.");
}

// Returns null after a warning when no sequence is set, so callers must check the result.
MusicSequence MIDISequence::getMusicSequence() {
    if (!musicSequence) logUndefinedSequence();
    return musicSequence;
}

SequenceNodePtr MIDISequence::getSequenceNode() { return sequenceNode; }

double MIDISequence::getLength() { return sequenceLength; }

// -1 means no sequence; after a failed count query the logged count is returned as the platform
// left it.
int64_t MIDISequence::getNumberOfTracks() {
    if (!musicSequence) {
        logUndefinedSequence();
        return -1;
    }
    UInt32 count = 0;
    OSStatus status = MusicSequenceGetTrackCount(musicSequence, &count);
    if (status != noErr) {
        logFailure(status, ". \nDie Anzahl der Spuren konnte nicht ermittelt werden.");
        checkStatus(status);
    }
    return count;
}

// Returns null both without a sequence and for an index with no track, each case logged.
MusicTrack MIDISequence::getTrack(int64_t trackIndex) {
    if (!musicSequence) {
        logUndefinedSequence();
        return nullptr;
    }
    MusicTrack track = nullptr;
    // Indices outside the 32-bit range name no track.
    OSStatus status = trackIndex < 0 || trackIndex > int64_t(std::numeric_limits<UInt32>::max())
                          ? OSStatus(kAudioToolboxErr_TrackIndexError)
                          : MusicSequenceGetIndTrack(musicSequence, UInt32(trackIndex), &track);
    // The range error uses the platform's track-index code, so it is logged and explained like a
    // failed lookup.
    if (status != noErr) {
        logFailure(status, ". \nFür den Index konnte keine Spur gefunden werden.");
        checkStatus(status);
        return nullptr;
    }
    return track;
}

// --- Channels and patches ---

uint8_t MIDISequence::getChannelAssignment(uint8_t channel) {
    // Channels past the assignment list map to 0; otherwise the listed entry's own channel field
    // is the result.
    return channel < channelAssignments.size() ? channelAssignments[channel]->channel : 0;
}

uint8_t MIDISequence::getPatchForChannel(uint8_t channel) {
    // Patches exist for at most 16 channels; beyond that, or past the list, the patch is 0.
    return channel < 16 && channel < patches.size() ? patches[channel] : 0;
}

bool MIDISequence::isEmpty(MusicTrack track) {
    if (!track) {
        logUndefinedTrack();
        return true;
    }
    MusicEventIterator iterator = nullptr;
    OSStatus status = NewMusicEventIterator(track, &iterator);
    if (status != noErr) {
        logFailure(status, ". \nEs konnte kein Iterator erzeugt werden.");
        // An iterator that cannot be made reports the track as not empty, so clear() still tries
        // to clear it.
        return false;
    }
    Boolean hasCurrent = false;
    status = MusicEventIteratorHasCurrentEvent(iterator, &hasCurrent);
    // The iterator is disposed before the status check, so both outcomes release it.
    DisposeMusicEventIterator(iterator);
    if (status != noErr) {
        logFailure(status, ". \nEs konnte nicht festgestellt werden, ob sich Daten in der Spur befinden.");
        return false;
    }
    if (!hasCurrent) {
        diagnose("Diagnose: Die Spur enthält keine Daten.");
        return true;
    }
    return false;
}

// --- Files, status texts and diagnostics ---

void MIDISequence::diagnostics() {
    if (!musicSequence) {
        logUndefinedSequence();
        return;
    }
    // CAShow prints the whole sequence, tracks and events, to the platform's log output.
    CAShow(musicSequence);
}

namespace {

// Maps the platform's sequence error codes to German texts; any other code gets the generic text.
const char* explanation(OSStatus status) {
    switch (status) {
    case kAudioToolboxErr_InvalidSequenceType: return "Ungültiger Sequenztyp.";
    case kAudioToolboxErr_TrackIndexError: return "Falscher Spur Index.";
    case kAudioToolboxErr_TrackNotFound: return "Spur wurde nicht gefunden.";
    case kAudioToolboxErr_EndOfTrack: return "Ende der Spur.";
    case kAudioToolboxErr_StartOfTrack: return "Anfang der Spur.";
    case kAudioToolboxErr_IllegalTrackDestination: return "Ungültiges Spurenziel.";
    case kAudioToolboxErr_NoSequence: return "Keine Sequenz.";
    case kAudioToolboxErr_InvalidEventType: return "Ungültiger Event Typ.";
    case kAudioToolboxErr_InvalidPlayerState: return "Ungültiger Player Status.";
    case kAudioToolboxErr_CannotDoInCurrentContext: return "Aktion im momentanen Kontext nicht möglich.";
    default: return "Etwas ist fehlgeschlagen.";
    }
}

}  // namespace

// Prints the number, the platform's description and the local explanation, in that order.
void MIDISequence::checkStatus(OSStatus status) {
    safeprint("Fehler: " + std::to_string(status));
    safeprint(NSError::osStatus(status)->localizedDescription());
    safeprint(explanation(status));
}

void MIDISequence::advanceIterator(MusicEventIterator iterator, Boolean& hasEvent,
                                   const std::function<void(OSStatus)>& lookAheadFailed,
                                   const std::function<void(OSStatus)>& stepFailed) {
    // Both steps run even if the look-ahead fails; hasEvent tells the caller whether a next event
    // existed, so its loop runs while it is true. Each failure calls its own callback before the
    // common report.
    if (const OSStatus status = MusicEventIteratorHasNextEvent(iterator, &hasEvent); status != noErr) {
        lookAheadFailed(status);
        checkStatus(status);
    }
    if (const OSStatus status = MusicEventIteratorNextEvent(iterator); status != noErr) {
        stepFailed(status);
        checkStatus(status);
    }
}

void MIDISequence::saveToFile(const URL& url) {
    if (!musicSequence) {
        safeprint("MIDISequence::Fehler: MusicSequence konnte nicht initialisiert werden.");
        return;
    }
    OSStatus status =
        MusicSequenceFileCreate(musicSequence, url, kMusicSequenceFile_MIDIType, kMusicSequenceFileFlags_EraseFile, 0);
    if (status != noErr) {
        safeprint("MIDISequence::Fehler: Die MIDI Datei konnte nicht gespeichert werden. : " + std::to_string(status));
        checkStatus(status);
    }
}

void MIDISequence::loadFromFile(const URL& url) {
    // The file loads into a fresh sequence that replaces and disposes the previously created one,
    // so none of the old tracks survive.
    if (!newPlatformSequence()) return;
    OSStatus status = MusicSequenceFileLoad(musicSequence, url, kMusicSequenceFile_MIDIType, loadFlag);
    if (status != noErr) {
        logFailure(status, ". \nDie MIDI Datei konnte nicht geladen werden.");
        checkStatus(status);
        // After a failed load the sequence becomes 16 empty tracks, whatever the load left behind;
        // create disposes the sequence the load used.
        create(16);
    }
}

// Takes and discards its text, so every Diagnose line in this file prints nothing.
void MIDISequence::diagnose(const std::string&) {}
