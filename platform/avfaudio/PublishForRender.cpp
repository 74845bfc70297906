#include "avfaudio/PublishForRender.h"

#include <chrono>
#include <thread>

void waitOutRenderCycle(const std::atomic<uint64_t>& cycle) {
    // Once the counter is even, or has moved on, the render thread has seen what was
    // published before the call.
    const uint64_t running = cycle.load();
    if (!(running & 1)) return;
    // Most cycles are short; a whole engine cycle may take milliseconds.
    for (int turn = 0; cycle.load() == running; ++turn) {
        if (turn < 64) std::this_thread::yield();
        else std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}
