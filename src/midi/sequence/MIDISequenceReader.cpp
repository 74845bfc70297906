// The reader of MIDISequence: the platform sequence's tracks become the node tree.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/NumberText.h"
#include "midi/sequence/MIDISequence.h"
#include "midi/sequence/MIDISequenceLog.h"
#include "midi/sequence/MIDISequenceMetaKinds.h"

using namespace midisequence;

namespace {

using Delegate = SequenceFoundDelegate;

// A node of class T at `time`, with the observer requirement of its kind.
template <class T>
MIDISequence::ReadNode readNode(double time, void (Delegate::*requirement)(const std::shared_ptr<T>&),
                                MIDISequence::ReadRoute route, std::shared_ptr<T>* made = nullptr) {
    // The node is built before the record type is known to the caller, so only its time is set
    // here; kind-specific fields are filled by the caller through `made`.
    auto node = std::make_shared<T>();
    node->position = time;
    // `made` hands back the node as its own class T, because `read.node` holds it only as the base
    // node type; without it, callers could not set fields such as duration or value.
    if (made) *made = node;
    MIDISequence::ReadNode read;
    read.node = node;
    read.route = route;
    // The lambda keeps its own shared copy of the node and the member pointer, so the observer can
    // be told later, after walkTrack has filed the node, and receives the very node that was
    // filed.
    read.tell = [node, requirement](Delegate& delegate) { (delegate.*requirement)(node); };
    return read;
}

// A record read from platform memory that need not be aligned; false when too short.
template <class Record>
bool readRecord(const void* data, UInt32 size, Record& record) {
    // Short input fails before any copy and leaves `record` as it was; for example, a 3-byte event
    // read as a 4-byte record returns false. memcpy is used because platform event memory need not
    // be aligned for `Record`.
    if (!data || size < sizeof(Record)) return false;
    std::memcpy(&record, data, sizeof(Record));
    return true;
}

// Fills a length-and-payload record from its platform twin (length word, then bytes).
// The copy stays within the platform's bytes and the record's capacity.
template <class Record>
bool fillLengthRecord(const void* data, UInt32 size, Record& record) {
    uint32_t declared = 0;
    if (!readRecord(data, size, declared)) return false;
    // readRecord has already checked that size is at least 4, so this subtraction cannot wrap.
    const uint32_t available = size - uint32_t(sizeof(uint32_t));
    // The stored length is clamped to the bytes actually present. For example, a declared length
    // of 100 with size 20 gives 16 available bytes, so the length becomes 16. The copy is then
    // further capped at the record's capacity.
    record.length = std::min(declared, available);
    copyPayload(record.data, static_cast<const uint8_t*>(data) + sizeof(uint32_t),
                std::min<std::size_t>(record.length, MIDIRawDataExtension::capacity));
    return true;
}

std::string hexByte(uint8_t byte) {
    char text[4];
    // `%2X` pads with a space rather than a zero, so 0x0A prints as " A " and 0xFF as "FF ". Two
    // digits, the space and the terminator fit exactly in the 4-byte buffer.
    std::snprintf(text, sizeof text, "%2X ", byte);
    return text;
}

// The copier shared by the three payload kinds.
void appendPayload(MIDISequence& sequence, const MIDIRawDataExtension& payload, uint32_t length, UserEvent& dest,
                   const char* header) {
    std::string hex;
    // Bytes are appended to `dest.data` without clearing it first. The "uint8" and "verbose" lines
    // therefore show all of `dest.data`, while the hex line shows only the bytes added by this
    // call.
    for (uint8_t byte : payloadBytes(payload, length)) {
        hex += hexByte(byte);
        dest.data.push_back(byte);
    }
    sequence.diagnose(header);
    sequence.diagnose(" - uint8: " + byteListText(dest.data));
    sequence.diagnose(" - hex: " + hex);
    // The "verbose" line prints the raw bytes as characters, so non-text payloads show up as
    // unreadable characters in the log.
    sequence.diagnose(" - verbose: " + std::string(dest.data.begin(), dest.data.end()));
}

}  // namespace

// --- Payload copiers ---

