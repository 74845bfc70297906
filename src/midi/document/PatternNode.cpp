/*
 * Implements the pattern node: id assignment, event listing and lookup, typed queries and the
 * printed dump. Each added event takes its uid from SequenceNode::counter, so every addition here
 * advances one counter shared with all other patterns. Lookups and removals by uid take the first
 * match in list order. The note and controller queries filter the results of getElementsOfClass,
 * and dumpout prints the node's own fields before handing each event to its own dumpout.
 */
#include "midi/document/PatternNode.h"

#include "foundation/NumberText.h"
#include "foundation/Print.h"
#include "midi/document/NodeLists.h"
#include "midi/document/SequenceNode.h"
#include "midi/document/TrackNode.h"

namespace {

// The id of the next pattern or track node; 0 is never given (it marks a refusal).
uint16_t patternCount = 1;

// The counter is 16 bits: after 65535 it wraps to 0, and this check restarts it at 1, so 0 is
// never returned.
uint16_t nextPatternId() {
    if (patternCount == 0) patternCount = 1;
    return patternCount++;
}

const char* flagText(bool flag) { return flag ? "true" : "false"; }

}  // namespace

// The id is fixed at construction; the copy operations are deleted, so no second node carries it.
PatternNode::PatternNode() : id(nextPatternId()) {}

std::string PatternNode::description() const { return objectDescription(className(), this); }

EventNodePtr PatternNode::getEvent(int64_t uid) const {
    auto event = firstMatch(events, [&](const EventNodePtr& e) { return e->uid == uid; });
    // A miss returns a fresh node with uid -1 and no pattern, not null, so callers cannot test for
    // absence with a null check.
    return event ? event : std::make_shared<EventNode>();
}

int64_t PatternNode::listEvent(const EventNodePtr& event) {
    // The uid is overwritten even if the event already had one, as when it is listed in another
    // pattern.
    event->uid = SequenceNode::counter++;
    events.push_back(event);
    return event->uid;
}

int64_t PatternNode::addEvent(const EventNodePtr& event) {
    // Requires the node to be held by a shared_ptr; otherwise weak_from_this is empty and the
    // event's pattern later dumps as "nil".
    event->pattern = weak_from_this();
    return listEvent(event);
}

bool PatternNode::removeEvent(int64_t uid) {
    return removeFirstMatch(events, [&](const EventNodePtr& e) { return e->uid == uid; });
}

// Compares pointers, so an equal but distinct event object is not removed.
bool PatternNode::removeEvent(const EventNodePtr& event) { return removeFirstSame(events, event); }

void PatternNode::removeEventAtIndex(std::size_t index) { removeAtIndex(events, index); }

std::vector<std::shared_ptr<MidiNoteEvent>> PatternNode::getNotes(double begin, double end) const {
    return getElementsOfClass<MidiNoteEvent>(begin, end);
}

std::vector<std::shared_ptr<MidiNoteEvent>> PatternNode::getNotesInKeyRange(uint8_t high, uint8_t low, double begin,
                                                                            double end) const {
    auto notes = getNotes(begin, end);
    // Example: high 72 and low 60 keep notes 60 through 72; passing them swapped (high 60, low 72)
    // keeps none.
    std::erase_if(notes, [&](const auto& note) { return note->number < low || note->number > high; });
    return notes;
}

std::vector<std::shared_ptr<MidiControllerEvent>> PatternNode::getControllers(uint8_t number, double begin,
                                                                              double end) const {
    auto controllers = getElementsOfClass<MidiControllerEvent>(begin, end);
    // Only controllers with exactly this controller number survive; position filtering has already
    // happened.
    std::erase_if(controllers, [&](const auto& controller) { return controller->number != number; });
    return controllers;
}

EventNodePtr PatternNode::eventChildAtIndex(std::size_t index) const { return elementAtIndex(events, index); }

// Removed events keep their uid and pattern reference; only the list and its storage are released.
void PatternNode::clearEvents() { releaseAll(events); }

void PatternNode::dumpEvents() const {
    // Printed directly, while each event's field lines are queued, so the two kinds of output can
    // appear at different times.
    print("\n\tDie Anzahl der Events ist " + std::to_string(events.size()) + ".");
    print("\tEvents:");
    for (const auto& event : events) {
        print("\n\t\tEvent " + event->description() + ":");
        event->dumpout();
    }
}

void PatternNode::dumpout() const {
    print("\tsequence: " + referenceDescription(sequence) + ".");
    print("\ttrack: " + referenceDescription(track) + ".");
    print("\tid: " + std::to_string(id) + ".");
    print("\tchannel: " + std::to_string(channel) + ".");
    print("\toffset: " + numberText(offset) + ".");
    // bars and beats are uint8_t and go through to_string as numbers, not as characters.
    print("\tbars: " + std::to_string(bars) + ".");
    print("\tbeats: " + std::to_string(beats) + ".");
    print(std::string("\tloop: ") + flagText(loop) + ".");
    print(std::string("\tmute: ") + flagText(mute) + ".");
    print(std::string("\tsolo: ") + flagText(solo) + ".");
    dumpEvents();
}
