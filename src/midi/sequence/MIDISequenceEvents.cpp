// The event writer of MIDISequence: for each kind an Event operation that makes a node,
// files it under the tree's track of its channel and hands it on, and a Message
// operation that writes one node into the platform track of its channel and tells the
// observer on the main queue.

#include "midi/sequence/MIDISequence.h"

#include <algorithm>

#include "common/Logging.h"
#include "dispatch/Dispatch.h"
#include "midi/records/MIDIPayloadRecords.h"
#include "midi/sequence/MIDISequenceLog.h"

using namespace midisequence;

namespace {

// Every channel-voice and system kind except the start event passes this as its failure prefix, so
// their lines read like those of `logFailure`.
constexpr const char* kFailureHead = "MIDISequence::Fehler: ";

// Builds the tail of a failure line that names a channel. For example, `channelEnding("keine neue
// Note für Kanal ", 3)` gives ". \nEs konnte keine neue Note für Kanal 3 erzeugt werden.", which
// is appended after the status number.
std::string channelEnding(const char* what, uint8_t channel) {
    return std::string(". \nEs konnte ") + what + std::to_string(channel) + " erzeugt werden.";
}

}  // namespace

// --- Common frame ---

template <class Node>
void MIDISequence::tellObserver(const std::shared_ptr<Node>& node,
                                void (SequenceFoundDelegate::*requirement)(const std::shared_ptr<Node>&)) {
    // Without a delegate no block is queued at all, so nothing is held alive for the main queue.
    if (!delegate) return;
    // The block keeps the sequence and the node alive and asks for the observer only
    // when it runs, so an observer removed in between is not called.
    auto self = weak_from_this().lock();
    // `weak_from_this()` is empty when the sequence is not owned by a `shared_ptr`, for example
    // while it is being built or torn down. The observer is then skipped rather than being given a
    // dangling sequence.
    if (!self) return;
    // The block runs later on the main queue, after the writing call has returned. Observers
    // therefore never run on the writer's thread, and a burst of writes reaches them in the order
    // they were queued.
    DispatchQueue::main().async([self, node, requirement] {
        if (auto observer = self->delegate.lock()) (observer.get()->*requirement)(node);
    });
}

// Puts a node into the document tree under the track that matches its channel. With no tree, or no
// tree track for that channel, the node is dropped without any log line.
void MIDISequence::fileNode(const EventNodePtr& node) {
    if (!sequenceNode) return;
    // The channel is widened to the tree's 16-bit track index. For a channel node, tree track n
    // therefore matches platform track n.
    if (auto track = sequenceNode->getTrack(uint16_t(node->channel))) track->addEvent(node);
}

// The shared second half of every Event operation that builds a node itself: tree first, then the
// platform write.
template <class Node>
void MIDISequence::fileAndWrite(const std::shared_ptr<Node>& node,
                                void (MIDISequence::*message)(const std::shared_ptr<Node>&)) {
    // The node is filed before the write is tried, and a failed write does not remove it. After a
    // failure the tree can therefore hold a node that the platform track and the observer never
    // received.
    fileNode(node);
    (this->*message)(node);
}

// Writes a three-byte channel message for every kind that fits one status byte and two data bytes.
// Kinds without data pass 0 for both. Only this helper and `createNoteMessage` write to the track
// of the node's channel.
template <class Node>
void MIDISequence::writeChannelMessage(const std::shared_ptr<Node>& node, uint8_t data1, uint8_t data2,
                                       void (SequenceFoundDelegate::*requirement)(const std::shared_ptr<Node>&),
                                       const char* failureHead, const std::string& failureEnding,
                                       const char* noTrackLine) {
    // The platform track is looked up by the node's channel. For system kinds this is whatever
    // channel their constructor left on the node.
    MusicTrack track = getTrack(node->channel);
    if (!track) {
        safeprint(noTrackLine);
        return;
    }
    // The status byte comes from the node, so the kind and channel are encoded by the node class
    // and not here. The fourth field is the record's reserved byte and is always 0.
    const MIDIChannelMessage message{node->getStausByte(), data1, data2, 0};
    // The position is in beats on the platform track, the same value stored on the node.
    OSStatus status = MusicTrackNewMIDIChannelEvent(track, node->position, &message);
    // On failure nothing else happens: no observer call and no song-length growth. `checkStatus`
    // still gets the status after the line is printed.
    if (status != noErr) {
        safeprint(failureHead + std::to_string(status) + failureEnding);
        checkStatus(status);
        return;
    }
    // The observer is told before the song length is updated. Both happen only after the platform
    // accepted the event.
    tellObserver(node, requirement);
    ensureSongLength(node->position);
}

