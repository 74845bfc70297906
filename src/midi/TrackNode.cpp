/*
 * Manages a track's events and patterns. Added events get an id from the sequence-wide counter and
 * a back reference to the track. Added patterns are bound to the track's sequence and to the
 * track, along with their events. Patterns are found or removed by id, identity or index.
 */
#include "midi/TrackNode.h"

#include <algorithm>

#include "foundation/Print.h"
#include "midi/SequenceNode.h"

TrackNode::TrackNode() {
    text = "Spur Beschreibung";
    name = "Spur Name";
}

std::weak_ptr<TrackNode> TrackNode::self() const {
    // Yields a track only while the node is owned by a shared_ptr; otherwise the lock is empty and
    // children get an empty track reference.
    return std::static_pointer_cast<TrackNode>(std::const_pointer_cast<PatternNode>(weak_from_this().lock()));
}

int64_t TrackNode::addEvent(const EventNodePtr& event) {
    // Post-increment: the event takes the counter's current value and the next event the one
    // after.
    event->uid = SequenceNode::counter++;
    event->track = self();
    events.push_back(event);
    return event->uid;
}

void TrackNode::clear() {
    clearEvents();
    clearPatterns();
}

PatternNodePtr TrackNode::getPattern(uint16_t id) const {
    for (const auto& pattern : patterns)
        if (pattern->id == id) return pattern;
    // No match gives a new empty pattern, neither null nor added to the track.
    return std::make_shared<PatternNode>();
}

uint16_t TrackNode::addPattern(const PatternNodePtr& pattern) {
    pattern->sequence = sequence;
    pattern->track = self();
    patterns.push_back(pattern);
    for (const auto& event : pattern->events) event->track = self();
    // Ids are not checked, so two patterns may share one; removePattern by id then removes only
    // the first.
    return pattern->id;
}

bool TrackNode::removePattern(uint16_t id) {
    auto found = std::find_if(patterns.begin(), patterns.end(), [&](const PatternNodePtr& p) { return p->id == id; });
    if (found == patterns.end()) return false;
    patterns.erase(found);
    return true;
}

bool TrackNode::removePattern(const PatternNodePtr& pattern) {
    auto found = std::find(patterns.begin(), patterns.end(), pattern);
    if (found == patterns.end()) return false;
    patterns.erase(found);
    return true;
}

void TrackNode::removePatternAtIndex(std::size_t index) {
    // An out-of-range index does nothing.
    if (index < patterns.size()) patterns.erase(patterns.begin() + std::ptrdiff_t(index));
}

PatternNodePtr TrackNode::patternChildAtIndex(std::size_t index) const {
    return index < patterns.size() ? patterns[index] : nullptr;
}

void TrackNode::clearPatterns() {
    patterns.clear();
    patterns.shrink_to_fit();
}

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
