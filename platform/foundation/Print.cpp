/*
 * Serializes all standard-output writes under one function-local mutex. When a StdoutCapture is
 * active, the text goes into its buffer instead. Captures form a stack through `previous_`: each
 * constructor pushes itself, and the destructor pops it. `print`, `printError` and `stdoutPrintf`
 * all end in `stdoutWrite`. `printError` also writes to standard error, which is never captured.
 */
#include "foundation/Print.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

std::mutex& writerMutex() {
    // A function-local static exists on first use, so writes from other static initializers find
    // it ready.
    static std::mutex m;
    return m;
}
StdoutCapture* activeCapture = nullptr;  // guarded by writerMutex

}  // namespace

// Appends to the active capture; defined here so the class keeps its buffer private.
struct StdoutCaptureAccess {
    static void append(StdoutCapture& c, std::string_view text);
    static std::string& buffer(StdoutCapture& c);
};

void stdoutWrite(std::string_view text) {
    std::lock_guard lock(writerMutex());
    if (activeCapture) {
        StdoutCaptureAccess::append(*activeCapture, text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushed on each write, so output reaches the stream while the lock is still held.
    std::fflush(stdout);
}

void print(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    stdoutWrite(line);
}

void printError(std::string_view text) {
    std::string line(text);
    line.push_back('\n');
    stdoutWrite(line);
    // Written to stderr outside the writer lock and bypassing any capture.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

int stdoutPrintf(const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf consumes `args`, so a copy is kept for the second pass when the text
    // does not fit.
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) {
        va_end(copy);
        return n;
    }
    if (static_cast<size_t>(n) < sizeof small) {
        va_end(copy);
        stdoutWrite(std::string_view(small, static_cast<size_t>(n)));
        return n;
    }
    // For example, n = 600 does not fit in 512 bytes, so a 601-byte buffer holds the text and its
    // terminating NUL.
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, copy);
    va_end(copy);
    stdoutWrite(std::string_view(big.data(), static_cast<size_t>(n)));
    return n;
}

void StdoutCaptureAccess::append(StdoutCapture& c, std::string_view text) { buffer(c).append(text); }
std::string& StdoutCaptureAccess::buffer(StdoutCapture& c) { return c.buffer_; }

StdoutCapture::StdoutCapture() {
    std::lock_guard lock(writerMutex());
    previous_ = activeCapture;
    activeCapture = this;
}

StdoutCapture::~StdoutCapture() {
    std::lock_guard lock(writerMutex());
    // Restores the previous capture only when this one is still the active one.
    if (activeCapture == this) activeCapture = previous_;
}

std::string StdoutCapture::text() const {
    std::lock_guard lock(writerMutex());
    return buffer_;
}

std::string StdoutCapture::take() {
    std::lock_guard lock(writerMutex());
    std::string out;
    // Swapping hands over the text and leaves the buffer empty without copying.
    out.swap(buffer_);
    return out;
}