// --- Channel-voice kinds ---

void MIDISequence::createNoteEvent(double position, uint8_t channel, uint8_t note, uint8_t velocity,
                                   uint8_t releaseVelocity, float duration) {
    // The note builds its own node fields and then goes through the same filing and writing path
    // as the other kinds.
    auto node = std::make_shared<MidiNoteEvent>();
    node->channel = channel;
    node->position = position;
    node->duration = duration;
    node->number = note;
    node->velocity = velocity;
    node->releaseVelocity = releaseVelocity;
    // The duration is stored as a float on the node and passed unchanged into the platform note
    // record.
    fileAndWrite(node, &MIDISequence::createNoteMessage);
}

// Notes use the platform's note record and not a raw channel message. That lets velocity, release
// velocity and duration travel together, so this cannot go through `writeChannelMessage`.
void MIDISequence::createNoteMessage(const std::shared_ptr<MidiNoteEvent>& event) {
    MusicTrack track = getTrack(event->channel);
    if (!track) {
        logUndefinedTrack();
        return;
    }
    // The channel goes into the record as a separate field, not encoded into a status byte.
    const MIDINoteMessage message{event->channel, event->number, event->velocity, event->releaseVelocity,
                                  event->duration};
    OSStatus status = MusicTrackNewMIDINoteEvent(track, event->position, &message);
    if (status != noErr) {
        // For channel 9 the tail reads "…für Kanal 9 erzeugt werden.".
        logFailure(status, channelEnding("keine neue Note für Kanal ", event->channel));
        checkStatus(status);
        return;
    }
    // The observer call and song-length growth follow the same order as in `writeChannelMessage`.
    tellObserver(event, &SequenceFoundDelegate::foundNoteEvent);
    ensureSongLength(event->position);
}

void MIDISequence::createPolyphonicPressureEvent(double position, uint8_t channel, uint8_t number, uint8_t value) {
    auto node = std::make_shared<MidiPolyPressureEvent>();
    node->channel = channel;
    node->position = position;
    node->number = number;
    node->value = value;
    fileAndWrite(node, &MIDISequence::createPolyphonicPressureMessage);
}

// The note number becomes the first data byte and the pressure value the second.
void MIDISequence::createPolyphonicPressureMessage(const std::shared_ptr<MidiPolyPressureEvent>& event) {
    writeChannelMessage(event, event->number, event->value, &SequenceFoundDelegate::foundPolyPressureEvent,
                        kFailureHead, channelEnding("kein POLY PRESSURE Event für Kanal ", event->channel));
}

void MIDISequence::createControllerEvent(double position, uint8_t channel, uint8_t number, uint8_t value) {
    auto node = std::make_shared<MidiControllerEvent>();
    node->channel = channel;
    node->position = position;
    node->number = number;
    node->value = value;
    fileAndWrite(node, &MIDISequence::createControllerMessage);
}

void MIDISequence::createControllerMessage(const std::shared_ptr<MidiControllerEvent>& event) {
    // This is the only channel kind that passes its own line for a missing track. The others use
    // the parameter's default.
    writeChannelMessage(event, event->number, event->value, &SequenceFoundDelegate::foundControllerEvent, kFailureHead,
                        channelEnding("kein CONTROLLER Eventfür Kanal ", event->channel),
                        "MIDISequence::Die Spur ist undefiniert.");
}

void MIDISequence::createProgramChangeEvent(double position, uint8_t channel, uint8_t value) {
    auto node = std::make_shared<MidiProgramChangeEvent>();
    node->channel = channel;
    node->position = position;
    node->value = value;
    fileAndWrite(node, &MIDISequence::createProgramChangeMessage);
}

