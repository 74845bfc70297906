#pragma once
// The MIDI status and controller bytes the monitor tests.

#include <cstdint>

constexpr uint8_t STATUS_NOTEOFF = 0x80;
constexpr uint8_t STATUS_NOTEON = 0x90;
constexpr uint8_t STATUS_PPRESSURE = 0xA0;
constexpr uint8_t STATUS_CONTROLLER = 0xB0;
constexpr uint8_t STATUS_PROGRAM = 0xC0;
constexpr uint8_t CONTROLLER_SUSTAIN = 64;