void MIDISequence::fillMetaData(const MIDIMetaEventEx* source, const std::shared_ptr<MetaEvent>& dest) {
    // A null source or null node does nothing. Meta records take their length from `dataLength`,
    // while the other two payload kinds use `length`.
    if (source && dest) appendPayload(*this, source->data, source->dataLength, *dest, "Metadata: ");
}

// fillSysExData and fillUserData differ from fillMetaData only in the record type and the header
// text passed to the shared copier.
void MIDISequence::fillSysExData(const MIDIRawDataEx* source, const std::shared_ptr<SystemExclusiveEvent>& dest) {
    if (source && dest) appendPayload(*this, source->data, source->length, *dest, "SysExData: ");
}

void MIDISequence::fillUserData(const MusicEventUserDataEx* source, const std::shared_ptr<UserEvent>& dest) {
    if (source && dest) appendPayload(*this, source->data, source->length, *dest, "UserData: ");
}

// --- Driver ---

void MIDISequence::musicSequenceToSequenceNode() {
    // Without a sequence, the previous node tree, channel tables and length are left untouched.
    if (!musicSequence) {
        reportReaderLine(readerPrefix(0) + "Fehler: Die Sequenz ist undefiniert.");
        return;
    }
    channelAssignments.clear();
    // One patch slot per MIDI channel (0–15), each reset to program 0; program changes read later
    // overwrite these slots.
    patches.assign(16, 0);
    if (sequenceNode) sequenceNode->clear();
    // The length is zeroed so that ensureSongLength can rebuild it from the event times of this
    // read.
    sequenceLength = 0.0;
    // Plain reading (false) reads the tempo track's loop info and keeps reading tracks past
    // `maxTracks`, warning about each extra one.
    readTracks(false);
}

void MIDISequence::readTracks(bool gridRules) {
    // Each failure is both logged and passed to checkStatus. The numeric code does not change the
    // text, because readerPrefix ignores it.
    auto failure = [this](int code, OSStatus status, const char* ending) {
        reportReaderLine(readerPrefix(code) + "Fehler: " + std::to_string(status) + ending);
        checkStatus(status);
    };
    MusicTrack tempo = nullptr;
    // The tempo track is walked first, with index -1. That index keeps it out of
    // `channelAssignments`, and its named events go to track 0 in fileReadNode.
    OSStatus status = MusicSequenceGetTempoTrack(musicSequence, &tempo);
    if (status == noErr) {
        getTrackLength(tempo);
        // Under grid rules, the tempo track's loop info is not read.
        if (!gridRules) getTrackLoopInfo(tempo);
        getTrackTimeResolution(tempo);
        iterateEvents(tempo, -1);
    } else {
        failure(188, status, ". \nDie Tempo Spur konnte nicht ermittelt werden.");
    }
    UInt32 count = 0;
    status = MusicSequenceGetTrackCount(musicSequence, &count);
    // If the count cannot be read, `count` stays 0 and no regular track is walked.
    if (status != noErr) failure(206, status, ". \nDie Anzahl der Spuren konnte nicht ermittelt werden.");
    for (UInt32 index = 0; index < count; ++index) {
        // With grid rules, reading stops at the first track beyond the maximum. Otherwise the
        // warning is repeated for every such track, and the track is still read.
        if (index >= maxTracks) {
            if (gridRules) {
                reportReaderLine(readerPrefix(0) +
                                 "Warnung: Die Anzahl der Spuren in der Sequenz ist größer als das "
                                 "Maximum: " +
                                 std::to_string(maxTracks) + ".");
                break;
            }
            reportReaderLine(readerPrefix(0) + "Warnung: Die Anzahl der Spuren (" + std::to_string(count) +
                             ") in der Sequenz ist größer als das Maximum: " + std::to_string(maxTracks) + ".");
        }
        MusicTrack track = nullptr;
        status = MusicSequenceGetIndTrack(musicSequence, index, &track);
        if (status != noErr) {
            failure(225, status, ". \nFür den Index konnte keine Spur ermittelt werden.");
            // A track that cannot be fetched ends the loop, so later tracks are not read either.
            break;
        }
        getTrackLength(track);
        getTrackLoopInfo(track);
        getTrackOffsetTime(track);
        getTrackMuteStaus(track);
        getTrackSoloStatus(track);
        getTrackAutomatedParameters(track);
        iterateEvents(track, index);
    }
}

