/*
 * Keeps one MusicSequence with one editable MusicTrack and edits that track through the platform's
 * track calls: clear, cut, move, and merge or copy of a range to or from another pattern's track.
 * Each edit first clamps its beat positions to the track length through checkRange and
 * checkTarget, printing German warnings, and prints an error when the range is empty or a call
 * fails. The node tree is written into the track before saving and rebuilt from the sequence after
 * loading. Every sequence made by create() is collected and disposed when the pattern is
 * destroyed.
 */
#include "midi/sequence/MIDIPattern.h"

#include <string>

#include "foundation/NumberText.h"
#include "foundation/Print.h"
#include "midi/document/PatternNode.h"
#include "midi/document/TrackNode.h"

std::shared_ptr<MIDIPattern> MIDIPattern::make() {
    auto pattern = MIDISequence::make<MIDIPattern>();
    // Ties maxTracks to the current trackCount and makes the sequence and its track; the load flag
    // keeps a file's own tracks instead of splitting them by channel.
    pattern->maxTracks = pattern->trackCount;
    pattern->create(pattern->trackCount);
    pattern->loadFlag = kMusicSequenceLoadSMF_PreserveTracks;
    return pattern;
}

MIDIPattern::~MIDIPattern() {
    // Covers every sequence create() made, including any that musicSequence no longer points at.
    for (auto sequence : madeSequences_) DisposeMusicSequence(sequence);
}

// The track count is ignored. If NewMusicSequence fails, musicSequence and musicTrack keep their
// old values; if only the track fails, the new sequence is kept and musicTrack is null.
void MIDIPattern::create(uint16_t) {
    madeSequence_ = true;
    MusicSequence sequence = nullptr;
    OSStatus status = NewMusicSequence(&sequence);
    if (status != noErr) {
        print("51 Fehler: " + std::to_string(status) + ". \nEs konnte keine Sequenz erzeugt werden.");
        return;
    }
    madeSequences_.push_back(sequence);
    musicSequence = sequence;
    musicTrack = nullptr;
    status = MusicSequenceNewTrack(musicSequence, &musicTrack);
    if (status != noErr) {
        musicTrack = nullptr;
        print("Fehler: Die interne Spur konnte nicht erzeugt werden. : " + std::to_string(status));
    }
}

// The index is ignored; the transfers use this to reach another pattern's only track.
MusicTrack MIDIPattern::getTrack(int64_t) { return musicTrack; }

double MIDIPattern::lengthOf(MusicTrack track) {
    MusicTimeStamp length = 0.0;
    UInt32 size = sizeof(length);
    // On failure the length is 0.0, so every later range clamps to 0.0 ... 0.0 and checkRange
    // refuses it.
    OSStatus status = MusicTrackGetProperty(track, kSequenceTrackProperty_TrackLength, &length, &size);
    if (status != noErr) {
        print("83 Fehler: " + std::to_string(status) + ". \nDie Länge der Spur konnte nicht ermittelt werden.");
        return 0.0;
    }
    return length;
}

double MIDIPattern::getLength() { return lengthOf(musicTrack); }

// Example with length 8: from -1 and to 10 become 0 and 8 with two warnings and true; from 6 and
// to 2 are swapped to 2 ... 6; from 9 and to 12 both clamp to 8, so the range is empty and the
// result is false.
bool MIDIPattern::checkRange(double& from, double& to, double length) {
    // Into 0 ... length, with a warning that names the bound.
    const auto clampToLength = [length](double& position, const std::string& name) {
        if (position < 0.0) {
            position = 0.0;
            print("Warnung: Die " + name + " ist kleiner als 0.0.");
        } else if (position > length) {
            position = length;
            print("Warnung: Die " + name + " ist größer als die Länge " + numberText(length) + ".");
        }
    };
    clampToLength(from, "Anfangsposition");
    clampToLength(to, "Endposition");
    if (from > to) {
        std::swap(from, to);
        print("Warnung: Die Anfangsposition ist größer als die Endposition.");
    }
    if (from == to) {
        print("Fehler: Die Anfangsposition ist gleich der Endposition.");
        return false;
    }
    return true;
}

