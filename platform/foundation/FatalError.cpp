/*
 * Flushes standard output, writes the message to standard error, flushes it, then aborts the
 * process.
 */
#include "foundation/FatalError.h"

#include <cstdio>
#include <cstdlib>

void fatalError(const std::string& message) {
    std::fflush(stdout);
    if (message.empty()) {
        std::fputs("Fatal error\n", stderr);
    } else {
        std::fprintf(stderr, "Fatal error: %s\n", message.c_str());
    }
    std::fflush(stderr);
    std::abort();
}
