// The node-tree writer of MIDISequence: the event-node tree, one track node or one
// pattern written back into the platform sequence. Every event node goes through the
// Message operation of its class, so it lands in the track of its own channel and
// reaches the observer like any written event; only tempo events are written here.

#include "midi/sequence/MIDISequence.h"

#include <initializer_list>
#include <utility>

#include "common/Logging.h"
#include "midi/document/TimingMetaEvents.h"
#include "midi/sequence/MIDISequenceLog.h"
#include "midi/sequence/MIDISequenceMetaKinds.h"

using namespace midisequence;

namespace {

// Log lines shared by the presence checks below.
constexpr const char* kUnassigned = "MIDISequence::Warnung: Ein Element konnte der Sequenz nicht zugeordnet werden.";
constexpr const char* kNoTarget = "MIDISequence::Fehler: Die Ziel Sequenz ist undefiniert.";
constexpr const char* kNoTargetTrack = "MIDISequence::Fehler: Die Ziel Spur ist undefiniert.";
constexpr const char* kNoSourceTrack = "MIDISequence::Fehler: Die Quell Spur ist undefiniert.";
constexpr const char* kNoSourcePattern = "MIDISequence::Fehler: Das Quell Pattern ist undefiniert.";
constexpr const char* kNoUpdateTrack =
    "MIDISequence::Fehler: Die Zielspur für das Update konnte nicht ermittelt werden.";

// True when every check holds; otherwise logs the line of the first that fails.
bool allPresent(std::initializer_list<std::pair<bool, const char*>> checks) {
    // Checks run in list order, so when several are missing only the first is logged: no sequence
    // and no track logs only kNoTarget.
    for (const auto& [present, line] : checks) {
        if (!present) {
            safeprint(line);
            return false;
        }
    }
    return true;
}

// Hands `event` to `message` when it is a `Node`; otherwise warns. True when written.
template <class Node>
bool writeAs(MIDISequence& sequence, const EventNodePtr& event,
             void (MIDISequence::*message)(const std::shared_ptr<Node>&)) {
    // When the node is not of type Node the cast gives nothing and the event is dropped with a
    // warning.
    auto typed = eventAs<Node>(event);
    if (!typed) {
        safeprint(kUnassigned);
        return false;
    }
    (sequence.*message)(typed);
    return true;
}

// Meta types outside the table are skipped quietly.
void writeMeta(MIDISequence& sequence, const std::shared_ptr<MetaEvent>& meta) {
    // The lambda gets the table entry for the meta type and drops writeAs's result, so an entry
    // whose node type does not match only logs the warning.
    withMetaKind(meta->type, [&](const auto& kind) { writeAs(sequence, meta, kind.write); });
}

// Writes a node with a status; true when it went to a Message operation.
bool writeByStatus(MIDISequence& sequence, const EventNodePtr& event) {
    using S = MIDISequence;
    // Each known status goes to its Message operation; note-off never arrives here, and any other
    // status is warned about and dropped.
    switch (event->statusMask) {
    case STATUS_NOTEON: return writeAs(sequence, event, &S::createNoteMessage);
    case STATUS_PPRESSURE: return writeAs(sequence, event, &S::createPolyphonicPressureMessage);
    case STATUS_CONTROLLER: return writeAs(sequence, event, &S::createControllerMessage);
    case STATUS_PROGRAM: return writeAs(sequence, event, &S::createProgramChangeMessage);
    case STATUS_CPRESSURE: return writeAs(sequence, event, &S::createAfterTouchMessage);
    case STATUS_PITCHBEND: return writeAs(sequence, event, &S::createPitchWheelMessage);
    case STATUS_SYSEX: return writeAs(sequence, event, &S::createSysExMessage);
    case STATUS_TIMECODE: return writeAs(sequence, event, &S::createSystemTimeCodeMessage);
    case STATUS_SONGPOSITION: return writeAs(sequence, event, &S::createSystemSongPositionPointerMessage);
    case STATUS_SONGSELECT: return writeAs(sequence, event, &S::createSystemSongSelectMessage);
    case STATUS_TUNEREQUEST: return writeAs(sequence, event, &S::createSystemTuneRequestMessage);
    case STATUS_TIMINGCLOCK: return writeAs(sequence, event, &S::createSystemTimingClockMessage);
    case STATUS_START: return writeAs(sequence, event, &S::createSystemStartMessage);
    case STATUS_CONTINUE: return writeAs(sequence, event, &S::createSystemContinueMessage);
    case STATUS_STOP: return writeAs(sequence, event, &S::createSystemStopMessage);
    case STATUS_ACTIVESENSING: return writeAs(sequence, event, &S::createSystemActiveSensingMessage);
    case STATUS_RESET: return writeAs(sequence, event, &S::createSystemResetMessage);
    default: safeprint(kUnassigned); return false;
    }
}

}  // namespace

