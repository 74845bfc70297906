/*
 * Clamps payload reads and writes to the shared record capacity of 1024 bytes. Each function logs
 * a truncation line whenever a count is larger, then moves only the bytes that fit.
 */
#include "midi/records/MIDIRawDataRecords.h"

#include <algorithm>
#include <string>

#include "common/Logging.h"

namespace {

constexpr std::size_t kCapacity = MIDIRawDataExtension::capacity;

void logTruncation(std::size_t count) {
    safeprint("MIDI payload of " + std::to_string(count) + " bytes cut to " + std::to_string(kCapacity) + " bytes.");
}

}  // namespace

void logPayloadCut(std::size_t count) {
    if (count > kCapacity) logTruncation(count);
}

std::vector<uint8_t> payloadBytes(const MIDIRawDataExtension& payload, uint32_t length) {
    if (length > kCapacity) logTruncation(length);
    const std::size_t count = std::min<std::size_t>(length, kCapacity);
    // Example: a length of 2000 logs a line and returns the first 1024 bytes; a length of 0
    // returns an empty list.
    return {payload.bytes.begin(), payload.bytes.begin() + std::ptrdiff_t(count)};
}

std::vector<uint8_t> payloadBytes(const MIDIMetaEventEx& record) {
    return payloadBytes(record.data, record.dataLength);
}

uint32_t copyPayload(MIDIRawDataExtension& payload, const uint8_t* bytes, std::size_t count) {
    if (count > kCapacity) logTruncation(count);
    const std::size_t written = std::min(count, kCapacity);
    // When the count is zero nothing is copied, so `bytes` is not read.
    if (written) std::copy_n(bytes, written, payload.bytes.begin());
    return uint32_t(written);
}
