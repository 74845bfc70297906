/*
 * Builds AIFF bytes by hand for the tests. be16 and be32 write numbers most significant byte
 * first, chunk puts an ID and size in front of data, and form wraps chunks in a FORM header. comm,
 * commC, ssnd and marker build the data of single chunks, which are nested as form("AIFF",
 * chunk("COMM", comm(...)) + chunk("SSND", ssnd(...))).
 */
#pragma once
// Hand-built AIFF bytes for tests: big-endian numbers, chunks with their pad byte, a FORM.

#include "aiff/QAiff.h"

#include <cstdint>
#include <string>

namespace aifftest {

inline std::string be16(uint16_t v) { return {char(v >> 8), char(v)}; }
inline std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
inline uint32_t readBE32At(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
}
inline uint16_t readBE16At(const std::string& bytes, size_t at) {
    return uint16_t(uint8_t(bytes[at]) << 8 | uint8_t(bytes[at + 1]));
}

inline std::string chunk(const std::string& id, const std::string& data) {
    // Odd data gets one zero pad byte that the size field does not count, so 5 data bytes give a
    // size of 5 and 14 bytes in all.
    std::string out = id + be32(uint32_t(data.size())) + data;
    if (data.size() & 1) out += '\0';
    return out;
}

inline std::string form(const std::string& type, const std::string& chunks) {
    // The size counts the 4-byte form type and the chunks, but not the 8-byte FORM header itself.
    return "FORM" + be32(uint32_t(4 + chunks.size())) + type + chunks;
}

inline std::string rate(double hz) {
    unsigned char bytes[10];
    ieee754_write_extended(bytes, hz);
    return std::string(reinterpret_cast<const char*>(bytes), 10);
}

// COMM data of a plain AIFF file.
inline std::string comm(uint16_t channels, uint32_t frames, uint16_t bits, double hz = 44100.0) {
    return be16(channels) + be32(frames) + be16(bits) + rate(hz);
}

// COMM data of an AIFF-C file with a compression type and an empty name.
inline std::string commC(uint16_t channels, uint32_t frames, uint16_t bits, const std::string& type,
                         double hz = 44100.0) {
    return comm(channels, frames, bits, hz) + type + std::string(2, '\0');
}

inline std::string ssnd(const std::string& samples, uint32_t offset = 0) {
    return be32(offset) + be32(0) + std::string(offset, '\0') + samples;
}

inline std::string marker(uint16_t id, uint32_t position, const std::string& name) {
    std::string out = be16(id) + be32(position) + char(name.size()) + name;
    // A length byte followed by an even-length name is odd, so a pad byte follows: "ab" takes 1 +
    // 2 + 1 = 4 bytes.
    if (name.size() % 2 == 0) out += '\0';
    return out;
}

}  // namespace aifftest
