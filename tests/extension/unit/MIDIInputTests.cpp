/*
 * Checks two MIDI input helpers: turning a companion parameter's float into an optional controller
 * number, and formatting a render event as a one-line trace.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "extension/unit/MIDIInput.h"

TEST(MIDIInput, CompanionValuesNameControllersOnlyInsideTheirRange) {
    struct Case {
        AUValue value;
        std::optional<uint8_t> controller;
    };
    // Values truncate toward zero and must land in 0 to 255: 13.7 gives 13 and -0.5 gives 0, while
    // -1.0, 256.0, NaN and both infinities give no controller.
    const Case cases[] = {
        // clang-format off
        {13.0f, 13}, {13.7f, 13}, {-0.5f, 0}, {0.0f, 0}, {127.0f, 127}, {255.9f, 255},
        {-1.0f, std::nullopt}, {-3.0f, std::nullopt}, {256.0f, std::nullopt}, {1e9f, std::nullopt},
        // clang-format on
        {std::numeric_limits<float>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<float>::infinity(), std::nullopt},
        {-std::numeric_limits<float>::infinity(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(controllerNumberFromCompanion(c.value), c.controller);
    }
}

TEST(MIDIInput, TraceLineWritesPlainDecimals) {
    AUMIDIEvent e{};
    e.eventType = AURenderEventMIDI;
    e.eventSampleTime = -7;
    e.cable = 1;
    e.length = 3;
    e.data[0] = 0xB1;
    e.data[1] = 13;
    e.data[2] = 64;
    // Every field prints in plain decimal: status 0xB1 appears as s:176, and the negative time
    // keeps its sign.
    EXPECT_EQ(traceEventLine(e, 0, 0), "traceEvent() : 0? 0 - time:-7 cable:1 MIDI = s:176 c:1 d1:13 d2:64 length: 3");
}
