#pragma once
// Floods of scheduled MIDI that a unit must carry whole over its render calls: 150
// note-ons and then their 150 note-offs scheduled before one call, and 320 controllers at
// one sample. Every message of a flood is different, and each is scheduled no earlier
// than the one before, so the messages must arrive exactly in the order scheduled.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "audiotoolbox/AudioTypes.h"

struct ScheduledMessage {
    // Frames after the start of the first render call.
    AUEventSampleTime offset;
    std::array<uint8_t, 3> bytes;
};

struct ScheduledBurst {
    std::string name;
    std::vector<ScheduledMessage> messages;
};

inline std::vector<ScheduledBurst> scheduledBursts() {
    // Channel and key (or controller) tell message i apart from the others.
    const auto message = [](AUEventSampleTime offset, uint8_t status, int i, uint8_t value) {
        return ScheduledMessage{offset, {uint8_t(status | i / 128), uint8_t(i % 128), value}};
    };
    ScheduledBurst notes{"150 note-ons, then their note-offs", {}};
    for (int i = 0; i < 150; ++i) notes.messages.push_back(message(i, 0x90, i, 100));
    for (int i = 0; i < 150; ++i) notes.messages.push_back(message(200 + i, 0x80, i, 0));
    ScheduledBurst controllers{"320 controllers at one sample", {}};
    for (int i = 0; i < 320; ++i) controllers.messages.push_back(message(7, 0xB0, i, 64));
    return {notes, controllers};
}

// The bytes of a burst in the order scheduled: what must arrive.
inline std::vector<std::array<uint8_t, 3>> bytesOf(const ScheduledBurst& burst) {
    std::vector<std::array<uint8_t, 3>> bytes;
    for (const auto& m : burst.messages) bytes.push_back(m.bytes);
    return bytes;
}
