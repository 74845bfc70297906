#pragma once
// Event nodes of the MIDI channel messages, the system common and real-time messages,
// tempo values and user data.
//
// Each kind fixes its status mask at creation (channel kinds with channel 0, system kinds
// their whole status byte). The constructors with arguments stand for the convenience
// initialisers: position first, then the channel for channel kinds, then the own fields.
// `UserEvent` holds an opaque payload and is the base of the system-exclusive and meta
// event nodes.

#include <cstdint>
#include <string>
#include <vector>

#include "common/MIDIConstants.h"
#include "midi/document/EventNode.h"
#include "midi/document/EventValues.h"

// An event of a kind outside the readers' lists.
class UnknownEvent : public EventOfKind<EventKind::unknown> {
public:
    const char* className() const override { return "UnknownEvent"; }
};

// A tempo of the tempo track; channel 255, so its status byte is 255.
class TempoEvent : public EventOfKind<EventKind::tempo> {
public:
    TempoEvent() { channel = 255; }
    double value = 120.0;  // beats per minute
    void dumpout() const override;
    const char* className() const override { return "TempoEvent"; }
};

class MidiNoteEvent : public EventOfKind<EventKind::note> {
public:
    MidiNoteEvent() : EventOfKind(STATUS_NOTEON) {}
    MidiNoteEvent(double position, float duration, uint8_t channel, uint8_t note, uint8_t velocity, uint8_t release);
    float duration = 0.0f;  // in beats
    uint8_t number = 0;
    uint8_t velocity = 0;
    uint8_t releaseVelocity = 0;
    void dumpout() const override;
    const char* className() const override { return "MidiNoteEvent"; }
};

class MidiPolyPressureEvent : public EventOfKind<EventKind::polyPressure> {
public:
    MidiPolyPressureEvent() : EventOfKind(STATUS_PPRESSURE) {}
    MidiPolyPressureEvent(double position, uint8_t channel, uint8_t number, uint8_t value);
    uint8_t number = 0;  // key number
    uint8_t value = 0;   // pressure
    const char* className() const override { return "MidiPolyPressureEvent"; }
};

class MidiControllerEvent : public EventOfKind<EventKind::controller> {
public:
    MidiControllerEvent() : EventOfKind(STATUS_CONTROLLER) {}
    MidiControllerEvent(double position, uint8_t channel, uint8_t number, uint8_t value);
    uint8_t number = 0;  // controller
    uint8_t value = 0;
    const char* className() const override { return "MidiControllerEvent"; }
};

class MidiProgramChangeEvent : public EventOfKind<EventKind::programChange> {
public:
    MidiProgramChangeEvent() : EventOfKind(STATUS_PROGRAM) {}
    MidiProgramChangeEvent(double position, uint8_t channel, uint8_t value);
    uint8_t value = 0;  // program number
    const char* className() const override { return "MidiProgramChangeEvent"; }
};

class MidiChannelPressureEvent : public EventOfKind<EventKind::channelPressure> {
public:
    MidiChannelPressureEvent() : EventOfKind(STATUS_CPRESSURE) {}
    MidiChannelPressureEvent(double position, uint8_t channel, uint8_t value);
    uint8_t value = 0;  // pressure
    const char* className() const override { return "MidiChannelPressureEvent"; }
};

class MidiPitchBendEvent : public EventOfKind<EventKind::pitchBend> {
public:
    MidiPitchBendEvent() : EventOfKind(STATUS_PITCHBEND) {}
    // Keeps `bend` itself: the caller and the event share it.
    MidiPitchBendEvent(double position, uint8_t channel, PitchBendPtr bend);
    PitchBendPtr bend = std::make_shared<PitchBend>();
    const char* className() const override { return "MidiPitchBendEvent"; }
};

class SystemTimeCodeEvent : public EventOfKind<EventKind::timeCode> {
public:
    explicit SystemTimeCodeEvent(double position = 0.0, uint8_t value = 0)
        : EventOfKind(STATUS_TIMECODE, position), value(value) {}
    uint8_t value;  // quarter-frame data byte
    const char* className() const override { return "SystemTimeCodeEvent"; }
};