// --- Track walk ---

void MIDISequence::iterateEvents(MusicTrack track, int64_t index) { walkTrack(track, index, WalkMode{}); }

void MIDISequence::walkTrack(MusicTrack track, int64_t index, WalkMode mode) {
    ChannelAssignmentPtr assignment;
    // Only tracks 0–15 enter `channelAssignments`. Other indices, including the tempo track's -1,
    // still get an assignment that updates `patches` but is not stored. The assignment is made
    // before the null-track check, so a null track in that range still leaves an entry.
    if (mode.keepChannelTables) {
        assignment = std::make_shared<ChannelAssignment>();
        if (index >= 0 && index < 16) channelAssignments.push_back(assignment);
        assignment->index = index;
    }
    if (!track) {
        reportReaderLine("Fehler: Die Spur ist undefiniert.");
        return;
    }
    auto report = [this](int code, const char* level, OSStatus status, const char* ending) {
        reportReaderLine(readerPrefix(code) + level + ": " + std::to_string(status) + ending);
    };
    MusicEventIterator iterator = nullptr;
    OSStatus status = NewMusicEventIterator(track, &iterator);
    if (status != noErr) {
        // Without an iterator the track cannot be read.
        report(266, "Fehler", status, ". \nEs konnte kein Iterator erzeugt werden.");
        return;
    }
    // `hasEvent` starts false, so the loop body only runs once the platform reports a current
    // event.
    Boolean hasEvent = 0;
    status = MusicEventIteratorHasCurrentEvent(iterator, &hasEvent);
    if (status != noErr)
        report(275, "Fehler", status, ". \nEs konnte nicht festgestellt werden, ob sich Daten in der Spur befinden.");
    // These variables live outside the loop. When the info call fails and `skipUnreadable` is off,
    // readEvent receives whatever values they hold from before.
    MusicTimeStamp time = -1.0;
    MusicEventType type = 0;
    const void* data = nullptr;
    UInt32 size = 0;
    while (hasEvent) {
        status = MusicEventIteratorGetEventInfo(iterator, &time, &type, &data, &size);
        const bool readable = status == noErr;
        if (!readable) report(296, "Fehler", status, ". \nZum Event konnten keine Informationen abgerufen werden.");
        if (readable || !mode.skipUnreadable) {
            // The song length is extended before the event is read, even for events that produce
            // no node.
            ensureSongLength(time);
            ReadNode read = readEvent(type, time, data, size);
            if (read.node) {
                // Notes and channel-voice messages record this track's channel; the last one read
                // wins. A program change also sets that channel's patch, so program 40 on channel
                // 9 makes `patches[9]` equal 40. The size check ignores channels outside the 16
                // slots.
                const bool channelKind = read.route == ReadRoute::note || read.route == ReadRoute::channelVoice;
                if (assignment && channelKind) {
                    assignment->channel = read.node->channel;
                    if (auto program = eventAs<MidiProgramChangeEvent>(read.node))
                        if (program->channel < patches.size()) patches[program->channel] = program->value;
                }
                // The observer is told only when the node was actually added to a track. If the
                // delegate has expired, the node is still filed but no one is told.
                if (fileReadNode(read.node, read.route, index))
                    if (auto observer = delegate.lock()) read.tell(*observer);
                // The unknown-meta warning is issued whether or not the node was filed.
                if (read.unknownMeta) reportReaderLine(readerPrefix(0) + "Warnung: Unbekanntes Meta Event erhalten.");
            }
        }
        // The loop can only end through `hasEvent`, which is passed here together with two
        // callbacks that report the two kinds of advance failure as warnings.
        advanceIterator(
            iterator, hasEvent,
            [&](OSStatus failed) {
                report(1150, "Warnung", failed, ". \nDas Folge Event konnte nicht ermittelt werden.");
            },
            [&](OSStatus failed) {
                report(1157, "Warnung", failed, ". \nDas Folge Event konnte nicht abgerufen werden (Ende der Spur?).");
            });
    }
    // Only reached once an iterator exists; the earlier returns happen before one is created.
    DisposeMusicEventIterator(iterator);
}

