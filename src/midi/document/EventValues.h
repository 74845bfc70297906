#pragma once
// The multi-byte values of MIDI events as named byte fields.
//
// `PitchBend` is the bend of a pitch-bend event; `TimeSignature`, `KeySignature`,
// `SMTPOffset` and `Tempo` are what the signature, offset and set-tempo meta events read
// from their payloads. Values are shared by reference: a getter's result is new on every
// call, a pitch-bend event and its creator share one `PitchBend`. No range checks.

#include <cstdint>
#include <memory>

class PitchBend {
public:
    uint8_t msb = 0;     // first data byte of the message
    uint8_t lsb = 0;     // second data byte
    uint16_t value = 0;  // as last computed or set

    // `msb` + 256 × `lsb` (little-endian, no 7-bit packing); also stored in `value`.
    uint16_t getIntValue();
    // Stores `value` and splits it: `msb` the low byte, `lsb` the high byte.
    void setIntValue(uint16_t value);
};

// The four data bytes of a time signature; `denumerator` holds the note value (4: quarters).
class TimeSignature {
public:
    uint8_t numerator = 4;
    uint8_t denumerator = 4;
    uint8_t _8th = 24;  // MIDI clocks per metronome click
    uint8_t _32nd = 8;  // notated 32nd notes per quarter note
};

class KeySignature {
public:
    uint8_t sf = 0;  // sharps, or flats as two's complement
    uint8_t mi = 0;  // 0 major, 1 minor
};

class SMTPOffset {
public:
    uint8_t hours = 0;
    uint8_t minutes = 0;
    uint8_t seconds = 0;
    uint8_t frames = 0;
    uint8_t fract = 0;  // hundredths of a frame
};

// The three set-tempo bytes in stored order; `value` is not computed by the library.
class Tempo {
public:
    uint8_t b1 = 0;
    uint8_t b2 = 0;
    uint8_t b3 = 0;
    uint32_t value = 0;
};

using PitchBendPtr = std::shared_ptr<PitchBend>;
