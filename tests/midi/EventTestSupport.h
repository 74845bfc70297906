#pragma once
// Captures what MIDI model code prints: lines printed at once and lines queued on the
// main queue (the main queue is run before the capture is read).

#include <string>
#include <vector>

#include "dispatch/Dispatch.h"
#include "foundation/Print.h"
#include "support/TextLines.h"

// Runs `f` and returns every output line, direct ones first, then the queued ones.
template <class F>
std::vector<std::string> outputLines(F&& f) {
    StdoutCapture capture;
    f();
    DispatchQueue::main().drain();
    return splitLines(capture.take());
}

// The seven base dump lines of an event node with no back references.
inline std::vector<std::string> baseDump(const std::string& uid, int mask, int status, const std::string& position,
                                         int channel) {
    return {"\t\tpattern: nil.",
            "\t\ttrack: nil.",
            "\t\tuid: " + uid + ".",
            "\t\tstatus mask: " + std::to_string(mask) + ".",
            "\t\tstatus byte: " + std::to_string(status) + ".",
            "\t\tposition: " + position + ".",
            "\t\tchannel: " + std::to_string(channel) + "."};
}

// `a` followed by `b`.
inline std::vector<std::string> joinedLines(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
