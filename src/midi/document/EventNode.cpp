/*
 * Implements the helpers shared by the event model and the base node's text output. familyOf sorts
 * every kind into its family. objectDescription, byteListText and referenceDescription build the
 * texts that dumps print. dumpout queues the base fields one per line through dumpLine, so an
 * override can call it and then add its own lines.
 */
#include "midi/document/EventNode.h"

#include <cstdio>

#include "common/Logging.h"
#include "foundation/NumberText.h"
#include "midi/document/PatternNode.h"
#include "midi/document/TrackNode.h"

EventFamily familyOf(EventKind kind) {
    switch (kind) {
    // Plain nodes, unknown events and the extended-note, parameter and preset kinds all fall back
    // to the other family.
    case EventKind::node:
    case EventKind::unknown:
    case EventKind::extendedNoteOn:
    case EventKind::parameter:
    case EventKind::auPreset: return EventFamily::other;
    case EventKind::tempo: return EventFamily::tempo;
    case EventKind::note:
    case EventKind::polyPressure:
    case EventKind::controller:
    case EventKind::programChange:
    case EventKind::channelPressure:
    case EventKind::pitchBend: return EventFamily::channel;
    case EventKind::timeCode:
    case EventKind::songPositionPointer:
    case EventKind::songSelect:
    case EventKind::tuneRequest:
    case EventKind::clock:
    case EventKind::start:
    case EventKind::continuePlaying:
    case EventKind::stop:
    case EventKind::activeSensing:
    case EventKind::reset: return EventFamily::system;
    case EventKind::user:
    case EventKind::systemExclusive: return EventFamily::user;
    case EventKind::meta:
    case EventKind::metaSequenceNumber:
    case EventKind::metaText:
    case EventKind::metaCopyright:
    case EventKind::metaTrackName:
    case EventKind::metaInstrumentName:
    case EventKind::metaLyrics:
    case EventKind::metaMarker:
    case EventKind::metaCuePoint:
    case EventKind::metaProgramName:
    case EventKind::metaDeviceName:
    case EventKind::metaChannelPrefix:
    case EventKind::metaMidiPort:
    case EventKind::metaEndOfTrack:
    case EventKind::metaSetTempo:
    case EventKind::metaSMTPOffset:
    case EventKind::metaTimeSignature:
    case EventKind::metaKeySignature:
    case EventKind::metaSequencerSpecific:
    case EventKind::metaUnknown: return EventFamily::meta;
    }
    // Reached only for a value outside the enumerators, such as one cast from a stray byte; such a
    // value also counts as other.
    return EventFamily::other;
}

std::string objectDescription(const char* className, const void* object) {
    char address[32];
    // The form of %p depends on the platform; snprintf cuts the text short rather than overrun the
    // 32-byte buffer.
    std::snprintf(address, sizeof address, "%p", object);
    return std::string("<") + className + ": " + address + ">";
}

std::string byteListText(const std::vector<uint8_t>& bytes) {
    std::string text = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) text += ", ";
        // The uint8_t promotes to int, so each byte prints as its decimal number: {0, 255} gives
        // "[0, 255]", not characters.
        text += std::to_string(bytes[i]);
    }
    return text + "]";
}

std::string EventNode::toHex(uint8_t value) const {
    char text[8];
    // 0xAB gives "0xAB"; the longest result is four characters plus the terminator, well inside
    // the 8-byte buffer.
    std::snprintf(text, sizeof text, "0x%2X", unsigned(value));
    return text;
}

// Example: mask 0x90 with channel 3 gives 0x93. A channel above 15 spills into the mask bits: mask
// 0xB0 with channel 16 gives 0xC0.
uint8_t EventNode::getStausByte() const { return uint8_t(statusMask + channel); }

// className() is virtual, so a subclass's name appears even when called through an EventNode
// pointer.
std::string EventNode::description() const { return objectDescription(className(), this); }

void EventNode::dumpLine(const std::string& label, const std::string& value) {
    safeprint("\t\t" + label + value + ".");
}

void EventNode::dumpout() const {
    // Each back reference is locked only to build its text; a pattern or track already destroyed
    // prints "nil".
    dumpLine("pattern: ", referenceDescription(pattern));
    dumpLine("track: ", referenceDescription(track));
    dumpLine("uid: ", std::to_string(uid));
    dumpLine("status mask: ", std::to_string(statusMask));
    // Computed from mask and channel at dump time; the status byte itself is never stored.
    dumpLine("status byte: ", std::to_string(getStausByte()));
    dumpLine("position: ", numberText(position));
    dumpLine("channel: ", std::to_string(channel));
}