bool MIDISequence::fileReadNode(const EventNodePtr& node, ReadRoute route, int64_t index) {
    // Without a node tree nothing is filed, and walkTrack then skips telling the observer.
    if (!sequenceNode) return false;
    TrackNodePtr target;
    switch (route) {
    case ReadRoute::tempo: target = sequenceNode->getTempoTrack(); break;
    case ReadRoute::note:
    // Channel nodes are filed by their channel, not by the track they came from; for example, a
    // note on channel 3 of track 7 goes to track 3.
    case ReadRoute::channelVoice: target = sequenceNode->getTrack(node->channel); break;
    // The tempo track (-1) has no track node of its own: its names go to the first.
    case ReadRoute::walkedTrack:
        // Clamping maps -1 to 0 and 70000 to 65535, so the index always fits the 16-bit track
        // number.
        target = sequenceNode->getTrack(uint16_t(std::clamp<int64_t>(index, 0, 0xFFFF)));
        break;
    case ReadRoute::user:
    // User data, sysex, system messages and unknown events all collect in track 0.
    case ReadRoute::other: target = sequenceNode->getTrack(0); break;
    }
    // If the tree has no track for that number, the node is dropped and the observer is not told.
    if (!target) return false;
    target->addEvent(node);
    return true;
}

void MIDISequence::reportReaderLine(const std::string& text) { safeprint(text); }

// The code argument is ignored, so every reader line carries the same prefix.
std::string MIDISequence::readerPrefix(int) { return "MIDISequence::"; }

// --- Event kinds ---