void MIDISequence::createProgramChangeMessage(const std::shared_ptr<MidiProgramChangeEvent>& event) {
    // A program change carries one data byte. The second is sent as 0.
    writeChannelMessage(event, event->value, 0, &SequenceFoundDelegate::foundProgramChangeEvent, kFailureHead,
                        channelEnding("kein PROGRAM CHANGE Event für Kanal ", event->channel));
}

void MIDISequence::createAfterTouchEvent(double position, uint8_t channel, uint8_t value) {
    auto node = std::make_shared<MidiChannelPressureEvent>();
    node->channel = channel;
    node->position = position;
    node->value = value;
    fileAndWrite(node, &MIDISequence::createAfterTouchMessage);
}

void MIDISequence::createAfterTouchMessage(const std::shared_ptr<MidiChannelPressureEvent>& event) {
    writeChannelMessage(event, event->value, 0, &SequenceFoundDelegate::foundChannelPressureEvent, kFailureHead,
                        channelEnding("kein CHANNEL PRESSURE Event für Kanal ", event->channel));
}

// The two bytes are kept apart on the node's `bend` and only combined into a message by the
// writer.
void MIDISequence::createPitchWheelEvent(double position, uint8_t channel, uint8_t msb, uint8_t lsb) {
    auto node = std::make_shared<MidiPitchBendEvent>();
    node->channel = channel;
    node->position = position;
    node->bend->msb = msb;
    node->bend->lsb = lsb;
    fileAndWrite(node, &MIDISequence::createPitchWheelMessage);
}

void MIDISequence::createPitchWheelMessage(const std::shared_ptr<MidiPitchBendEvent>& event) {
    // If the node has no `bend`, both data bytes fall back to 0 instead of reading through an
    // empty pointer.
    const uint8_t msb = event->bend ? event->bend->msb : 0;
    const uint8_t lsb = event->bend ? event->bend->lsb : 0;
    writeChannelMessage(event, msb, lsb, &SequenceFoundDelegate::foundPitchBendEvent, kFailureHead,
                        channelEnding("kein PITCHBEND Event für Kanal ", event->channel));
}

// SysEx nodes have no channel set here, so `fileNode` files them under whatever channel the node
// starts with.
void MIDISequence::createSysExEvent(double position, uint16_t length, const std::vector<uint8_t>& data) {
    auto node = std::make_shared<SystemExclusiveEvent>();
    node->position = position;
    node->data = data;
    node->length = length;
    fileAndWrite(node, &MIDISequence::createSysExMessage);
}

void MIDISequence::createSysExMessage(const std::shared_ptr<SystemExclusiveEvent>& event) {
    // SysEx is always written to platform track 0, whatever channel the node carries.
    MusicTrack track = getTrack(0);
    if (!track) {
        logUndefinedTrack();
        return;
    }
    // An empty payload stops the write, but the node has already been filed by `fileAndWrite`. The
    // observer is not told, and the song does not grow.
    if (event->data.empty()) {
        safeprint("MIDISequence::Warnung: Es befinden sich keine Einträge im übergebenen Daten Objekt.");
        return;
    }
    // The record says how many bytes it really carries, whatever `length` claims.
    logPayloadCut(event->data.size());
    // The raw-data record is sized from the vector. The `length` stored on the node plays no part
    // in what is written.
    MyMIDIRawData record(event->data);
    OSStatus status = MusicTrackNewMIDIRawDataEvent(track, event->position, record.MIDIRawDataPtr());
    if (status != noErr) {
        logFailure(status, ". \nEs konnte kein SYSEX Event erzeugt werden.");
        checkStatus(status);
        return;
    }
    tellObserver(event, &SequenceFoundDelegate::foundSysExEvent);
    ensureSongLength(event->position);
}

// --- System kinds ---

void MIDISequence::createSystemTimeCodeEvent(double position, uint8_t value) {
    // System nodes take their position, and any data bytes, through their constructors. The status
    // byte they report decides the message.
    fileAndWrite(std::make_shared<SystemTimeCodeEvent>(position, value), &MIDISequence::createSystemTimeCodeMessage);
}

// A time-code value is the single data byte. The second byte is 0.
void MIDISequence::createSystemTimeCodeMessage(const std::shared_ptr<SystemTimeCodeEvent>& event) {
    writeChannelMessage(event, event->value, 0, &SequenceFoundDelegate::foundSystemTimeCodeEvent, kFailureHead,
                        ". \nEs konnte kein TIME CODE Event erzeugt werden.");
}