// Rebuilds the platform sequence from the node tree: clears it, replaces the tempo track's events
// with the tempo nodes, then writes each track node into the track indexed by its channel. Both
// the sequence node and the platform sequence must exist.
void MIDISequence::sequenceNodeToMusicSequence() {
    if (!allPresent({{bool(musicSequence), kNoTarget},
                     {bool(sequenceNode), "MIDISequence::Fehler: Die Quell Sequenz ist undefiniert."}}))
        return;
    clear();
    MusicTrack tempoTrack = nullptr;
    if (MusicSequenceGetTempoTrack(musicSequence, &tempoTrack) != noErr) {
        safeprint("MIDISequence::Fehler: Die Tempo Spur konnte nicht abgerufen werden.");
        return;
    }
    if (!tempoTrack) {
        safeprint("MIDISequence::Fehler: Die Tempo Spur ist undefiniert.");
        return;
    }
    // Tempo events are removed explicitly before the tempo nodes are added, so the tempo track
    // ends with exactly the tree's tempos; this also leaves currentTempo at 120.
    removeTempoEvents(tempoTrack);
    if (auto tempoNode = sequenceNode->getTempoTrack()) {
        for (const auto& node : tempoNode->eventChildren()) {
            // Only tempo nodes belong here; anything else in the tempo track node is skipped.
            auto tempo = eventAs<TempoEvent>(node);
            if (!tempo) continue;
            // A failed insert ends the whole rewrite, so none of the track nodes are written.
            if (MusicTrackNewExtendedTempoEvent(tempoTrack, tempo->position, tempo->value) != noErr) {
                safeprint("MIDISequence::Fehler: Das Tempo Event konnte nicht eingefügt werden.");
                return;
            }
        }
    }
    for (const auto& trackNode : sequenceNode->children()) {
        MusicTrack track = nullptr;
        // The channel doubles as the track index: channel 3 fetches the fourth track. A track that
        // cannot be fetched is skipped and the rest still run.
        if (MusicSequenceGetIndTrack(musicSequence, trackNode->channel, &track) != noErr) {
            safeprint("MIDISequence::Fehler: Eine Spur " + std::to_string(trackNode->channel) +
                      " konnte nicht abgerufen werden.");
            continue;
        }
        if (!track) {
            safeprint(kNoUpdateTrack);
            continue;
        }
        trackNodeToMusicTrack(trackNode, track);
    }
}

// Empties the target track, then writes the node's own events followed by those of each of its
// patterns, all with offset 0, so positions are taken as they stand.
void MIDISequence::trackNodeToMusicTrack(const TrackNodePtr& trackNode, MusicTrack musicTrack) {
    if (!allPresent(
            {{bool(musicSequence), kNoTarget}, {bool(musicTrack), kNoTargetTrack}, {bool(trackNode), kNoSourceTrack}}))
        return;
    clear(musicTrack);
    for (const auto& event : trackNode->eventChildren()) eventsToMusicTrack(event, musicTrack, 0.0);
    for (const auto& pattern : trackNode->patternChildren())
        for (const auto& event : pattern->eventChildren()) eventsToMusicTrack(event, musicTrack, 0.0);
}

// Writes one event node at its position plus offset. The offset is added to the node itself, so
// the tree changes: a node at 4 written with offset 2 stays at 6 afterwards, and a second write
// shifts it again.
void MIDISequence::eventsToMusicTrack(const EventNodePtr& event, MusicTrack track, double offset) {
    if (!allPresent({{bool(musicSequence), kNoTarget},
                     {bool(track), kNoTargetTrack},
                     {bool(event), "MIDISequence::Fehler: Das Event ist undefiniert."}}))
        return;
    event->position += offset;
    // Status 0 marks a meta node; one that is not a MetaEvent is reported as invalid.
    if (event->statusMask == 0) {
        if (auto meta = eventAs<MetaEvent>(event)) writeMeta(*this, meta);
        else safeprint("MIDISequence::Warnung: Ein üngültiges META Element (0x00) wurde gefunden.");
        return;
    }
    // Note-off nodes are not written; only note-on nodes reach the note Message operation.
    if (event->statusMask == STATUS_NOTEOFF) {
        safeprint("MIDISequence::Info: Note Off nicht unterstützt.");
        return;
    }
    // No info line follows an event that was not written.
    if (!writeByStatus(*this, event)) return;
    if (event->statusMask == STATUS_NOTEON) safeprint("MIDISequence::Info: Eine Note wurde hinzugefügt.");
    else if (event->statusMask == STATUS_PPRESSURE)
        safeprint("MIDISequence::Info: Es wurde ein Polyphonic Aftertouch Event hinzugefügt.");
    else safeprint("MIDISequence::Info: .");
}

// Clears the whole sequence, then writes the track node into the track for its channel, which
// getTrack must supply.
void MIDISequence::trackNodeToMusicSequence(const TrackNodePtr& trackNode) {
    if (!allPresent({{bool(musicSequence), kNoTarget}, {bool(trackNode), kNoSourceTrack}})) return;
    clear();
    MusicTrack target = getTrack(trackNode->channel);
    if (!target) {
        safeprint(kNoUpdateTrack);
        return;
    }
    trackNodeToMusicTrack(trackNode, target);
}

void MIDISequence::patternNodeToMusicTrack(const PatternNodePtr& patternNode, MusicTrack musicTrack) {
    if (!allPresent({{bool(musicSequence), kNoTarget},
                     {bool(patternNode), kNoSourcePattern},
                     {bool(musicTrack), kNoTargetTrack}}))
        return;
    // Only the target track is emptied, unlike patternNodeToMusicSequence, which clears the whole
    // sequence.
    clear(musicTrack);
    for (const auto& event : patternNode->eventChildren()) eventsToMusicTrack(event, musicTrack, 0.0);
}

void MIDISequence::patternNodeToMusicSequence(const PatternNodePtr& patternNode) {
    if (!allPresent({{bool(musicSequence), kNoTarget}, {bool(patternNode), kNoSourcePattern}})) return;
    clear();
    // Every event goes to track 0, fetched anew per event; if getTrack gives nothing, each event
    // logs the missing target track.
    for (const auto& event : patternNode->eventChildren()) eventsToMusicTrack(event, getTrack(0), 0.0);
}
