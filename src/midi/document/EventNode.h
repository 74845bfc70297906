#pragma once
// The event model of the MIDI library: one node per MIDI event.
//
// `EventNode` is the base of every event kind (channel and system messages, tempo, user
// data, system exclusive, meta events). It carries what all events have: the position in
// beats, the channel, the status mask of its kind, and the uid and non-owning back
// references that a track or pattern gives it when the event is added there. Nodes are
// shared by reference (`std::shared_ptr`); the track or pattern that lists a node owns it.
//
// Fields are plain public members, set after creation by the sequence writer and readers.
// Dumps queue their lines through `safeprint`, so they appear when the main queue runs.
// A node takes no lock: a tree of nodes is used by one thread at a time.
//
// Code that treats kinds differently switches on `kind()` or `familyOf(kind)`; the
// switches that must place every kind have no `default`, so the compiler names them when
// a kind is added. `eventAs<T>` is the typed view of a node found that way.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PatternNode;
class TrackNode;

// One value per class of the event model.
enum class EventKind : uint8_t {
    node,  // a plain EventNode
    unknown,
    tempo,
    note,
    polyPressure,
    controller,
    programChange,
    channelPressure,
    pitchBend,
    timeCode,
    songPositionPointer,
    songSelect,
    tuneRequest,
    clock,
    start,
    continuePlaying,
    stop,
    activeSensing,
    reset,
    user,
    systemExclusive,
    meta,  // a plain MetaEvent
    metaSequenceNumber,
    metaText,
    metaCopyright,
    metaTrackName,
    metaInstrumentName,
    metaLyrics,
    metaMarker,
    metaCuePoint,
    metaProgramName,
    metaDeviceName,
    metaChannelPrefix,
    metaMidiPort,
    metaEndOfTrack,
    metaSetTempo,
    metaSMTPOffset,
    metaTimeSignature,
    metaKeySignature,
    metaSequencerSpecific,
    metaUnknown,
    extendedNoteOn,
    parameter,
    auPreset,
};

// The groups of kinds that share a base class or a treatment.
enum class EventFamily : uint8_t {
    other,  // plain nodes, unknown events and the platform's own kinds
    tempo,
    channel,  // channel voice messages
    system,   // system common and real-time messages
    user,     // payload nodes that are not meta events
    meta,
};
EventFamily familyOf(EventKind kind);

class EventNode {
public:
    EventNode() = default;
    virtual ~EventNode() = default;

    std::weak_ptr<TrackNode> track;      // set by TrackNode::addEvent
    std::weak_ptr<PatternNode> pattern;  // set by PatternNode::addEvent
    int64_t uid = -1;                    // -1 until added to a track or pattern
    uint8_t statusMask = 0;              // status of the kind without the channel
    double position = 0.0;               // in beats
    uint8_t channel = 0;                 // 0 to 15 on channel kinds

    // "0x" and the value in upper-case hex, padded with a blank to two digits ("0x 5").
    std::string toHex(uint8_t value) const;
    // `statusMask` plus `channel`, wrapping in 8 bits.
    uint8_t getStausByte() const;
    // Queues the base fields, one line each: pattern, track, uid, status mask,
    // status byte, position, channel.
    virtual void dumpout() const;

    virtual EventKind kind() const { return EventKind::node; }
    // Every node is an EventNode (see `eventAs`).
    static bool holdsKind(EventKind) { return true; }

    virtual const char* className() const { return "EventNode"; }
    // "<ClassName: 0x…>", the node's object description.
    std::string description() const;

protected:
    // For kinds that fix their status mask (and system kinds made at a position).
    explicit EventNode(uint8_t mask, double position = 0.0) : statusMask(mask), position(position) {}
    // Queues "\t\t<label><value>.".
    static void dumpLine(const std::string& label, const std::string& value);
};

using EventNodePtr = std::shared_ptr<EventNode>;

// The base of a class that is one kind: `class MidiNoteEvent : public EventOfKind<EventKind::note>`,
// or with the class it builds on, `EventOfKind<EventKind::metaText, MetaTextKind<META_TEXT>>`.
// It names the kind in `Kind` and answers it from `kind()`; the constructors are Base's.
template <EventKind K, class Base = EventNode>
class EventOfKind : public Base {
public:
    using Base::Base;
    static constexpr EventKind Kind = K;
    EventKind kind() const override { return K; }
};

// Whether a node of `kind` is a T: a class with its own kind names it in `T::Kind`, a
// base of several kinds answers through `T::holdsKind`.
template <class T>
bool isKindOf(EventKind kind) {
    if constexpr (requires { T::Kind; }) return kind == T::Kind;
    else return T::holdsKind(kind);
}

// `node` as a T, or empty when it is none (or absent).
template <class T>
std::shared_ptr<T> eventAs(const EventNodePtr& node) {
    if (!node || !isKindOf<T>(node->kind())) return nullptr;
    return std::static_pointer_cast<T>(node);
}

// "<ClassName: 0x…>" for any object of the document tree.
std::string objectDescription(const char* className, const void* object);
// The description of a back reference, "nil" when it is absent.
template <class T>
std::string referenceDescription(const std::weak_ptr<T>& reference) {
    auto target = reference.lock();
    return target ? target->description() : "nil";
}
// Bytes as "[1, 2, 3]" ("[]" when empty).
std::string byteListText(const std::vector<uint8_t>& bytes);
