#pragma once
// One track of the MIDI document tree: a pattern node with its own events that also owns
// an ordered list of patterns. A sequence holds one tempo track and its ordinary tracks.
// Made with std::make_shared; prints directly, on the calling thread.

#include <cstdint>
#include <vector>

#include "midi/document/PatternNode.h"

class TrackNode : public PatternNode {
public:
    TrackNode();

    bool isTempoTrack = false;
    std::vector<PatternNodePtr> patterns;

    // Gives the event the next uid and this track as its track (its pattern stays).
    int64_t addEvent(const EventNodePtr& event) override;
    // `clearEvents()`, then `clearPatterns()`.
    virtual void clear();

    // The first pattern with `id`; a new detached pattern node when none has it.
    virtual PatternNodePtr getPattern(uint16_t id) const;
    // Sets the pattern's sequence and track, appends it, makes this track the track of
    // the events it holds now, and returns its id.
    uint16_t addPattern(const PatternNodePtr& pattern);
    bool removePattern(uint16_t id);                    // the first with `id`
    bool removePattern(const PatternNodePtr& pattern);  // the first that is `pattern` itself
    void removePatternAtIndex(std::size_t index);       // outside the list: nothing happens
    int64_t getPatternCount() const { return int64_t(patterns.size()); }
    std::vector<PatternNodePtr> patternChildren() const { return patterns; }
    PatternNodePtr patternChildWithUID(uint16_t id) const { return getPattern(id); }
    // Absent outside the list.
    PatternNodePtr patternChildAtIndex(std::size_t index) const;
    virtual void clearPatterns();

    void dumpout() const override;
    const char* className() const override { return "TrackNode"; }

private:
    std::weak_ptr<TrackNode> self() const;
};

using TrackNodePtr = std::shared_ptr<TrackNode>;
