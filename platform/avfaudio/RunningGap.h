#pragma once
// Time the process did not run, as a loop on the clock sees it.
//
// A process may not run for a while: stopped (Ctrl+Z, SIGSTOP) and continued, or held in a
// debugger. A loop that keeps time by the clock sees that only as a gap: a look at the clock
// comes far later than the one before it, or than it was due. A loop's `RunningGap` is the
// longest such gap it has while it runs, however loaded the machine; a longer one was time
// the process did not run, which the loop neither makes up nor counts as time its work
// took. Each loop sets its own from how often it looks and what it does between two looks,
// and says why.

#include <chrono>

struct RunningGap {
    std::chrono::milliseconds longest;

    // Whether the loop went `gap` between two looks only because it did not run.
    constexpr bool wasNotRunning(std::chrono::steady_clock::duration gap) const { return gap > longest; }
};
