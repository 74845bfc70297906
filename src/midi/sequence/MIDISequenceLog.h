#pragma once
// Log lines and time conversions shared by the parts of MIDISequence.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "common/Logging.h"
#include "music/MusicSequence.h"

namespace midisequence {

// "MIDISequence::Fehler: <status><ending>"; endings begin with ". " and a line break.
inline void logFailure(OSStatus status, const std::string& ending) {
    safeprint("MIDISequence::Fehler: " + std::to_string(status) + ending);
}

inline void logUndefinedSequence() { safeprint("MIDISequence::Fehler: Die Sequenz ist undefiniert."); }

inline void logUndefinedTrack() { safeprint("MIDISequence::Fehler: Die Spur ist undefiniert."); }

// A product in samples truncated toward zero; values outside the 64-bit range saturate
// and NaN gives 0, so a broken position can never make an undefined conversion.
inline int64_t truncatedSampleTime(double samples) {
    if (std::isnan(samples)) return 0;
    if (samples >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
    if (samples <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(samples);
}

}  // namespace midisequence
