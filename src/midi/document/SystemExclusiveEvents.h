#pragma once
// The system-exclusive event node and the nodes of the platform's own music-track event
// kinds (extended note, parameter, audio-unit preset), which carry no payload.

#include <cstdint>

#include "midi/document/ChannelEvents.h"

// A system-exclusive message: a user event whose payload holds the message bytes.
class SystemExclusiveEvent : public UserEvent {
public:
    SystemExclusiveEvent() { statusMask = STATUS_SYSEX; }

    static constexpr uint8_t start = STATUS_SYSEX;
    static constexpr uint8_t stop = STATUS_EOX;
    uint8_t type = STATUS_SYSEX;  // a kind byte for callers; only the dump reads it

    // Only its own four lines: type, length, data, hexadecimal.
    void dumpout() const override;
    static constexpr EventKind Kind = EventKind::systemExclusive;
    EventKind kind() const override { return Kind; }
    const char* className() const override { return "SystemExclusiveEvent"; }
};

class AExtendedNoteOnEvent : public EventNode {
public:
    static constexpr EventKind Kind = EventKind::extendedNoteOn;
    EventKind kind() const override { return Kind; }
    const char* className() const override { return "AExtendedNoteOnEvent"; }
};

class AParameterEvent : public EventNode {
public:
    static constexpr EventKind Kind = EventKind::parameter;
    EventKind kind() const override { return Kind; }
    const char* className() const override { return "AParameterEvent"; }
};

class AAUPresetEvent : public EventNode {
public:
    static constexpr EventKind Kind = EventKind::auPreset;
    EventKind kind() const override { return Kind; }
    const char* className() const override { return "AAUPresetEvent"; }
};
