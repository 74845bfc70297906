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

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PatternNode;
class TrackNode;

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