namespace {

using Route = MIDISequence::ReadRoute;

// Like readNode, but with the channel-voice route and the channel set. The node out-parameter is
// required, so the caller always gets the typed node back to fill its data bytes.
template <class T>
MIDISequence::ReadNode channelVoice(double time, uint8_t channel,
                                    void (Delegate::*requirement)(const std::shared_ptr<T>&),
                                    std::shared_ptr<T>& node) {
    auto read = readNode(time, requirement, Route::channelVoice, &node);
    node->channel = channel;
    return read;
}

MIDISequence::ReadNode channelMessage(const MIDIChannelMessage& message, double time) {
    // The low nibble is the channel and the high nibble the message kind; for example, status 0xB3
    // becomes a controller event on channel 3.
    const uint8_t channel = message.status & 0x0F;
    const uint8_t data1 = message.data1;
    const uint8_t data2 = message.data2;
    // Only a high nibble equal to STATUS_SYSEX falls through to the second switch, which matches
    // the full status byte. Any high nibble not listed here becomes an unknown-event node.
    switch (message.status & 0xF0) {
    case STATUS_PPRESSURE: {
        std::shared_ptr<MidiPolyPressureEvent> node;
        auto read = channelVoice(time, channel, &Delegate::foundPolyPressureEvent, node);
        node->number = data1;
        node->value = data2;
        return read;
    }
    case STATUS_CONTROLLER: {
        std::shared_ptr<MidiControllerEvent> node;
        auto read = channelVoice(time, channel, &Delegate::foundControllerEvent, node);
        node->number = data1;
        node->value = data2;
        return read;
    }
    case STATUS_PROGRAM: {
        std::shared_ptr<MidiProgramChangeEvent> node;
        auto read = channelVoice(time, channel, &Delegate::foundProgramChangeEvent, node);
        node->value = data1;
        return read;
    }
    case STATUS_CPRESSURE: {
        std::shared_ptr<MidiChannelPressureEvent> node;
        auto read = channelVoice(time, channel, &Delegate::foundChannelPressureEvent, node);
        node->value = data1;
        return read;
    }
    case STATUS_PITCHBEND: {
        std::shared_ptr<MidiPitchBendEvent> node;
        auto read = channelVoice(time, channel, &Delegate::foundPitchBendEvent, node);
        node->bend->msb = data1;
        node->bend->lsb = data2;
        return read;
    }
    case STATUS_SYSEX: break;
    default: return readNode(time, &Delegate::foundUnknownEvent, Route::other);
    }
    switch (message.status) {
    case STATUS_TIMECODE: {
        std::shared_ptr<SystemTimeCodeEvent> node;
        // System messages carry no channel and take the `other` route, so fileReadNode puts them
        // in track 0.
        auto read = readNode(time, &Delegate::foundSystemTimeCodeEvent, Route::other, &node);
        node->value = data1;
        return read;
    }
    case STATUS_SONGPOSITION: {
        std::shared_ptr<SystemSongPositionPointerEvent> node;
        auto read = readNode(time, &Delegate::foundSystemSongPositionPointerEvent, Route::other, &node);
        node->msb = data1;
        node->lsb = data2;
        return read;
    }
    case STATUS_SONGSELECT: {
        std::shared_ptr<SystemSongSelectEvent> node;
        auto read = readNode(time, &Delegate::foundSystemSongSelectEvent, Route::other, &node);
        node->value = data1;
        return read;
    }
    case STATUS_TUNEREQUEST: return readNode(time, &Delegate::foundSystemTuneRequestEvent, Route::other);
    case STATUS_TIMINGCLOCK: return readNode(time, &Delegate::foundSystemClockEvent, Route::other);
    case STATUS_START: return readNode(time, &Delegate::foundSystemStartEvent, Route::other);
    case STATUS_CONTINUE: return readNode(time, &Delegate::foundSystemContinueEvent, Route::other);
    case STATUS_STOP: return readNode(time, &Delegate::foundSystemStopEvent, Route::other);
    case STATUS_ACTIVESENSING: return readNode(time, &Delegate::foundSystemActiveSensingEvent, Route::other);
    case STATUS_RESET: return readNode(time, &Delegate::foundSystemResetEvent, Route::other);
    default: return {};  // 0xF0, 0xF4, 0xF5, 0xF7, 0xF9, 0xFD make no node
    }
}

MIDISequence::ReadNode metaNode(uint8_t type, double time) {
    MIDISequence::ReadNode read;
    // withMetaKind reports whether the type is known. When it is, the kind supplies both the
    // observer requirement and the route for the node.
    const bool known = withMetaKind(type, [&](const auto& kind) { read = readNode(time, kind.found, kind.route); });
    if (!known) {
        read = readNode(time, &Delegate::foundMetaUnknownEvent, Route::other);
        // The flag makes walkTrack log a warning and makes readEvent store META_UNKNOWN as the
        // node's type.
        read.unknownMeta = true;
    }
    return read;
}

}  // namespace