void MIDISequence::createSystemSongPositionPointerEvent(double position, uint8_t msb, uint8_t lsb) {
    fileAndWrite(std::make_shared<SystemSongPositionPointerEvent>(position, msb, lsb),
                 &MIDISequence::createSystemSongPositionPointerMessage);
}

void MIDISequence::createSystemSongPositionPointerMessage(
    const std::shared_ptr<SystemSongPositionPointerEvent>& event) {
    // The song position pointer sends msb as the first data byte and lsb as the second.
    writeChannelMessage(event, event->msb, event->lsb, &SequenceFoundDelegate::foundSystemSongPositionPointerEvent,
                        kFailureHead, ". \nEs konnte kein SONG POSITION POINTER Event erzeugt werden.");
}

void MIDISequence::createSystemSongSelectEvent(double position, uint8_t value) {
    fileAndWrite(std::make_shared<SystemSongSelectEvent>(position, value),
                 &MIDISequence::createSystemSongSelectMessage);
}

void MIDISequence::createSystemSongSelectMessage(const std::shared_ptr<SystemSongSelectEvent>& event) {
    writeChannelMessage(event, event->value, 0, &SequenceFoundDelegate::foundSystemSongSelectEvent, kFailureHead,
                        ". \nEs konnte kein SONG SELECT Event erzeugt werden.");
}

void MIDISequence::createSystemTuneRequestEvent(double position) {
    fileAndWrite(std::make_shared<SystemTuneRequestEvent>(position), &MIDISequence::createSystemTuneRequestMessage);
}

void MIDISequence::createSystemTuneRequestMessage(const std::shared_ptr<SystemTuneRequestEvent>& event) {
    // Tune request and the other one-byte system kinds below send two zero data bytes. The status
    // byte alone tells them apart.
    writeChannelMessage(event, 0, 0, &SequenceFoundDelegate::foundSystemTuneRequestEvent, kFailureHead,
                        ". \nEs konnte kein TUNE REQUEST Event erzeugt werden.");
}

void MIDISequence::createSystemTimingClockEvent(double position) {
    fileAndWrite(std::make_shared<SystemClockEvent>(position), &MIDISequence::createSystemTimingClockMessage);
}

void MIDISequence::createSystemTimingClockMessage(const std::shared_ptr<SystemClockEvent>& event) {
    writeChannelMessage(event, 0, 0, &SequenceFoundDelegate::foundSystemClockEvent, kFailureHead,
                        ". \nEs konnte kein CLOCK Event erzeugt werden.");
}

void MIDISequence::createSystemStartEvent(double position) {
    fileAndWrite(std::make_shared<SystemStartEvent>(position), &MIDISequence::createSystemStartMessage);
}

// Same path as the other system kinds. Only the first part of the failure line differs.
void MIDISequence::createSystemStartMessage(const std::shared_ptr<SystemStartEvent>& event) {
    // This kind's failure line starts with a number instead of the class prefix.
    writeChannelMessage(event, 0, 0, &SequenceFoundDelegate::foundSystemStartEvent,
                        "1662 Fehler: ", ". \nEs konnte kein START Event erzeugt werden.");
}

void MIDISequence::createSystemContinueEvent(double position) {
    fileAndWrite(std::make_shared<SystemContinueEvent>(position), &MIDISequence::createSystemContinueMessage);
}

void MIDISequence::createSystemContinueMessage(const std::shared_ptr<SystemContinueEvent>& event) {
    writeChannelMessage(event, 0, 0, &SequenceFoundDelegate::foundSystemContinueEvent, kFailureHead,
                        ". \nEs konnte kein CONTINUE Event erzeugt werden.");
}

void MIDISequence::createSystemStopEvent(double position) {
    fileAndWrite(std::make_shared<SystemStopEvent>(position), &MIDISequence::createSystemStopMessage);
}

void MIDISequence::createSystemStopMessage(const std::shared_ptr<SystemStopEvent>& event) {
    writeChannelMessage(event, 0, 0, &SequenceFoundDelegate::foundSystemStopEvent, kFailureHead,
                        ". \nEs konnte kein STOP Event erzeugt werden.");
}

