/*
 * Gives a track its list of patterns and ties events and patterns back to it. addEvent and
 * addPattern stamp the track's weak self reference, and addPattern also copies the track's
 * sequence link into the pattern. Lookups and removals by id stop at the first match. dumpout
 * prints the track's own fields, then its events, then each pattern.
 */
#include "midi/document/TrackNode.h"

#include "foundation/Print.h"
#include "foundation/WeakDelegate.h"
#include "midi/document/NodeLists.h"
#include "midi/document/SequenceNode.h"

TrackNode::TrackNode() {
    text = "Spur Beschreibung";
    name = "Spur Name";
}

std::weak_ptr<TrackNode> TrackNode::self() const { return weakSelf(const_cast<TrackNode*>(this)); }

int64_t TrackNode::addEvent(const EventNodePtr& event) {
    event->track = self();
    return listEvent(event);
}

void TrackNode::clear() {
    clearEvents();
    clearPatterns();
}

PatternNodePtr TrackNode::getPattern(uint16_t id) const {
    auto pattern = firstMatch(patterns, [&](const PatternNodePtr& p) { return p->id == id; });
    // Never null. A missing id gives a fresh pattern node that is not in patterns, so editing it
    // leaves this track unchanged.
    return pattern ? pattern : std::make_shared<PatternNode>();
}

uint16_t TrackNode::addPattern(const PatternNodePtr& pattern) {
    // The pattern takes this track's sequence link, which newTrack set.
    pattern->sequence = sequence;
    pattern->track = self();
    patterns.push_back(pattern);
    // Only events already in the pattern are relinked, and only their track link changes.
    for (const auto& event : pattern->events) event->track = self();
    return pattern->id;
}

bool TrackNode::removePattern(uint16_t id) {
    return removeFirstMatch(patterns, [&](const PatternNodePtr& p) { return p->id == id; });
}

bool TrackNode::removePattern(const PatternNodePtr& pattern) { return removeFirstSame(patterns, pattern); }

void TrackNode::removePatternAtIndex(std::size_t index) { removeAtIndex(patterns, index); }

PatternNodePtr TrackNode::patternChildAtIndex(std::size_t index) const { return elementAtIndex(patterns, index); }

void TrackNode::clearPatterns() { releaseAll(patterns); }

void TrackNode::dumpout() const {
    print("\tsequence: " + referenceDescription(sequence) + ".");
    print(std::string("\tisTempoTrack: ") + (isTempoTrack ? "true" : "false") + ".");
    print("\tchannel: " + std::to_string(channel) + ".");
    dumpEvents();
    print("\n\tDie Anzahl der Patterns ist " + std::to_string(patterns.size()) + ".");
    print("\tPatterns:");
    for (const auto& pattern : patterns) {
        print("\n\t\tPattern " + pattern->description() + ":");
        pattern->dumpout();
    }
}