MIDISequence::ReadNode MIDISequence::readEvent(MusicEventType type, double time, const void* data, UInt32 size) {
    // The position text is built once and appended to each diagnostic line below.
    const std::string at = ", Position = " + numberText(time);
    switch (type) {
    case kMusicEventType_MIDINoteMessage: {
        MIDINoteMessage message{};
        // An empty ReadNode has no node, so walkTrack neither files it nor tells the observer.
        if (!readRecord(data, size, message)) return {};
        std::shared_ptr<MidiNoteEvent> node;
        auto read = readNode(time, &Delegate::foundNoteEvent, ReadRoute::note, &node);
        node->duration = message.duration;
        node->number = message.note;
        node->velocity = message.velocity;
        node->releaseVelocity = message.releaseVelocity;
        node->channel = message.channel;
        return read;
    }
    case kMusicEventType_ExtendedNote: {
        uint32_t instrument = 0;
        if (readRecord(data, size, instrument))
            diagnose("Diagnose: Extended Note Event: Instrument ID = " + std::to_string(instrument) + at);
        // Extended notes are only logged; they never produce a node.
        return {};
    }
    case kMusicEventType_ExtendedTempo: {
        ExtendedTempoEvent tempo{};
        if (!readRecord(data, size, tempo)) return {};
        std::shared_ptr<TempoEvent> node;
        auto read = readNode(time, &Delegate::foundTempoEvent, ReadRoute::tempo, &node);
        node->value = tempo.bpm;
        return read;
    }
    case kMusicEventType_User: {
        MusicEventUserDataEx record;
        if (!fillLengthRecord(data, size, record)) return {};
        diagnose("Diagnose: MIDI User Event: Länge = " + std::to_string(record.length) + at);
        std::shared_ptr<UserEvent> node;
        auto read = readNode(time, &Delegate::foundUserEvent, ReadRoute::user, &node);
        fillUserData(&record, node);
        // The stored length is the number of bytes actually copied, not the length declared in the
        // event.
        node->length = uint32_t(node->data.size());
        return read;
    }
    case kMusicEventType_Meta: {
        MIDIMetaEventEx record;
        uint32_t declared = 0;
        // Only the header, up to the payload offset, must be present. The type byte is at offset
        // 0, and the length word is read with memcpy because it may be unaligned.
        if (!data || size < offsetof(MIDIMetaEvent, data)) {
            reportReaderLine(readerPrefix(0) + "Fehler: Es wurde ein NULL Pointer als Event übergeben!");
            return {};
        }
        const auto* bytes = static_cast<const uint8_t*>(data);
        record.metaEventType = bytes[0];
        std::memcpy(&declared, bytes + offsetof(MIDIMetaEvent, dataLength), sizeof declared);
        // The payload is clamped to the bytes present after the header; a declared length of 200
        // with 5 bytes present gives 5.
        record.dataLength = std::min<uint32_t>(declared, size - uint32_t(offsetof(MIDIMetaEvent, data)));
        copyPayload(record.data, bytes + offsetof(MIDIMetaEvent, data),
                    std::min<std::size_t>(record.dataLength, MIDIRawDataExtension::capacity));
        ReadNode read = metaNode(record.metaEventType, time);
        auto node = std::static_pointer_cast<MetaEvent>(read.node);
        // Unknown meta kinds keep their payload but lose their original type number.
        node->type = read.unknownMeta ? META_UNKNOWN : record.metaEventType;
        fillMetaData(&record, node);
        node->length = uint32_t(node->data.size());
        return read;
    }
    case kMusicEventType_MIDIChannelMessage: {
        MIDIChannelMessage message{};
        if (!readRecord(data, size, message)) return {};
        diagnose("Diagnose: MIDI Channel Message: Status = " + std::to_string(message.status) +
                 " Data1 = " + std::to_string(message.data1) + " Data2 = " + std::to_string(message.data2) +
                 " Position = " + numberText(time));
        return channelMessage(message, time);
    }
    case kMusicEventType_MIDIRawData: {
        MIDIRawDataEx record;
        // This fails for a null pointer or for fewer than 4 bytes; both cases produce the same
        // "nil" message.
        if (!fillLengthRecord(data, size, record)) {
            reportReaderLine("MIDISequence::Error: Sysex event pointer is nil.");
            return {};
        }
        diagnose("Diagnose: MIDI RawData/SysEx: Länge = " + std::to_string(record.length) + at);
        std::shared_ptr<SystemExclusiveEvent> node;
        auto read = readNode(time, &Delegate::foundSysExEvent, ReadRoute::other, &node);
        fillSysExData(&record, node);
        node->length = uint32_t(node->data.size());
        return read;
    }
    case kMusicEventType_Parameter: {
        ParameterEvent parameter{};
        if (!readRecord(data, size, parameter)) return {};
        diagnose("Diagnose: MIDI Parameter Event: ID = " + std::to_string(parameter.parameterID) + at);
        // Parameter and preset events are filed as bare nodes; only their ID reaches the
        // diagnostics.
        return readNode(time, &Delegate::foundParameterEvent, ReadRoute::other);
    }
    case kMusicEventType_AUPreset: {
        AUPresetEvent preset{};
        if (!readRecord(data, size, preset)) return {};
        diagnose("Diagnose: MIDI AUPreset Event: ID = " + objectDescription("AUPreset", preset.preset) + at);
        return readNode(time, &Delegate::foundAUPresetEvent, ReadRoute::other);
    }
    default:
        diagnose("Diagnose: Unbekanntes MIDI Event vom Type " + std::to_string(type) + at + " erhalten.");
        // Unknown event types still produce a node, filed in track 0 and reported to the observer.
        return readNode(time, &Delegate::foundUnknownEvent, ReadRoute::other);
    }
}
