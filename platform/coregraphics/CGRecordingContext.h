#pragma once
// A context that draws nothing and records every operation as one line of text, in order:
// "saveGState", "translateCTM 10 20", "fillPath M 0 0 L 10 0 ... Z fill 1 0 0 1",
// "drawText \"MIDI\" 9 55 28 13". Numbers have up to 4 decimals. The graphics state is
// tracked as in any context, so tests can also read the transform and colours.

#include <string>
#include <vector>

#include "coregraphics/CGContext.h"

class CGRecordingContext : public CGContext {
public:
    const std::vector<std::string>& operations() const { return operations_; }
    // The operations whose line starts with `prefix`, in order.
    std::vector<std::string> operations(const std::string& prefix) const;
    void clear() { operations_.clear(); }

private:
    void record(const std::string& line) override { operations_.push_back(line); }
    std::vector<std::string> operations_;
};
