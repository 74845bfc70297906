/*
 * Keeps a 16-track sequence, lists a track's events as copied records, and plays the sequence
 * through a platform music player. `make` replaces the one-track sequence that base construction
 * creates with one of `trackCount` tracks, and lets the reader take that many. `checkTracks` tests
 * that each of those tracks can be fetched. `play` owns at most one player in `player_`. The next
 * `play` or the destructor stops and disposes of it.
 */
#include "midi/sequence/MIDISequence16.h"

#include <cstring>
#include <string>

#include "foundation/Print.h"

namespace {

// "<place> Fehler: <status><text>" or the same with " Warnung: ".
void printPlaced(int place, const char* label, OSStatus status, const char* text) {
    // The parts are joined with no separator of their own, so place 108, label " Fehler: " and
    // status -50 print as "108 Fehler: -50. " followed by the text.
    print(std::to_string(place) + label + std::to_string(status) + text);
}

// The record is value-initialized, then filled with exactly sizeof(Record) bytes from `data`. The
// list therefore keeps its own copy after the iterator is disposed of.
template <class Record>
std::any copied(const void* data) {
    Record record{};
    std::memcpy(&record, data, sizeof(Record));
    return record;
}

}  // namespace

// Base `make` has already run `create(1)`. The second `create` builds a new sequence and tree of
// `trackCount` tracks, after `maxTracks` is set to the same count.
std::shared_ptr<MIDISequence16> MIDISequence16::make() {
    auto sequence = MIDISequence::make<MIDISequence16>();
    sequence->maxTracks = sequence->trackCount;
    sequence->create(sequence->trackCount);
    return sequence;
}

MIDISequence16::~MIDISequence16() { releasePlayer(); }

// The null test lets this run any number of times. Resetting `player_` lets `play` and the
// destructor both call it.
void MIDISequence16::releasePlayer() {
    if (!player_) return;
    MusicPlayerStop(player_);
    DisposeMusicPlayer(player_);
    player_ = nullptr;
}

bool MIDISequence16::checkTracks() {
    if (!musicSequence) {
        print("Fehler: Die Sequenz ist undefiniert.");
        return false;
    }
    // Indices 0 to trackCount-1 are numbered tracks, so the tempo track is not among them. The
    // first index that fails ends the check with false.
    for (UInt32 i = 0; i < trackCount; ++i) {
        MusicTrack track = nullptr;
        OSStatus status = MusicSequenceGetIndTrack(musicSequence, i, &track);
        if (status != noErr) {
            print(
                "Warnung: Die Sequenz ist nicht kompatibel. Es müssen 16 Spuren für 16 MIDI Kanäle vorhanden "
                "sein. : " +
                std::to_string(status));
            checkStatus(status);
            return false;
        }
    }
    return true;
}

std::vector<MIDISequence16::TimedMIDIEvent> MIDISequence16::getTrackEvents(int64_t trackIndex) {
    return getTrackEvents(getTrack(trackIndex));
}

std::vector<MIDISequence16::TimedMIDIEvent> MIDISequence16::getTrackEvents(MusicTrack track) {
    std::vector<TimedMIDIEvent> list;
    MusicEventIterator iterator = nullptr;
    OSStatus status = NewMusicEventIterator(track, &iterator);
    if (status != noErr) {
        printPlaced(108, " Fehler: ", status, ". \nEs konnte kein Iterator erzeugt werden.");
        checkStatus(status);
        return list;
    }
    // Starting false means a failed check skips the loop, and the list comes back empty.
    Boolean hasEvent = false;
    status = MusicEventIteratorHasCurrentEvent(iterator, &hasEvent);
    if (status != noErr) {
        printPlaced(116, " Fehler: ", status, ". \nEs konnte kein Event gefunden werden.");
        checkStatus(status);
    }
    while (hasEvent) {
        MusicTimeStamp time = 0.0;
        MusicEventType type = kMusicEventType_NULL;
        const void* data = nullptr;
        UInt32 size = 0;
        status = MusicEventIteratorGetEventInfo(iterator, &time, &type, &data, &size);
        // An event whose info cannot be read adds nothing, but the iterator still moves on.
        if (status != noErr) {
            printPlaced(132, " Fehler: ", status, ". \nEs konnten keine Event Information abgerufen werden.");
        } else {
            std::any record;
            switch (type) {
            case kMusicEventType_MIDINoteMessage: record = copied<MIDINoteMessage>(data); break;
            case kMusicEventType_ExtendedNote: record = copied<ExtendedNoteOnEvent>(data); break;
            case kMusicEventType_ExtendedTempo: record = copied<ExtendedTempoEvent>(data); break;
            case kMusicEventType_User: record = copied<MusicEventUserData>(data); break;
            case kMusicEventType_Meta: record = copied<MIDIMetaEvent>(data); break;
            case kMusicEventType_MIDIChannelMessage: record = copied<MIDIChannelMessage>(data); break;
            case kMusicEventType_MIDIRawData: record = copied<MIDIRawData>(data); break;
            case kMusicEventType_Parameter: record = copied<ParameterEvent>(data); break;
            // An unlisted type leaves `record` empty, so nothing is pushed for it.
            default: print("Something or other " + std::to_string(type)); break;
            }
            if (record.has_value()) list.push_back(TimedMIDIEvent{type, time, std::move(record)});
        }
        // Both iterator calls are made even when one fails. The loop ends only once `hasEvent`
        // turns false.
        advanceIterator(
            iterator, hasEvent,
            [](OSStatus failed) {
                printPlaced(235, " Warnung: ", failed, ". \nEs konnte keine Folge Event ermittelt weren..");
            },
            [](OSStatus failed) {
                printPlaced(242, " Warnung: ", failed,
                            ". \nDas Folge Event konnte nicht abgerufen werden (Ende der Spur?).");
            });
    }
    DisposeMusicEventIterator(iterator);
    return list;
}

void MIDISequence16::play() {
    if (!musicSequence) {
        print("Fehler: Die Sequenz ist undefiniert.");
        return;
    }
    // Any earlier player is stopped and disposed of before a new one is made.
    releasePlayer();
    MusicPlayer player = nullptr;
    OSStatus status = NewMusicPlayer(&player);
    if (status != noErr) {
        printPlaced(269, " Fehler: ", status, ". \nDer Player konnte nicht erzeugt werden.");
        checkStatus(status);
        return;
    }
    // The player is stored before the sequence is set. A player that fails later stays in
    // `player_` until the next `play` or destruction.
    player_ = player;
    if ((status = MusicPlayerSetSequence(player, musicSequence)) != noErr) {
        printPlaced(277, " Fehler: ", status, ". \nDie Sequenz konnte nicht dem Player zugeordnet werden.");
    } else if ((status = MusicPlayerPreroll(player)) != noErr) {
        printPlaced(285, " Fehler: ", status, ". \nDie Sequenz konnte nicht vorbereitet werden.");
    } else if ((status = MusicPlayerStart(player)) != noErr) {
        printPlaced(293, " Fehler: ", status, ". \nDie Sequenz konnte nicht gestartet werden.");
    } else {
        return;
    }
    // Only a failed step reaches this line, because success returns early.
    checkStatus(status);
}