class SystemSongPositionPointerEvent : public EventOfKind<EventKind::songPositionPointer> {
public:
    explicit SystemSongPositionPointerEvent(double position = 0.0, uint8_t msb = 0, uint8_t lsb = 0)
        : EventOfKind(STATUS_SONGPOSITION, position), msb(msb), lsb(lsb) {}
    uint8_t msb;  // first data byte of the message
    uint8_t lsb;  // second data byte
    const char* className() const override { return "SystemSongPositionPointerEvent"; }
};

class SystemSongSelectEvent : public EventOfKind<EventKind::songSelect> {
public:
    explicit SystemSongSelectEvent(double position = 0.0, uint8_t value = 0)
        : EventOfKind(STATUS_SONGSELECT, position), value(value) {}
    uint8_t value;  // song number
    const char* className() const override { return "SystemSongSelectEvent"; }
};

// System kinds without data bytes: the status byte and a position.
template <uint8_t Status>
class SystemStatusEvent : public EventNode {
public:
    explicit SystemStatusEvent(double position = 0.0) : EventNode(Status, position) {}
    // Only the classes below name kinds.
    static bool holdsKind(EventKind) = delete;
};

class SystemTuneRequestEvent : public EventOfKind<EventKind::tuneRequest, SystemStatusEvent<STATUS_TUNEREQUEST>> {
public:
    using EventOfKind::EventOfKind;
    const char* className() const override { return "SystemTuneRequestEvent"; }
};
class SystemClockEvent : public EventOfKind<EventKind::clock, SystemStatusEvent<STATUS_TIMINGCLOCK>> {
public:
    using EventOfKind::EventOfKind;
    const char* className() const override { return "SystemClockEvent"; }
};
class SystemStartEvent : public EventOfKind<EventKind::start, SystemStatusEvent<STATUS_START>> {
public:
    using EventOfKind::EventOfKind;
    const char* className() const override { return "SystemStartEvent"; }
};
class SystemContinueEvent : public EventOfKind<EventKind::continuePlaying, SystemStatusEvent<STATUS_CONTINUE>> {
public:
    using EventOfKind::EventOfKind;
    const char* className() const override { return "SystemContinueEvent"; }
};
class SystemStopEvent : public EventOfKind<EventKind::stop, SystemStatusEvent<STATUS_STOP>> {
public:
    using EventOfKind::EventOfKind;
    const char* className() const override { return "SystemStopEvent"; }
};
class SystemActiveSensingEvent : public EventOfKind<EventKind::activeSensing, SystemStatusEvent<STATUS_ACTIVESENSING>> {
public:
    using EventOfKind::EventOfKind;
    const char* className() const override { return "SystemActiveSensingEvent"; }
};
class SystemResetEvent : public EventOfKind<EventKind::reset, SystemStatusEvent<STATUS_RESET>> {
public:
    using EventOfKind::EventOfKind;
    const char* className() const override { return "SystemResetEvent"; }
};

// An opaque payload. `length` and `data` are separate fields: `setData` keeps them
// equal, a direct write changes only the one written; `getLength()` counts `data`.
class UserEvent : public EventNode {
public:
    // No status of its own: it carries 0xFF, the system-reset byte; the sequence writer
    // tells the two apart by class.
    UserEvent() : EventNode(STATUS_RESET) {}

    uint32_t length = 0;
    std::vector<uint8_t> data;

    using EventNode::toHex;
    // Each byte as "%2X" and a blank ("F0 43  5 "); empty for no data.
    std::string toHex() const;
    // Each byte as one character: printable ASCII as itself, Latin-1 letters (0xA0 and
    // above) in UTF-8, control bytes as ".".
    std::string toText() const;
    std::vector<uint8_t> getData() const { return data; }
    // Appends `dat` to `data` and sets `length` to the new byte count; `len` is not used.
    void setData(uint32_t len, const std::vector<uint8_t>& dat);
    int64_t getLength() const { return int64_t(data.size()); }

    void dumpout() const override;
    EventKind kind() const override { return EventKind::user; }
    // Meta and system-exclusive nodes are user events too.
    static bool holdsKind(EventKind kind) {
        const EventFamily family = familyOf(kind);
        return family == EventFamily::user || family == EventFamily::meta;
    }
    const char* className() const override { return "UserEvent"; }

protected:
    // The length, data, hexadecimal and verbose lines.
    void dumpPayload() const;
    // Replaces `data` with `bytes` and sets `length` to their count.
    void replaceData(std::vector<uint8_t> bytes);
};
