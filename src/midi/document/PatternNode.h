#pragma once
// The event container of the MIDI document tree: sequence → tracks → patterns → events.
//
// A pattern node lists events in insertion order, with descriptive texts, flags and
// non-owning back references to its sequence and track; it owns its events (shared with
// whoever else holds them). `addEvent` gives each event the next uid of the process-wide
// counter `SequenceNode::counter`. Nodes are made with std::make_shared (the add
// operations hand the node out as a back reference). Dumps print directly on the calling
// thread; the events' own dump lines are queued. No lock: one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/document/ChannelEvents.h"
#include "music/MusicTypes.h"

class SequenceNode;
class TrackNode;

class PatternNode : public std::enable_shared_from_this<PatternNode> {
public:
    // Gives the node the next id; ids count from 1 and are distinct among the nodes made.
    PatternNode();
    virtual ~PatternNode() = default;
    PatternNode(const PatternNode&) = delete;
    PatternNode& operator=(const PatternNode&) = delete;

    static constexpr double kDefaultEnd = 999999.0;

    uint16_t id;
    std::weak_ptr<SequenceNode> sequence;
    std::weak_ptr<TrackNode> track;  // the track that holds this pattern; absent on a track
    uint8_t channel = 0;
    std::vector<EventNodePtr> events;
    double offset = 0.0;
    uint8_t bars = 1;
    uint8_t beats = 4;
    bool loop = false;
    bool mute = false;
    bool solo = false;
    std::string text = "Pattern Beschreibung";
    std::string copyright = "Copyright (c) Quolt Brin Phaser";
    std::string name = "Pattern Name";
    std::string deviceName = "Geraete Name";
    std::string instrumentName = "Instrument Name";
    std::string programName = "Programm Name";
    std::string lyrics = "Songtext";
    std::string marker = "Marker";
    std::string cue = "Abspielmarke";
    MusicTrack link = nullptr;  // the platform track written from this node; not owned

    // The first event with `uid`; a new detached event node when none has it.
    virtual EventNodePtr getEvent(int64_t uid) const;
    // Gives the event the next uid and this node as its pattern, appends it (no check for
    // a second listing) and returns the uid.
    virtual int64_t addEvent(const EventNodePtr& event);
    bool removeEvent(int64_t uid);                // the first with `uid`
    bool removeEvent(const EventNodePtr& event);  // the first that is `event` itself
    void removeEventAtIndex(std::size_t index);   // outside the list: nothing happens
    int64_t getEventCount() const { return int64_t(events.size()); }
    bool isEmpty() const { return events.empty(); }

    // Events of class T (or derived from it) whose position lies in begin ≤ p ≤ end.
    template <class T>
    std::vector<std::shared_ptr<T>> getElementsOfClass(double begin = 0.0, double end = kDefaultEnd) const {
        std::vector<std::shared_ptr<T>> found;
        for (const auto& event : events)
            if (auto typed = eventAs<T>(event))
                if (typed->position >= begin && typed->position <= end) found.push_back(std::move(typed));
        return found;
    }
    std::vector<std::shared_ptr<MidiNoteEvent>> getNotes(double begin = 0.0, double end = kDefaultEnd) const;
    // Notes whose number lies from `low` to `high`, both included (upper bound first).
    std::vector<std::shared_ptr<MidiNoteEvent>> getNotesInKeyRange(uint8_t high, uint8_t low, double begin = 0.0,
                                                                   double end = kDefaultEnd) const;
    std::vector<std::shared_ptr<MidiControllerEvent>> getControllers(uint8_t number, double begin = 0.0,
                                                                     double end = kDefaultEnd) const;

    std::vector<EventNodePtr> eventChildren() const { return events; }
    EventNodePtr eventChildWithUID(int64_t uid) const { return getEvent(uid); }
    // Absent outside the list.
    EventNodePtr eventChildAtIndex(std::size_t index) const;
    virtual void clearEvents();

    virtual void dumpout() const;

    virtual const char* className() const { return "PatternNode"; }
    std::string description() const;

protected:
    // Gives the event the next uid and appends it; returns the uid.
    int64_t listEvent(const EventNodePtr& event);
    // The event count line, "\tEvents:" and each event's heading and dump.
    void dumpEvents() const;
};

using PatternNodePtr = std::shared_ptr<PatternNode>;
