#include "foundation/ExitGuard.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace {

struct Guard {
    std::mutex mutex;
    std::condition_variable ended;
    int holds = 0;
    bool exiting = false;
    bool librariesEnding = false;  // this library's end has run: exit passed any wait

    static Guard& shared() {
        static auto* guard = new Guard;  // lives for the process: a hold may outlast exit's wait
        return *guard;
    }
};

// Holds this thread made with `ExitHold()` and has not dropped yet.
thread_local int heldHere = 0;

void waitForHolds() {
    auto& guard = Guard::shared();
    std::unique_lock lock(guard.mutex);
    // The first way into exit to get here waits; once the libraries are ending a wait
    // would only let a hold open them again.
    if (guard.exiting) return;
    guard.exiting = true;
    // The exiting thread's own holds cannot end while it waits. Bounded, should a hold
    // wait for the exiting thread. One still under way after it reads only constants
    // without destructors and what is never destroyed; it starts nothing new.
    guard.ended.wait_for(lock, std::chrono::seconds(10), [&] { return guard.holds == heldHere; });
}

struct ExitWatch {
    ~ExitWatch() { waitForHolds(); }
};
thread_local ExitWatch exitWatch;

[[maybe_unused]] const bool exitWatched = [] {
    // Only the main thread's id is the process's: opened later on another thread, the
    // library must not watch that thread, whose end is no exit.
    if (::gettid() == ::getpid()) static_cast<void>(&exitWatch);
    return true;
}();

// Runs as this library ends, after the libraries that need it: by then any wait has run,
// or exit came in a way none of them saw.
[[gnu::destructor]] void markLibrariesEnding() {
    auto& guard = Guard::shared();
    std::lock_guard lock(guard.mutex);
    guard.exiting = true;
    guard.librariesEnding = true;
}

}  // namespace

ExitHold::ExitHold() : onThisThread_(true) {
    auto& guard = Guard::shared();
    std::lock_guard lock(guard.mutex);
    admitted_ = !guard.exiting || (heldHere > 0 && !guard.librariesEnding);
    if (!admitted_) return;
    ++guard.holds;
    ++heldHere;
}

ExitHold::ExitHold(AcrossThreads) {
    auto& guard = Guard::shared();
    std::lock_guard lock(guard.mutex);
    admitted_ = !guard.exiting;
    if (admitted_) ++guard.holds;
}

ExitHold::~ExitHold() {
    if (!admitted_) return;
    if (onThisThread_) --heldHere;
    auto& guard = Guard::shared();
    std::lock_guard lock(guard.mutex);
    --guard.holds;
    guard.ended.notify_all();
}

void ExitGuardWatch() { std::atexit(waitForHolds); }

bool ExitGuardExiting() {
    auto& guard = Guard::shared();
    std::lock_guard lock(guard.mutex);
    return guard.exiting;
}

// Every exit() of a program that names this library comes here before the C library's:
// the wait runs before the calling thread's thread-local objects, any step or destructor,
// and the libraries' end.
extern "C" [[noreturn]] void exit(int status) noexcept {
    waitForHolds();
    using Exit = void (*)(int);
    static const auto cLibraryExit = reinterpret_cast<Exit>(::dlsym(RTLD_NEXT, "exit"));
    if (cLibraryExit) cLibraryExit(status);
    std::_Exit(status);  // reached only should the C library's exit not be found
}
