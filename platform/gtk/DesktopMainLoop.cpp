#include "gtk/DesktopMainLoop.h"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "dispatch/Dispatch.h"
#include "foundation/RunLoop.h"
#include "gtk/DesktopWindow.h"

namespace {

// The longest the pump works at a stretch: a frame's worth, so that a window painting 60
// times a second keeps its pace while work waits.
constexpr auto kStretch = std::chrono::milliseconds(16);

struct Pump {
    GSource* source = nullptr;
    std::thread watcher;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable drained;
    uint64_t rounds = 0;
};
Pump* pump = nullptr;

bool due(gint* timeout) {
    if (DispatchQueue::main().hasWork()) {
        *timeout = 0;
        return true;
    }
    auto next = RunLoop::main().timeUntilNextTimer();
    if (!next) {
        *timeout = -1;
        return false;
    }
    if (*next <= 0) {
        *timeout = 0;
        return true;
    }
    *timeout = int(std::min(std::ceil(*next * 1000), 3600000.0));
    return false;
}

gboolean prepare(GSource*, gint* timeout) { return due(timeout); }

gboolean check(GSource*) {
    gint timeout = 0;
    return due(&timeout);
}

gboolean dispatch(GSource*, GSourceFunc, gpointer) {
    // Turns of the run loop for a stretch at most, however fast work comes.
    const auto until = std::chrono::steady_clock::now() + kStretch;
    do RunLoop::main().runDueWork(until);
    while (std::chrono::steady_clock::now() < until && DispatchQueue::main().hasWork());
    {
        std::lock_guard lock(pump->mutex);
        ++pump->rounds;
    }
    pump->drained.notify_all();
    DesktopWindow::syncAll();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs funcs = {prepare, check, dispatch, nullptr, nullptr, nullptr};

// Wakes the GLib loop when another thread queues work, then waits for a round of work
// so that it does not spin while the item is still waiting.
void watch(Pump* p) {
    while (!p->stopping) {
        auto deadline = DispatchQueue::Clock::now() + std::chrono::milliseconds(500);
        if (!DispatchQueue::main().waitForWork(deadline) || p->stopping) continue;
        std::unique_lock lock(p->mutex);
        uint64_t seen = p->rounds;
        lock.unlock();
        g_main_context_wakeup(nullptr);
        lock.lock();
        p->drained.wait_for(lock, std::chrono::milliseconds(20), [&] { return p->rounds != seen || p->stopping; });
    }
}

}  // namespace

namespace DesktopMainLoop {

void attach() {
    if (pump) return;
    // The watcher must stop before the main queue goes away at exit; handlers registered
    // after the queue was made run before its destructor.
    DispatchQueue::main();
    static bool registered = std::atexit([] { detach(); }) == 0;
    (void)registered;
    pump = new Pump;
    pump->source = g_source_new(&funcs, sizeof(GSource));
    g_source_set_name(pump->source, "main run loop");
    // An iteration dispatches only the most urgent of the sources ready, and the pump is
    // ready at every iteration while work waits: ranked with idle work, below input, GTK's
    // layout and its paint, so the window takes input and paints however much work comes,
    // and idle callbacks run beside the pump.
    g_source_set_priority(pump->source, G_PRIORITY_DEFAULT_IDLE);
    g_source_attach(pump->source, nullptr);
    pump->watcher = std::thread(watch, pump);
}

void detach() {
    if (!pump) return;
    pump->stopping = true;
    DispatchQueue::main().wakeUp();
    pump->drained.notify_all();
    pump->watcher.join();
    g_source_destroy(pump->source);
    g_source_unref(pump->source);
    delete pump;
    pump = nullptr;
}

bool isAttached() { return pump != nullptr; }

bool iterateUntil(const std::function<bool()>& done, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // A timeout source keeps the blocking iteration from outliving the deadline. An
    // iteration dispatches only the most urgent of the sources ready, so the tick ranks
    // below GTK's layout and paint: when `done` takes longer than a tick (a busy machine),
    // the tick is ready at every iteration and would otherwise keep the window from ever
    // laying out or painting again.
    guint tick = g_timeout_add_full(
        G_PRIORITY_LOW, 10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    bool ok = false;
    while (!(ok = done()) && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return ok;
}

void iterateFor(double seconds) {
    iterateUntil([] { return false; }, seconds);
}

}  // namespace DesktopMainLoop