void MIDISequence::createSystemActiveSensingEvent(double position) {
    fileAndWrite(std::make_shared<SystemActiveSensingEvent>(position), &MIDISequence::createSystemActiveSensingMessage);
}

void MIDISequence::createSystemActiveSensingMessage(const std::shared_ptr<SystemActiveSensingEvent>& event) {
    writeChannelMessage(event, 0, 0, &SequenceFoundDelegate::foundSystemActiveSensingEvent, kFailureHead,
                        ". \nEs konnte kein ACTIVE SENSING Event erzeugt werden.");
}

void MIDISequence::createSystemResetEvent(double position) {
    fileAndWrite(std::make_shared<SystemResetEvent>(position), &MIDISequence::createSystemResetMessage);
}

void MIDISequence::createSystemResetMessage(const std::shared_ptr<SystemResetEvent>& event) {
    writeChannelMessage(event, 0, 0, &SequenceFoundDelegate::foundSystemResetEvent, kFailureHead,
                        ". \nEs konnte kein SYSTEM RESET Event erzeugt werden.");
}

// --- Meta kinds ---

template <class Node>
void MIDISequence::writeMetaMessage(const std::shared_ptr<Node>& node,
                                    void (SequenceFoundDelegate::*requirement)(const std::shared_ptr<Node>&),
                                    const std::string& failureEnding) {
    // Unlike the channel path, a null node is caught here, before its channel or data is read.
    if (!node) {
        safeprint("MIDISequence::Fehler: Das Event ist undefiniert.");
        return;
    }
    // Typed meta events go to the track of the node's channel. The generic `createMetaEvent`
    // always uses track 0.
    MusicTrack track = getTrack(node->channel);
    if (!track) {
        logUndefinedTrack();
        return;
    }
    // The whole data vector of the node becomes the meta payload. The type byte is set on the
    // record separately, so `data` must not contain it.
    logPayloadCut(node->data.size());
    MyMIDIMetaEvent record(node->data);
    // The type comes from the node, so each meta node class decides which meta type it is written
    // as.
    record.extInPlace().metaEventType = node->type;
    OSStatus status = MusicTrackNewMetaEvent(track, node->position, record.MIDIMetaEventPtr());
    if (status != noErr) {
        logFailure(status, failureEnding);
        checkStatus(status);
        return;
    }
    // Typed meta events never grow the song length.
    tellObserver(node, requirement);
}

// Writes a meta event from raw bytes whose first three are a head that is not copied. It builds a
// plain `MetaEvent` node without going through `fileAndWrite`, because some checks must run
// between filing and writing.
void MIDISequence::createMetaEvent(double position, int64_t length, const std::vector<uint8_t>& data, uint8_t type) {
    MusicTrack track = getTrack(0);
    if (!track) {
        safeprint("Fehler: Die Spur ist undefiniert.");
        return;
    }
    // A length of 3 or less returns before any node exists, so nothing is filed, logged or
    // written. `length` is only checked here and stored. The payload below is cut from `data`
    // itself.
    if (length <= 3) return;
    auto node = std::make_shared<MetaEvent>();
    node->type = type;
    node->position = position;
    node->data = data;
    node->length = uint32_t(length);
    // This trace line is printed for every accepted call, before the data is checked.
    safeprint("META: length: " + std::to_string(length) + ", data : " + byteListText(data));
    // The node is filed before the empty-data check, so an empty call still leaves a node in the
    // tree.
    fileNode(node);
    // An empty `data` with a length over 3 ends here, after filing, with a warning and no platform
    // write.
    if (data.empty()) {
        safeprint("MIDISequence::Warnung: Es befinden sich keine Einträge im übergebenen Daten Objekt.");
        return;
    }
    // The payload is what follows the three-byte head, as many bytes as there really are.
    std::vector<uint8_t> payload(data.begin() + std::ptrdiff_t(std::min<std::size_t>(3, data.size())), data.end());
    // The length of the cut payload is logged. For 7 bytes of data that is 4; for 2 bytes it is 0,
    // because the start is clamped to the end.
    logPayloadCut(payload.size());
    MyMIDIMetaEvent record(payload);
    record.extInPlace().metaEventType = type;
    // The node's `type` and `position` equal these arguments, so the platform event matches the
    // filed node.
    OSStatus status = MusicTrackNewMetaEvent(track, position, record.MIDIMetaEventPtr());
    if (status != noErr) {
        logFailure(status, ". \nEs konnte kein META Event erzeugt werden.");
        checkStatus(status);
        return;
    }
    // Unlike the typed meta kinds, this generic path does grow the song to `position` after a
    // successful write.
    tellObserver(node, &SequenceFoundDelegate::foundMetaEvent);
    ensureSongLength(position);
}

