// A library whose end is slow, as that of a library that flushes or joins at exit may be:
// it lasts until its host says it may end (at most 10 s), so that whatever the host's
// other threads do meanwhile runs while the libraries end, and shows. A program that names
// it first, no other library needing it, ends it first of all its libraries, before the
// platform's.

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<bool> began{false};
std::atomic<bool> mayEnd{false};

[[gnu::destructor]] void slowedExitStep() {
    began.store(true);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!mayEnd.load() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

extern "C" bool slowedExitStepBegan() { return began.load(); }
extern "C" void slowedExitStepMayEnd() { mayEnd.store(true); }
