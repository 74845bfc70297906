#pragma once
// Queued log line of the MIDI records and monitor: printed later on the main queue.

#include <string>

#include "dispatch/Dispatch.h"
#include "foundation/Print.h"

inline void midiLog(std::string text) {
    DispatchQueue::main().async([text = std::move(text)] { print(text); });
}
