#pragma once
// The one writer on standard output.
//
// Every line the program prints, queued (safeprint, debugprint) or direct (the native
// layer's formatted lines, the container app), goes through `stdoutWrite`, which holds a
// lock for the whole text, so lines from different threads never interleave. Tests can
// capture the output with `StdoutCapture`.

#include <string>
#include <string_view>

// Writes `text` as it is.                                                    [any]
void stdoutWrite(std::string_view text);
// Writes `text` and one line feed, as the platform's print does.             [any]
void print(std::string_view text);
// Writes the line as `print` does, and to standard error too: for a line that reports a
// failure, which a person who keeps only the errors must still see.           [any]
void printError(std::string_view text);
// Formats like printf and writes the result; returns the number of bytes.    [any]
int stdoutPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// While an instance lives, standard output is collected into it instead of being
// written (instances nest: the newest collects).
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    std::string text() const;
    // The captured text, then forgets it.
    std::string take();

private:
    friend struct StdoutCaptureAccess;
    StdoutCapture* previous_;
    std::string buffer_;
};
