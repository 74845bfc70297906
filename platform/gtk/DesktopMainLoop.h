#pragma once
// The main run loop pumped from the GLib main loop.
//
// Once attached, the default GLib context runs the main dispatch queue and fires the run
// loop's timers when they fall due, so GTK events, timers and queued work interleave on the
// main thread. Work queued from another thread wakes the GLib loop at once (a watcher thread
// waits on the main queue and wakes the context). The queue's work runs in stretches of a
// frame's worth at most, at the priority of GLib's idle callbacks (G_PRIORITY_DEFAULT_IDLE),
// beside them and below input, layout and paint, so the windows take input, lay out and
// paint however much work comes, the pointer moving or not: a queue that is never empty
// slows them, and every item still runs, in order, and every timer fires. Work held back
// 50 ms by input and frames that are always ready (a drag over a window slow to paint)
// runs a stretch at the default priority, ahead of layout and paint. While a stretch runs,
// no other does: an item that waits in a nested loop (iterateUntil) runs to its end before
// the items queued behind it, and no timer fires meanwhile. After each round of work the
// desktop windows catch up with their trees (DesktopWindow::syncAll). Everything here is
// [main].

#include <functional>

namespace DesktopMainLoop {

// Idempotent.
void attach();
void detach();
bool isAttached();
// Iterates the GLib loop until `done` answers true or `seconds` pass; true when done.
// `done` is asked between iterations; however long it takes, the windows still lay out
// and paint. For tests and modal waits; called from a queued item, it runs no other item
// or timer of the queue (input, paint and GLib's own sources go on).
bool iterateUntil(const std::function<bool()>& done, double seconds);
// Iterates for `seconds` of real time.
void iterateFor(double seconds);

}  // namespace DesktopMainLoop
