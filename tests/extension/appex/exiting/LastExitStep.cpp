// A library that, as it loads, puts a step of its own at the very end of exit: registered
// before the C library's step that ends the libraries, and for no library, it runs once
// every library has ended. It tells its host when it begins, and lasts until the host says
// it may end (at most 10 s), so that what the host's other threads do during the exit
// shows before the process is gone.

#include <atomic>
#include <chrono>
#include <thread>

extern "C" int __cxa_atexit(void (*step)(void*), void* argument, void* library);

namespace {

std::atomic<bool> began{false};
std::atomic<bool> mayEnd{false};

void lastExitStep(void*) {
    began.store(true);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!mayEnd.load() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

[[gnu::constructor]] void registerLastExitStep() { __cxa_atexit(lastExitStep, nullptr, nullptr); }

}  // namespace

extern "C" bool lastExitStepBegan() { return began.load(); }
extern "C" void lastExitStepMayEnd() { mayEnd.store(true); }
