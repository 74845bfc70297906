#pragma once
// Meta event nodes: the type byte of a MIDI file meta event over a user event's payload.
//
// `MetaEvent` adds `type` to `UserEvent`; each kind fixes its type and, where a Standard
// MIDI File gives the payload a fixed size, sets `length` to it while `data` stays empty
// until a setter runs. Setters replace the whole payload and set `length` to its byte
// count; getters look at the bytes in `data`, never at `length`, and when there are too
// few they queue a "Fehler: Das … Event ist nicht initialisiert." line and return zero.
// The timing and signature kinds are in TimingMetaEvents.h.

#include <cstdint>
#include <string>

#include "midi/document/ChannelEvents.h"

class MetaEvent : public UserEvent {
public:
    MetaEvent() { statusMask = 0; }

    uint8_t type = META_SPECIFIC;  // the byte after 0xFF in a MIDI file; no accessor reads it

    // The user-event dump, then its payload lines once more.
    void dumpout() const override;
    EventKind kind() const override { return EventKind::meta; }
    static bool holdsKind(EventKind kind) { return familyOf(kind) == EventFamily::meta; }
    const char* className() const override { return "MetaEvent"; }

protected:
    MetaEvent(uint8_t kind, uint32_t fixedLength) : MetaEvent() {
        type = kind;
        length = fixedLength;
    }
    // True when `data` holds at least `count` bytes; otherwise queues the error line that
    // names `kind` ("Tempo", "SMTP", "Signatur", …).
    bool holdsBytes(std::size_t count, const char* kind) const;
};

// Two bytes, the low-order byte first.
class MetaSequenceNumberEvent : public EventOfKind<EventKind::metaSequenceNumber, MetaEvent> {
public:
    MetaSequenceNumberEvent() : EventOfKind(META_SEQUENCENUMBER, 2) {}
    MetaSequenceNumberEvent(double position, uint16_t number);
    uint16_t getSequenceNumber() const;
    void setSequenceNumber(uint16_t number);
    // The meta-event dump, then the number.
    void dumpout() const override;
    const char* className() const override { return "MetaSequenceNumberEvent"; }
};

// The nine text kinds: the payload is the text's UTF-8 bytes.
class MetaTextKindEvent : public MetaEvent {
public:
    // The payload read as UTF-8; a byte that starts no valid UTF-8 sequence stands for
    // its Latin-1 character, so texts written by other programs still read.
    std::string getText() const;
    void setText(const std::string& text);
    // Only the nine classes below name kinds.
    static bool holdsKind(EventKind) = delete;

protected:
    explicit MetaTextKindEvent(uint8_t kind) : MetaEvent(kind, 0) {}
};

template <uint8_t Kind>
class MetaTextKind : public MetaTextKindEvent {
public:
    MetaTextKind() : MetaTextKindEvent(Kind) {}
    MetaTextKind(double position, const std::string& text) : MetaTextKind() {
        this->position = position;
        setText(text);
    }
};

class MetaTextEvent : public EventOfKind<EventKind::metaText, MetaTextKind<META_TEXT>> {
public:
    using EventOfKind::EventOfKind;
    const char* className() const override { return "MetaTextEvent"; }
};
class MetaCopyrightEvent : public EventOfKind<EventKind::metaCopyright, MetaTextKind<META_COPYRIGHT>> {
public:
    using EventOfKind::EventOfKind;
    const char* className() const override { return "MetaCopyrightEvent"; }
};
class MetaTrackNameEvent : public EventOfKind<EventKind::metaTrackName, MetaTextKind<META_TRACKNAME>> {
public:
    using EventOfKind::EventOfKind;
    const char* className() const override { return "MetaTrackNameEvent"; }
};
class MetaInstrumentNameEvent : public EventOfKind<EventKind::metaInstrumentName, MetaTextKind<META_INSTRUMENTNAME>> {
public:
    using EventOfKind::EventOfKind;
    const char* className() const override { return "MetaInstrumentNameEvent"; }
};
class MetaLyricsEvent : public EventOfKind<EventKind::metaLyrics, MetaTextKind<META_LYRICS>> {
public:
    using EventOfKind::EventOfKind;
    const char* className() const override { return "MetaLyricsEvent"; }
};
class MetaMarkerEvent : public EventOfKind<EventKind::metaMarker, MetaTextKind<META_MARKER>> {
public:
    using EventOfKind::EventOfKind;
    const char* className() const override { return "MetaMarkerEvent"; }
};
class MetaCuePointEvent : public EventOfKind<EventKind::metaCuePoint, MetaTextKind<META_CUEPOINT>> {
public:
    using EventOfKind::EventOfKind;
    const char* className() const override { return "MetaCuePointEvent"; }
};
class MetaProgramNameEvent : public EventOfKind<EventKind::metaProgramName, MetaTextKind<META_PROGRAMNAME>> {
public:
    using EventOfKind::EventOfKind;
    const char* className() const override { return "MetaProgramNameEvent"; }
};
class MetaDeviceNameEvent : public EventOfKind<EventKind::metaDeviceName, MetaTextKind<META_DEVICENAME>> {
public:
    using EventOfKind::EventOfKind;
    const char* className() const override { return "MetaDeviceNameEvent"; }
};

// The one-byte kinds: the byte is the payload's first. Both log the "Prefix" line when it
// is missing.
template <uint8_t Kind>
class MetaByteKind : public MetaEvent {
public:
    MetaByteKind() : MetaEvent(Kind, 1) {}
    MetaByteKind(double position, uint8_t value) : MetaByteKind() {
        this->position = position;
        storeByte(value);
    }
    // Only the classes below name kinds.
    static bool holdsKind(EventKind) = delete;

protected:
    uint8_t storedByte() const { return holdsBytes(1, "Prefix") ? data[0] : 0; }
    void storeByte(uint8_t value) { replaceData({value}); }
};

class MetaChannelPrefixEvent : public EventOfKind<EventKind::metaChannelPrefix, MetaByteKind<META_CHANNELPREFIX>> {
public:
    using EventOfKind::EventOfKind;
    uint8_t getPrefix() const { return storedByte(); }
    void setPrefix(uint8_t value) { storeByte(value); }
    const char* className() const override { return "MetaChannelPrefixEvent"; }
};

class MetaMidiPortEvent : public EventOfKind<EventKind::metaMidiPort, MetaByteKind<META_MIDIPORT>> {
public:
    using EventOfKind::EventOfKind;
    uint8_t getPort() const { return storedByte(); }
    void setPort(uint8_t value) { storeByte(value); }
    const char* className() const override { return "MetaMidiPortEvent"; }
};

class MetaEndOfTrackEvent : public EventOfKind<EventKind::metaEndOfTrack, MetaEvent> {
public:
    explicit MetaEndOfTrackEvent(double position = 0.0) : EventOfKind(META_EOT, 0) { this->position = position; }
    const char* className() const override { return "MetaEndOfTrackEvent"; }
};