// The sequence number is stored through the node's setter, which decides the payload bytes that
// `writeMetaMessage` later sends.
void MIDISequence::createMetaSequenceNumberEvent(double position, uint16_t value) {
    auto node = std::make_shared<MetaSequenceNumberEvent>();
    node->position = position;
    node->setSequenceNumber(value);
    fileAndWrite(node, &MIDISequence::createMetaSequenceNumberMessage);
}

void MIDISequence::createMetaSequenceNumberMessage(const std::shared_ptr<MetaSequenceNumberEvent>& event) {
    writeMetaMessage(event, &SequenceFoundDelegate::foundMetaSequenceNumberEvent,
                     ". \nEs konnte kein META TRACKNUMBER Event erzeugt werden.");
}

// The shared builder for all text meta kinds. Each kind gives only its node class and its Message
// operation. The node's `setText` turns the string into the payload.
template <class Node>
void MIDISequence::createTextKind(double position, const std::string& text,
                                  void (MIDISequence::*message)(const std::shared_ptr<Node>&)) {
    auto node = std::make_shared<Node>();
    node->position = position;
    node->setText(text);
    fileAndWrite(node, message);
}

// Every text kind from here to the device name has the same shape and differs only in node class,
// observer call and failure tail.
void MIDISequence::createMetaTextEvent(double position, const std::string& text) {
    createTextKind<MetaTextEvent>(position, text, &MIDISequence::createMetaTextMessage);
}

void MIDISequence::createMetaTextMessage(const std::shared_ptr<MetaTextEvent>& event) {
    writeMetaMessage(event, &SequenceFoundDelegate::foundMetaTextEvent,
                     ". \nEs konnte kein META DESCRIPTION Event erzeugt werden.");
}

void MIDISequence::createMetaCopyrightEvent(double position, const std::string& text) {
    createTextKind<MetaCopyrightEvent>(position, text, &MIDISequence::createMetaCopyrightMessage);
}

void MIDISequence::createMetaCopyrightMessage(const std::shared_ptr<MetaCopyrightEvent>& event) {
    writeMetaMessage(event, &SequenceFoundDelegate::foundMetaCopyrightEvent,
                     ". \nEs konnte kein META COPYRIGHT Event erzeugt werden.");
}

void MIDISequence::createMetaTrackNameEvent(double position, const std::string& text) {
    createTextKind<MetaTrackNameEvent>(position, text, &MIDISequence::createMetaTrackNameMessage);
}

void MIDISequence::createMetaTrackNameMessage(const std::shared_ptr<MetaTrackNameEvent>& event) {
    writeMetaMessage(event, &SequenceFoundDelegate::foundMetaTrackNameEvent,
                     ". \nEs konnte kein META TRACKNAME Event erzeugt werden.");
}

void MIDISequence::createMetaInstrumentNameEvent(double position, const std::string& text) {
    createTextKind<MetaInstrumentNameEvent>(position, text, &MIDISequence::createMetaInstrumentNameMessage);
}

void MIDISequence::createMetaInstrumentNameMessage(const std::shared_ptr<MetaInstrumentNameEvent>& event) {
    writeMetaMessage(event, &SequenceFoundDelegate::foundMetaInstrumentNameEvent,
                     ". \nEs konnte kein META INSTRUMENTNAME Event erzeugt werden.");
}

void MIDISequence::createMetaLyricsEvent(double position, const std::string& text) {
    createTextKind<MetaLyricsEvent>(position, text, &MIDISequence::createMetaLyricsMessage);
}

void MIDISequence::createMetaLyricsMessage(const std::shared_ptr<MetaLyricsEvent>& event) {
    writeMetaMessage(event, &SequenceFoundDelegate::foundMetaLyricsEvent,
                     ". \nEs konnte kein META LYRICS Event erzeugt werden.");
}

