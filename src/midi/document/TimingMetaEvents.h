#pragma once
// Meta event nodes with fixed fields (set tempo, SMPTE offset, time and key signature)
// and with free bytes (sequencer specific, and the catch-all for unlisted meta types).
//
// Setters store their bytes unchanged in MIDI file order; value getters return a new
// value object from the payload, text getters a short display form. With too few bytes
// both queue the kind's "Fehler:" line and return the initial value or the empty text.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/document/EventValues.h"
#include "midi/document/MetaEvents.h"

// Three bytes: bits 23..16, 15..8 and 7..0 of the microseconds per quarter note.
class MetaSetTempoEvent : public EventOfKind<EventKind::metaSetTempo, MetaEvent> {
public:
    MetaSetTempoEvent() : EventOfKind(META_SETTEMPO, 3) {}
    MetaSetTempoEvent(double position, uint8_t value1, uint8_t value2, uint8_t value3);
    // `b1`..`b3` from the payload; `value` stays 0.
    std::shared_ptr<Tempo> getTempo() const;
    std::string getTempoV() const;  // "7, 161, 32"
    void setTempo(uint8_t value1, uint8_t value2, uint8_t value3);
    const char* className() const override { return "MetaSetTempoEvent"; }
};

class MetaSMTPOffsetEvent : public EventOfKind<EventKind::metaSMTPOffset, MetaEvent> {
public:
    MetaSMTPOffsetEvent() : EventOfKind(META_SMTPOFFSET, 5) {}
    MetaSMTPOffsetEvent(double position, uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames,
                        uint8_t fract);
    std::shared_ptr<SMTPOffset> getOffset() const;
    std::string getOffsetV() const;  // "1:2:3:4:5"
    void setOffset(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames, uint8_t fract);
    const char* className() const override { return "MetaSMTPOffsetEvent"; }
};

// The payload holds the note value as a power of two: 3/8 is written with 3 and 3.
class MetaTimeSignatureEvent : public EventOfKind<EventKind::metaTimeSignature, MetaEvent> {
public:
    MetaTimeSignatureEvent() : EventOfKind(META_TIMESIGNATURE, 4) {}
    MetaTimeSignatureEvent(double position, uint8_t numerator, uint8_t denumerator, uint8_t _8th, uint8_t _32nd);
    // `denumerator` is the note value, 2 to the power of the stored exponent; exponents
    // above 7 read as 7 (128 is the largest note value a byte holds).
    std::shared_ptr<TimeSignature> getSignature() const;
    std::string getSignatureV() const;  // "6/8, 36, 8"
    void setSignature(uint8_t numerator, uint8_t denumerator, uint8_t _8th, uint8_t _32nd);
    const char* className() const override { return "MetaTimeSignatureEvent"; }
};

class MetaKeySignatureEvent : public EventOfKind<EventKind::metaKeySignature, MetaEvent> {
public:
    MetaKeySignatureEvent() : EventOfKind(META_KEYSIGNATURE, 2) {}
    MetaKeySignatureEvent(double position, uint8_t sf, uint8_t mi);
    std::shared_ptr<KeySignature> getSignature() const;
    std::string getSignatureV() const;  // mode first: "1, 253"
    void setSignature(uint8_t sf, uint8_t mi);
    const char* className() const override { return "MetaKeySignatureEvent"; }
};

// Free bytes, set through `setData`; `length` stays 0 until then.
template <uint8_t Kind>
class MetaFreeBytesKind : public MetaEvent {
public:
    MetaFreeBytesKind() : MetaEvent(Kind, 0) {}
    MetaFreeBytesKind(double position, uint32_t length, const std::vector<uint8_t>& bytes) : MetaFreeBytesKind() {
        this->position = position;
        setData(length, bytes);
    }
    // Only the classes below name kinds.
    static bool holdsKind(EventKind) = delete;
};

class MetaSequencerSpecificEvent
    : public EventOfKind<EventKind::metaSequencerSpecific, MetaFreeBytesKind<META_SPECIFIC>> {
public:
    using EventOfKind::EventOfKind;
    const char* className() const override { return "MetaSequencerSpecificEvent"; }
};

// The catch-all for meta types the readers do not list.
class MetaUnknownEvent : public EventOfKind<EventKind::metaUnknown, MetaFreeBytesKind<META_UNKNOWN>> {
public:
    using EventOfKind::EventOfKind;
    const char* className() const override { return "MetaUnknownEvent"; }
};
