#include "gtk/DesktopMainLoop.h"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "dispatch/Dispatch.h"
#include "foundation/RunLoop.h"
#include "gtk/DesktopWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

// The longest the pump works at a stretch: a frame's worth, so that a window painting 60
// times a second keeps its pace while work waits.
constexpr auto kStretch = std::chrono::milliseconds(16);
// The longest work waits behind input, layout and paint: a pointer dragged over a window
// whose every frame takes longer than a frame's time keeps them always ready. Three frames
// at 60 Hz: however slow the frames, the window keeps most of the thread (a stretch takes a
// frame's worth at most, then work waits again), and what the queue carries to the eye (a
// knob's value line, a timer's redraw) trails the hand by less than the tenth of a second a
// person notices.
constexpr auto kLongestWait = std::chrono::milliseconds(50);

struct Pump {
    // The run loop's work, at the priority of GLib's idle callbacks, and the same work once
    // it has waited kLongestWait, at the default priority.
    GSource* source = nullptr;
    GSource* overdue = nullptr;
    // Since when work has been due without a stretch run for it.
    std::optional<Clock::time_point> waitingSince;
    // While a stretch runs, neither source runs another: GLib keeps a source from entering
    // its own dispatch, not the other one's, and an item that waits in a nested loop
    // (iterateUntil) must not run the items queued behind it.
    bool running = false;
    std::thread watcher;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable drained;
    uint64_t rounds = 0;
};
Pump* pump = nullptr;

bool due(gint* timeout) {
    if (pump->running) {
        *timeout = -1;
        return false;
    }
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

// Ready once work has been due for kLongestWait with no stretch run for it.
gboolean prepareOverdue(GSource*, gint* timeout) {
    if (!due(timeout)) {
        pump->waitingSince.reset();
        return FALSE;
    }
    const auto now = Clock::now();
    if (!pump->waitingSince) pump->waitingSince = now;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*pump->waitingSince + kLongestWait - now);
    *timeout = int(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    return *timeout == 0;
}

gboolean checkOverdue(GSource* source) {
    gint timeout = 0;
    return prepareOverdue(source, &timeout);
}

gboolean dispatch(GSource*, GSourceFunc, gpointer) {
    // Turns of the run loop for a stretch at most, however fast work comes.
    const auto until = Clock::now() + kStretch;
    pump->running = true;
    do RunLoop::main().runDueWork(until);
    while (Clock::now() < until && DispatchQueue::main().hasWork());
    pump->running = false;
    pump->waitingSince.reset();
    {
        std::lock_guard lock(pump->mutex);
        ++pump->rounds;
    }
    pump->drained.notify_all();
    DesktopWindow::syncAll();
    return G_SOURCE_CONTINUE;
}

GSourceFuncs funcs = {prepare, check, dispatch, nullptr, nullptr, nullptr};
GSourceFuncs overdueFuncs = {prepareOverdue, checkOverdue, dispatch, nullptr, nullptr, nullptr};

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
    // An iteration dispatches only the most urgent of the sources ready, and the pump is
    // ready at every iteration while work waits: ranked with idle work, below input, GTK's
    // layout and its paint, so the window takes input and paints however much work comes,
    // and idle callbacks run beside the pump. Input and frames that keep GTK always ready
    // (a drag over a window slow to paint) hold work back kLongestWait at most: then it
    // runs a stretch at the default priority, beside input, ahead of layout and paint.
    pump->source = g_source_new(&funcs, sizeof(GSource));
    g_source_set_name(pump->source, "main run loop");
    g_source_set_priority(pump->source, G_PRIORITY_DEFAULT_IDLE);
    g_source_attach(pump->source, nullptr);
    pump->overdue = g_source_new(&overdueFuncs, sizeof(GSource));
    g_source_set_name(pump->overdue, "main run loop, overdue");
    g_source_set_priority(pump->overdue, G_PRIORITY_DEFAULT);
    g_source_attach(pump->overdue, nullptr);
    pump->watcher = std::thread(watch, pump);
}

void detach() {
    if (!pump) return;
    pump->stopping = true;
    DispatchQueue::main().wakeUp();
    pump->drained.notify_all();
    pump->watcher.join();
    for (GSource* source : {pump->source, pump->overdue}) {
        g_source_destroy(source);
        g_source_unref(source);
    }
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