// Example with length 8: a target of 12 becomes 8 and one of -3 becomes 0, each with a message;
// unlike checkRange, there is no failing case.
void MIDIPattern::checkTarget(double& to, double length) {
    if (to < 0.0) {
        to = 0.0;
        print("Warnung: Die Zielposition ist 0.0.");
    } else if (to > length) {
        to = length;
        print("Warnung: Die Zielposition ist größer als die Länge " + numberText(length) + ".");
    }
}

bool MIDIPattern::check(double& from, double& to) { return checkRange(from, to, getLength()); }

bool MIDIPattern::check(double& to) {
    checkTarget(to, getLength());
    return true;
}

// Positions are taken by value, so the clamping never reaches the caller.
void MIDIPattern::clearRange(double from, double to) {
    if (!check(from, to)) return;
    if (MusicTrackClear(musicTrack, from, to) != noErr) print("Fehler: Die Spur konnte nicht geleert werden.");
}

void MIDIPattern::cut(double from, double to) {
    if (!check(from, to)) return;
    if (MusicTrackCut(musicTrack, from, to) != noErr) print("Fehler: Die Events konnten nicht ausgeschnitten werden.");
}

void MIDIPattern::move(double begin, double end, double to) {
    if (!check(begin, end)) return;
    // The target is clamped to this track's length but never refused, so the move always goes
    // ahead once the range passes.
    check(to);
    if (MusicTrackMoveEvents(musicTrack, begin, end, to) != noErr)
        print("Fehler: Die Events konnten nicht verschoben werden.");
}

// A range transfer: the range checked against the source track, the target against the
// destination track.
#define QBP_TRANSFER(source, destination, call, failure)               \
    do {                                                               \
        MusicTrack from_ = (source), to_ = (destination);              \
        if (!checkRange(begin, end, lengthOf(from_))) return;          \
        checkTarget(to, lengthOf(to_));                                \
        if (call(from_, begin, end, to_, to) != noErr) print(failure); \
    } while (false)

// The whole source track, 0 up to its own length, is merged into this track at position 0.
void MIDIPattern::mergeFrom(const std::shared_ptr<MIDIPattern>& other) {
    if (!other) {
        print("Fehler: Die Quell Spur ist undefiniert.");
        return;
    }
    mergeFrom(other, 0.0, other->getLength(), 0.0);
}

void MIDIPattern::mergeTo(const std::shared_ptr<MIDIPattern>& other) {
    if (!other) {
        print("Fehler: Die Ziel Spur ist undefiniert.");
        return;
    }
    // `end` is the other track's length; the range check then clamps it to this track's length.
    mergeTo(other, 0.0, other->getLength(), 0.0);
}

void MIDIPattern::mergeFrom(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to) {
    if (!other) {
        print("Fehler: Die Quell Spur ist undefiniert.");
        return;
    }
    // The macro uses this method's `begin`, `end` and `to`, and its `return` leaves this method
    // when the range is refused.
    QBP_TRANSFER(other->getTrack(0), musicTrack, MusicTrackMerge,
                 "Fehler: Die Spuren konnten nicht zusammengeführt werden.");
}

void MIDIPattern::mergeTo(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to) {
    if (!other) {
        print("Fehler: Die Ziel Spur ist undefiniert.");
        return;
    }
    QBP_TRANSFER(musicTrack, other->getTrack(0), MusicTrackMerge,
                 "Fehler: Die Spuren konnten nicht zusammengeführt werden.");
}

void MIDIPattern::copyFrom(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to) {
    if (!other) {
        print("Fehler: Die Quell Spur ist undefiniert.");
        return;
    }
    QBP_TRANSFER(other->getTrack(0), musicTrack, MusicTrackCopyInsert,
                 "Fehler: Die Events konnten nicht in diese Spur eingefügt werden.");
}

void MIDIPattern::copyTo(const std::shared_ptr<MIDIPattern>& other, double begin, double end, double to) {
    if (!other) {
        print("Fehler: Die Ziel Spur ist undefiniert.");
        return;
    }
    QBP_TRANSFER(musicTrack, other->getTrack(0), MusicTrackCopyInsert,
                 "Fehler: Die Events konnten nicht in die andere Spur eingefügt werden.");
}

#undef QBP_TRANSFER

