/*
 * Converts tempo between beats per minute, microseconds per quarter note and four big-endian
 * bytes, with the byte forms going through the number: tempoToBytes(120) gives 500000, then 00 07
 * A1 20.
 */
#include "midi/vocabulary/ConvertTempo.h"

#include <algorithm>

namespace {
constexpr double kMicrosecondsPerMinute = 60000000.0;
constexpr double kNumberLimit = 4294967296.0;  // 2^32
}  // namespace

double ConvertTempo::numberToTempo(uint32_t number) {
    // 500000 gives 120.0; the clamp keeps a zero number from dividing by zero.
    return kMicrosecondsPerMinute / double(std::max<uint32_t>(number, 1));
}

uint32_t ConvertTempo::tempoToNumber(double tempo) {
    const double quotient = kMicrosecondsPerMinute / tempo;
    // Written so that NaN (from a NaN tempo) fails the test as well.
    if (!(tempo > 0.0 && quotient < kNumberLimit)) return UINT32_MAX;
    // The cast truncates: a tempo of 7 gives 8571428.57..., stored as 8571428.
    return uint32_t(quotient);
}

uint32_t ConvertTempo::bytesToNumber(const std::vector<uint8_t>& bytes) {
    const std::size_t count = std::min<std::size_t>(bytes.size(), 4);
    uint32_t number = 0;
    // Bytes 07 A1 20 build 0x07, then 0x07A1, then 0x07A120 = 500000.
    for (std::size_t i = 0; i < count; ++i) number = (number << 8) | bytes[i];
    return number;
}

std::vector<uint8_t> ConvertTempo::numberToBytes(uint32_t number) {
    return {uint8_t(number >> 24), uint8_t(number >> 16), uint8_t(number >> 8), uint8_t(number)};
}

double ConvertTempo::bytesToTempo(const std::vector<uint8_t>& bytes) { return numberToTempo(bytesToNumber(bytes)); }

std::vector<uint8_t> ConvertTempo::tempoToBytes(double tempo) { return numberToBytes(tempoToNumber(tempo)); }
