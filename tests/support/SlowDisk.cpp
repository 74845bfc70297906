/*
 * Slows the process's disk writes on demand for tests. `pwrite` and `pwrite64` are replaced here:
 * each passes through `slowDown` and then calls the next definition of its name. `slowDown` reads
 * one shared `Gate`, set up from QBP_SLOW_DISK on first use. It can sleep for the set delay, then
 * block while the gate is held. `hold`, `release` and `delay` steer the gate, and `waiting` and
 * `awaitWaiting` let a test see how many writers are blocked.
 */
#include "support/SlowDisk.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "support/Preload.h"

namespace {

// `mutex` guards `held` and `waiting`. `opened` is notified both when a writer starts waiting and
// on release, so it wakes writers and counters alike.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool held = false;
    int waiting = 0;
    std::atomic<long> delayMilliseconds{0};
    std::atomic<bool> steered{false};  // something may slow a write down
};

Gate& gate() {
    // A child's QBP_SLOW_DISK is read once, by the first write; never destroyed, as
    // writes may come during exit.
    static Gate* shared = [] {
        auto* made = new Gate;
        if (const char* how = std::getenv("QBP_SLOW_DISK")) {
            if (std::strcmp(how, "hold") == 0) made->held = true;
            else made->delayMilliseconds = std::atol(how);
            made->steered = true;
        }
        return made;
    }();
    return *shared;
}

void slowDown() {
    Gate& g = gate();
    // An unsteered process skips the lock entirely. Only the environment, `hold` or a nonzero
    // `delay` steer it.
    if (!g.steered.load(std::memory_order_acquire)) return;
    // The sleep comes before the lock, so concurrent writers' delays overlap instead of adding up.
    if (const long ms = g.delayMilliseconds.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    std::unique_lock lock(g.mutex);
    if (!g.held) return;
    ++g.waiting;
    g.opened.notify_all();
    g.opened.wait(lock, [&] { return !g.held; });
    --g.waiting;
}

template <class Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

using PwriteFunction = ssize_t (*)(int, const void*, size_t, off_t);

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* bytes, size_t size, off_t offset) {
    // Resolved once, to the next definition of the name after this library.
    static const auto real = next<PwriteFunction>("pwrite");
    slowDown();
    return real(fd, bytes, size, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* bytes, size_t size, off64_t offset) {
    static const auto real = next<PwriteFunction>("pwrite64");
    slowDown();
    return real(fd, bytes, size, offset);
}

namespace SlowDisk {

void hold() {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    g.held = true;
    g.steered = true;
}

void release() {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    g.held = false;
    g.opened.notify_all();
}

void delay(std::chrono::milliseconds time) {
    Gate& g = gate();
    g.delayMilliseconds = long(time.count());
    // `delay(0)` leaves `steered` set, so an earlier hold or steer is unaffected.
    if (time.count()) g.steered = true;
}

int waiting() {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    return g.waiting;
}

bool awaitWaiting(int count, std::chrono::milliseconds bound) {
    Gate& g = gate();
    std::unique_lock lock(g.mutex);
    // The predicate's value at the end is returned, so this is false when `bound` passes first.
    return g.opened.wait_for(lock, bound, [&] { return g.waiting >= count; });
}

std::vector<std::string> childEnvironment(const std::string& how) {
    Dl_info self{};
    ::dladdr(reinterpret_cast<void*>(&hold), &self);
    return {preloadEntry(self.dli_fname ? self.dli_fname : ""), "QBP_SLOW_DISK=" + how};
}

}  // namespace SlowDisk