// Checks run in order (sequence, track, source), and the first missing one prints its message and
// stops the write.
bool MIDIPattern::writable(bool sourcePresent, const char* missingSource) {
    if (!musicSequence) {
        print("Fehler: Die Ziel Sequenz ist undefiniert.");
        return false;
    }
    if (!musicTrack) {
        print("Fehler: Die Ziel Spur ist undefiniert.");
        return false;
    }
    if (!sourcePresent) {
        print(missingSource);
        return false;
    }
    return true;
}

void MIDIPattern::trackNodeToMusicTrack(const TrackNodePtr& trackNode, MusicTrack) {
    // The MusicTrack parameter is unused; writes always go to musicTrack.
    if (!writable(bool(trackNode), "Fehler: Die Quell Spur ist undefiniert.")) return;
    clear(musicTrack);
    for (const auto& event : trackNode->eventChildren()) eventsToMusicTrack(event, musicTrack, 0.0);
    // The track was emptied once: its patterns add to it.
    for (const auto& pattern : trackNode->patternChildren()) writePattern(pattern, false);
}

void MIDIPattern::patternNodeToMusicTrack(const PatternNodePtr& patternNode, MusicTrack) {
    // A standalone pattern empties the track first, unlike patterns written under a track node.
    writePattern(patternNode, true);
}

void MIDIPattern::writePattern(const PatternNodePtr& patternNode, bool clearFirst) {
    if (!writable(bool(patternNode), "Fehler: Das Quell Pattern ist undefiniert.")) return;
    if (clearFirst) clear(musicTrack);
    for (const auto& event : patternNode->eventChildren()) eventsToMusicTrack(event, musicTrack, 0.0);
    // Example: 4 beats × 2 bars gives a track length of 8.0 and, when looping, a loop length of
    // 9.0.
    const double length = double(patternNode->beats) * double(patternNode->bars);
    setTrackLength(musicTrack, length);
    if (patternNode->loop) setLoopInfo(musicTrack, 0.0, length + 1.0);
    // Mute and solo are only ever switched on here, never off; a negative offset leaves the offset
    // time as it was.
    if (patternNode->mute) setMuteStatus(musicTrack, true);
    if (patternNode->solo) setSoloStatus(musicTrack, true);
    if (patternNode->offset >= 0.0) setOfssetTime(musicTrack, patternNode->offset);
}

void MIDIPattern::trackNodeToMusicSequence(const TrackNodePtr& trackNode) {
    trackNodeToMusicTrack(trackNode, musicTrack);
}

void MIDIPattern::patternNodeToMusicSequence(const PatternNodePtr& patternNode) {
    clear();
    patternNodeToMusicTrack(patternNode, getTrack(0));
}

void MIDIPattern::sequenceNodeToMusicSequence() {
    clear();
    TrackNodePtr first;
    // Only the first child track is written; with no node or no children the source is null, so
    // writable prints its error after clear() has run.
    if (sequenceNode && !sequenceNode->children().empty()) first = sequenceNode->child(0);
    trackNodeToMusicTrack(first, musicTrack);
}

void MIDIPattern::saveToFile(const URL& url) {
    // Writes the node tree into the sequence first, so the file reflects the nodes rather than
    // earlier track edits.
    sequenceNodeToMusicSequence();
    MIDISequence::saveToFile(url);
}

void MIDIPattern::loadFromFile(const URL& url) {
    // The flag is reset so a create() during the base load can be detected; when none ran and a
    // sequence exists, musicTrack is pointed into the loaded sequence.
    madeSequence_ = false;
    MIDISequence::loadFromFile(url);
    if (!madeSequence_ && musicSequence) {
        // Loaded: edit the loaded sequence's first track (a new one when it has none).
        MusicTrack track = nullptr;
        // The && short-circuits, so a new track is made only when there is no track 0; if both
        // calls fail, the track is null.
        if (MusicSequenceGetIndTrack(musicSequence, 0, &track) != noErr &&
            MusicSequenceNewTrack(musicSequence, &track) != noErr)
            track = nullptr;
        musicTrack = track;
    }
    // The node is made on demand with the current trackCount and then filled from the sequence.
    if (!sequenceNode) sequenceNode = SequenceNode::make(trackCount);
    musicSequenceToSequenceNode();
}

void MIDIPattern::setChannel(uint8_t) {}
