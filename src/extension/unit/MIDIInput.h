#pragma once
// Pieces of the audio unit's MIDI input that need no unit: reading a controller number
// out of a companion parameter's value, and the text of one render-event trace line.

#include <optional>
#include <string>

#include "audiotoolbox/AudioTypes.h"

// The controller a companion value names: the value truncated toward zero when it is
// finite and strictly between -1 and 256; none otherwise (-1 switches the mapping off).
std::optional<uint8_t> controllerNumberFromCompanion(AUValue value);

// "traceEvent() : 0? 0 - time:10 cable:0 MIDI = s:176 c:1 d1:13 d2:64 length: 3"
std::string traceEventLine(const AUMIDIEvent& event, NSInteger outputBusNumber, NSInteger instance);
