#pragma once
// Tempo in its three forms: beats per minute (Double), the MIDI file's microseconds per
// quarter note (UInt32) and that number as four bytes, most significant first (a Set
// Tempo payload is the last three). The composite conversions go through the virtual
// single steps, so a subclass that overrides one changes them too.

#include <cstdint>
#include <vector>

class ConvertTempo {
public:
    virtual ~ConvertTempo() = default;

    // 60,000,000 / number; a number of 0 reads as 1, the fastest tempo.
    virtual double numberToTempo(uint32_t number);
    // 60,000,000 / tempo, truncated. Tempi of 0 or less, NaN, or so slow that the
    // quotient reaches 2^32 give 0xFFFFFFFF, the slowest number.
    virtual uint32_t tempoToNumber(double tempo);
    // The first four bytes, most significant first; a shorter list reads as if padded
    // on the left with zeros (the three Set Tempo bytes give their number).
    virtual uint32_t bytesToNumber(const std::vector<uint8_t>& bytes);
    // Exactly four bytes, most significant first.
    virtual std::vector<uint8_t> numberToBytes(uint32_t number);
    virtual double bytesToTempo(const std::vector<uint8_t>& bytes);
    virtual std::vector<uint8_t> tempoToBytes(double tempo);
};