void MIDISequence::createMetaMarkerEvent(double position, const std::string& text) {
    createTextKind<MetaMarkerEvent>(position, text, &MIDISequence::createMetaMarkerMessage);
}

void MIDISequence::createMetaMarkerMessage(const std::shared_ptr<MetaMarkerEvent>& event) {
    writeMetaMessage(event, &SequenceFoundDelegate::foundMetaMarkerEvent,
                     ". \nEs konnte kein META TEXTMARKER Event erzeugt werden.");
}

void MIDISequence::createMetaCuePointEvent(double position, const std::string& text) {
    createTextKind<MetaCuePointEvent>(position, text, &MIDISequence::createMetaCuePointMessage);
}

void MIDISequence::createMetaCuePointMessage(const std::shared_ptr<MetaCuePointEvent>& event) {
    writeMetaMessage(event, &SequenceFoundDelegate::foundMetaCuePointEvent,
                     ". \nEs konnte kein META CUEPOINT Event erzeugt werden.");
}

void MIDISequence::createMetaProgramNameEvent(double position, const std::string& text) {
    createTextKind<MetaProgramNameEvent>(position, text, &MIDISequence::createMetaProgramNameMessage);
}

void MIDISequence::createMetaProgramNameMessage(const std::shared_ptr<MetaProgramNameEvent>& event) {
    writeMetaMessage(event, &SequenceFoundDelegate::foundMetaProgramNameEvent,
                     ". \nEs konnte kein META PROGRAMNAME Event erzeugt werden.");
}

void MIDISequence::createMetaDeviceNameEvent(double position, const std::string& text) {
    createTextKind<MetaDeviceNameEvent>(position, text, &MIDISequence::createMetaDeviceNameMessage);
}

void MIDISequence::createMetaDeviceNameMessage(const std::shared_ptr<MetaDeviceNameEvent>& event) {
    writeMetaMessage(event, &SequenceFoundDelegate::foundMetaDeviceNameEvent,
                     ". \nEs konnte kein META DEVICENAME Event erzeugt werden.");
}

// The prefix, like the port below, is one value stored through a setter that fills the node's
// data.
void MIDISequence::createMetaChannelPrefixEvent(double position, uint8_t prefix) {
    auto node = std::make_shared<MetaChannelPrefixEvent>();
    node->position = position;
    node->setPrefix(prefix);
    fileAndWrite(node, &MIDISequence::createMetaChannelPrefixMessage);
}

void MIDISequence::createMetaChannelPrefixMessage(const std::shared_ptr<MetaChannelPrefixEvent>& event) {
    writeMetaMessage(event, &SequenceFoundDelegate::foundMetaChannelPrefixEvent,
                     ". \nEs konnte kein META CANNELPREFIX Event erzeugt werden.");
}

void MIDISequence::createMetaMidiPortEvent(double position, uint8_t port) {
    auto node = std::make_shared<MetaMidiPortEvent>();
    node->position = position;
    node->setPort(port);
    fileAndWrite(node, &MIDISequence::createMetaMidiPortMessage);
}

void MIDISequence::createMetaMidiPortMessage(const std::shared_ptr<MetaMidiPortEvent>& event) {
    writeMetaMessage(event, &SequenceFoundDelegate::foundMetaMidiPortEvent,
                     ". \nEs konnte kein META MIDIPORT Event erzeugt werden.");
}

void MIDISequence::createMetaEndOfTrackEvent(double position) {
    fileAndWrite(std::make_shared<MetaEndOfTrackEvent>(position), &MIDISequence::createMetaEndOfTrackMessage);
}

void MIDISequence::createMetaEndOfTrackMessage(const std::shared_ptr<MetaEndOfTrackEvent>& event) {
    writeMetaMessage(event, &SequenceFoundDelegate::foundMetaEndOfTrackEvent,
                     ". \nEs konnte kein META ENDOFTRACK Event erzeugt werden.");
}

// The three tempo bytes are handed to the node unchanged. Their meaning is left to `setTempo`.
void MIDISequence::createMetaSetTempoEvent(double position, uint8_t value1, uint8_t value2, uint8_t value3) {
    auto node = std::make_shared<MetaSetTempoEvent>();
    node->position = position;
    node->setTempo(value1, value2, value3);
    fileAndWrite(node, &MIDISequence::createMetaSetTempoMessage);
}

