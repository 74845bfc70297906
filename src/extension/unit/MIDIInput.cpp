/*
 * Turns a companion parameter's value into a MIDI controller number and formats one render-event
 * trace line; neither needs a unit.
 */
#include "extension/unit/MIDIInput.h"

#include <cmath>

std::optional<uint8_t> controllerNumberFromCompanion(AUValue value) {
    if (!std::isfinite(value) || !(value > -1.0f) || !(value < 256.0f)) return std::nullopt;
    // -1 < value < 256: truncation lands in 0..255.
    return static_cast<uint8_t>(static_cast<int>(value));
}

std::string traceEventLine(const AUMIDIEvent& event, NSInteger outputBusNumber, NSInteger instance) {
    // The status byte is split into its high nibble and its channel, so 0xB1 prints as s:176 c:1;
    // all three data bytes print whatever the event's length.
    return "traceEvent() : " + std::to_string(outputBusNumber) + "? " + std::to_string(instance) +
           " - time:" + std::to_string(event.eventSampleTime) + " cable:" + std::to_string(event.cable) +
           " MIDI = s:" + std::to_string(event.data[0] & 0xF0) + " c:" + std::to_string(event.data[0] & 0x0F) +
           " d1:" + std::to_string(event.data[1]) + " d2:" + std::to_string(event.data[2]) +
           " length: " + std::to_string(event.length);
}
