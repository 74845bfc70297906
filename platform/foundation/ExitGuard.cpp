#include "foundation/ExitGuard.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "dispatch/Dispatch.h"
#include "foundation/Print.h"

struct ExitGuardState {
    std::mutex mutex;
    std::condition_variable dropped;
    std::vector<const ExitHold*> holds;           // admitted and not yet dropped
    std::vector<std::thread::id> waitingForMain;  // threads in a sync on the main queue
    bool exiting = false;
    bool librariesEnding = false;  // this library's end has run: exit passed any wait
    std::chrono::milliseconds waitBound = kExitGuardWaitBound;

    static ExitGuardState& shared() {
        static auto* state = new ExitGuardState;  // lives for the process: a hold may outlast exit's wait
        return *state;
    }

    bool carries(std::thread::id thread) const {
        return std::any_of(holds.begin(), holds.end(), [&](const ExitHold* h) { return h->carrier_ == thread; });
    }

    // Whether an exit on `exiting` waits for `hold`: not when the exiting thread carries it,
    // nor when its thread waits for the exiting main thread in a `sync` on the main queue.
    bool awaits(const ExitHold& hold, std::thread::id exiting, bool mainExits) const {
        if (hold.carrier_ == exiting) return false;
        return !mainExits ||
               std::find(waitingForMain.begin(), waitingForMain.end(), hold.carrier_) == waitingForMain.end();
    }

    void waitForHolds();

    static void mainThreadWaits(bool waiting);
    static void afterForkInChild();
};

namespace {

// "120 s", or "250 ms" for a bound of no whole seconds.
std::string describeBound(std::chrono::milliseconds bound) {
    if (bound % std::chrono::seconds(1) == std::chrono::milliseconds(0))
        return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(bound).count()) + " s";
    return std::to_string(bound.count()) + " ms";
}

// Once, before the first hold: from then on an exit on any thread waits.
void watchBeforeTheFirstHold() {
    static std::once_flag watched;
    std::call_once(watched, ExitGuardWatch);
}

void waitForHolds() { ExitGuardState::shared().waitForHolds(); }

struct ExitWatch {
    ~ExitWatch() { waitForHolds(); }
};
thread_local ExitWatch exitWatch;

[[maybe_unused]] const bool exitWatched = [] {
    // Only the main thread's id is the process's: opened later on another thread, the
    // library must not watch that thread, whose end is no exit.
    if (::gettid() == ::getpid()) static_cast<void>(&exitWatch);
    DispatchQueue::setMainThreadWaitObserver(ExitGuardState::mainThreadWaits);
    // Locked across fork, so that the child finds the holds whole.
    ::pthread_atfork([] { ExitGuardState::shared().mutex.lock(); }, [] { ExitGuardState::shared().mutex.unlock(); },
                     ExitGuardState::afterForkInChild);
    return true;
}();

// Runs as this library ends, after the libraries that need it: by then any wait has run,
// or exit came in a way none of them saw.
[[gnu::destructor]] void markLibrariesEnding() {
    auto& guard = ExitGuardState::shared();
    std::lock_guard lock(guard.mutex);
    guard.exiting = true;
    guard.librariesEnding = true;
}

}  // namespace

void ExitGuardState::waitForHolds() {
    std::unique_lock lock(mutex);
    // The first way into exit to get here waits; once the libraries are ending a wait
    // would only let a hold open them again.
    if (exiting) return;
    exiting = true;
    const auto self = std::this_thread::get_id();
    const bool mainExits = DispatchQueue::isMainThread();
    const auto awaited = [&](const ExitHold* h) { return awaits(*h, self, mainExits); };
    const auto bound = waitBound;
    if (dropped.wait_for(lock, bound, [&] { return std::none_of(holds.begin(), holds.end(), awaited); })) return;
    std::string names;
    for (const ExitHold* h : holds)
        if (awaited(h)) names += (names.empty() ? "" : "; ") + h->what_;
    lock.unlock();
    printError("ExitGuard: ERROR: exit stopped waiting after " + describeBound(bound) + " for " + names + ".");
}

void ExitGuardState::mainThreadWaits(bool waiting) {
    auto& guard = shared();
    {
        std::lock_guard lock(guard.mutex);
        auto& threads = guard.waitingForMain;
        if (waiting) threads.push_back(std::this_thread::get_id());
        else threads.erase(std::find(threads.begin(), threads.end(), std::this_thread::get_id()));
    }
    guard.dropped.notify_all();
}

// The child has one thread, the one that forked; the mutex is still locked for it.
void ExitGuardState::afterForkInChild() {
    auto& guard = shared();
    const auto self = std::this_thread::get_id();
    std::erase_if(guard.holds, [&](const ExitHold* h) { return h->carrier_ != self; });
    guard.waitingForMain.clear();
    // A thread that was in exit's wait is not in the child, and must not be woken.
    new (&guard.dropped) std::condition_variable;
    guard.mutex.unlock();
}

ExitHold::ExitHold(std::string what) : what_(std::move(what)), carrier_(std::this_thread::get_id()) {
    watchBeforeTheFirstHold();
    auto& guard = ExitGuardState::shared();
    std::lock_guard lock(guard.mutex);
    admitted_ = !guard.exiting || (guard.carries(carrier_) && !guard.librariesEnding);
    if (admitted_) guard.holds.push_back(this);
}

ExitHold::ExitHold(AcrossThreads, std::string what) : what_(std::move(what)) {
    watchBeforeTheFirstHold();
    auto& guard = ExitGuardState::shared();
    std::lock_guard lock(guard.mutex);
    admitted_ = !guard.exiting;
    if (admitted_) guard.holds.push_back(this);
}

ExitHold::~ExitHold() {
    if (!admitted_) return;
    auto& guard = ExitGuardState::shared();
    {
        std::lock_guard lock(guard.mutex);
        std::erase(guard.holds, this);
    }
    guard.dropped.notify_all();
}

void ExitHold::carryOnThisThread() {
    if (!admitted_) return;
    auto& guard = ExitGuardState::shared();
    std::lock_guard lock(guard.mutex);
    carrier_ = std::this_thread::get_id();
}

void ExitGuardWatch() { std::atexit(waitForHolds); }

bool ExitGuardExiting() {
    auto& guard = ExitGuardState::shared();
    std::lock_guard lock(guard.mutex);
    return guard.exiting;
}

bool ExitGuardWouldWait() {
    auto& guard = ExitGuardState::shared();
    std::lock_guard lock(guard.mutex);
    const auto self = std::this_thread::get_id();
    const bool mainExits = DispatchQueue::isMainThread();
    return std::any_of(guard.holds.begin(), guard.holds.end(),
                       [&](const ExitHold* h) { return guard.awaits(*h, self, mainExits); });
}

void ExitGuardSetWaitBound(std::chrono::milliseconds bound) {
    auto& guard = ExitGuardState::shared();
    std::lock_guard lock(guard.mutex);
    guard.waitBound = bound;
}