void MIDISequence::createMetaSetTempoMessage(const std::shared_ptr<MetaSetTempoEvent>& event) {
    writeMetaMessage(event, &SequenceFoundDelegate::foundMetaSetTempoEvent,
                     ". \nEs konnte kein META SETTEMPO Event erzeugt werden.");
}

// The five offset fields go to the node's setter in this order, and the payload takes its layout
// from there.
void MIDISequence::createMetaSMTPOffsetEvent(double position, uint8_t hours, uint8_t minutes, uint8_t seconds,
                                             uint8_t frames, uint8_t fract) {
    auto node = std::make_shared<MetaSMTPOffsetEvent>();
    node->position = position;
    node->setOffset(hours, minutes, seconds, frames, fract);
    fileAndWrite(node, &MIDISequence::createMetaSMTPOffsetMessage);
}

void MIDISequence::createMetaSMTPOffsetMessage(const std::shared_ptr<MetaSMTPOffsetEvent>& event) {
    writeMetaMessage(event, &SequenceFoundDelegate::foundMetaSMTPOffsetEvent,
                     ". \nEs konnte kein META SMTPOFFSET Event erzeugt werden.");
}

// The four signature values are passed to the node in argument order. Nothing is checked here.
void MIDISequence::createMetaTimeSignatureEvent(double position, uint8_t numerator, uint8_t denumerator, uint8_t _8th,
                                                uint8_t _32nd) {
    auto node = std::make_shared<MetaTimeSignatureEvent>();
    node->position = position;
    node->setSignature(numerator, denumerator, _8th, _32nd);
    fileAndWrite(node, &MIDISequence::createMetaTimeSignatureMessage);
}

void MIDISequence::createMetaTimeSignatureMessage(const std::shared_ptr<MetaTimeSignatureEvent>& event) {
    writeMetaMessage(event, &SequenceFoundDelegate::foundMetaTimeSignatureEvent,
                     ". \nEs konnte kein META TIMESIGNATURE Event erzeugt werden.");
}

void MIDISequence::createMetaKeySignatureEvent(double position, uint8_t sf, uint8_t mi) {
    auto node = std::make_shared<MetaKeySignatureEvent>();
    node->position = position;
    node->setSignature(sf, mi);
    fileAndWrite(node, &MIDISequence::createMetaKeySignatureMessage);
}

void MIDISequence::createMetaKeySignatureMessage(const std::shared_ptr<MetaKeySignatureEvent>& event) {
    writeMetaMessage(event, &SequenceFoundDelegate::foundMetaKeySignatureEvent,
                     ". \nEs konnte kein META KEYSIGNATURE Event erzeugt werden.");
}

// The stated length and the bytes are both given to the node. How they are reconciled is decided
// by `setData`.
void MIDISequence::createMetaSequencerSpecificEvent(double position, uint32_t length,
                                                    const std::vector<uint8_t>& data) {
    auto node = std::make_shared<MetaSequencerSpecificEvent>();
    node->position = position;
    node->setData(length, data);
    fileAndWrite(node, &MIDISequence::createMetaSequencerSpecificMessage);
}

void MIDISequence::createMetaSequencerSpecificMessage(const std::shared_ptr<MetaSequencerSpecificEvent>& event) {
    writeMetaMessage(event, &SequenceFoundDelegate::foundMetaSequencerSpecificEvent,
                     ". \nEs konnte kein META SEQUENCERSPECIFIC Event erzeugt werden.");
}

namespace {

// User and extra events write nothing; they only make the song reach `position`.
void extendSong(MIDISequence& sequence, double position) {
    // Only track 0 is checked. If it is missing, the length stays as it was and one line is
    // printed.
    if (!sequence.getTrack(0)) {
        logUndefinedTrack();
        return;
    }
    sequence.ensureSongLength(position);
}

}  // namespace

// User events only make the song long enough to reach `position`. No node is filed, and no
// observer is told.
void MIDISequence::createUserEvent(double position) { extendSong(*this, position); }

// Extra events behave exactly like user events: only the song length can change.
void MIDISequence::createExtraEvent(double position) { extendSong(*this, position); }
