#pragma once
// The system-exclusive event node and the nodes of the platform's own music-track event
// kinds (extended note, parameter, audio-unit preset), which carry no payload.

#include <cstdint>

#include "midi/document/ChannelEvents.h"

// A system-exclusive message: a user event whose payload holds the message bytes.
class SystemExclusiveEvent : public EventOfKind<EventKind::systemExclusive, UserEvent> {
public:
    SystemExclusiveEvent() { statusMask = STATUS_SYSEX; }

    static constexpr uint8_t start = STATUS_SYSEX;
    static constexpr uint8_t stop = STATUS_EOX;
    uint8_t type = STATUS_SYSEX;  // a kind byte for callers; only the dump reads it

    // Only its own four lines: type, length, data, hexadecimal.
    void dumpout() const override;
    const char* className() const override { return "SystemExclusiveEvent"; }
};

class AExtendedNoteOnEvent : public EventOfKind<EventKind::extendedNoteOn> {
public:
    const char* className() const override { return "AExtendedNoteOnEvent"; }
};

class AParameterEvent : public EventOfKind<EventKind::parameter> {
public:
    const char* className() const override { return "AParameterEvent"; }
};

class AAUPresetEvent : public EventOfKind<EventKind::auPreset> {
public:
    const char* className() const override { return "AAUPresetEvent"; }
};
