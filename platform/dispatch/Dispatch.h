#pragma once
// Dispatch queues: the main queue, private serial queues and the global queue.
//
// The main queue is a FIFO of work items that any thread may add to; it runs only where
// the main thread drains it, through the run loop (foundation/RunLoop.h) or through
// `drain()` in tests. A private serial queue runs its items one after another on a
// worker thread of its own. The global queue hands items to a small pool of threads.
// A queue starts a thread only when an item waits and every thread it has is busy, up to
// its width, so a process that queues one item at a time pays for one thread.
// No queue ever runs an item on the thread that submits it with `async`.
//
// A `DispatchSignal` lets a thread that must neither lock nor allocate (an audio render
// thread) have work run on the main thread: raising it sets a flag, and wakes the main queue
// only when the flag was clear; the main queue runs the handler the next time it runs an item.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DispatchSignal;

class DispatchQueue {
public:
    using Work = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    // The process's main queue, bound to the thread that started the program.   [any]
    static DispatchQueue& main();
    // The shared concurrent queue backed by a pool of threads.                    [any]
    static DispatchQueue& global();

    // A private serial queue; its worker thread starts with the first item.       [any]
    explicit DispatchQueue(std::string label);
    // A private queue that runs up to `width` items at once (1 is serial).          [any]
    DispatchQueue(std::string label, std::size_t width);
    // Runs what is still queued, then joins the worker.
    ~DispatchQueue();

    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    const std::string& label() const { return label_; }
    // Worker threads started so far; they stay until the queue ends.               [any]
    std::size_t threadCount() const;

    // Queues `work` and returns at once.                                           [any]
    void async(Work work);
    // Queues `work` and waits until it has run. On the main thread, a sync on the
    // main queue runs the queue up to and including `work` right away. On another
    // queue with nothing waiting and room to run it, `work` runs on the calling thread
    // as that queue's item, so a queue used only through sync never starts a thread. [any]
    void sync(const Work& work);
    template <class F>
    auto syncValue(F&& f) -> decltype(f()) {
        decltype(f()) result{};
        sync([&] { result = f(); });
        return result;
    }

    // --- Main queue only ---
    // Runs every item queued so far, and those they queue in turn, on the calling
    // thread, until none waits and no signal is raised; returns the number of items
    // run. For tests and a program's last step: signals raised faster than their
    // handlers run keep it going.                                                  [main]
    std::size_t drain();
    // One turn of a run loop: runs the handlers of the signals raised so far, once, and
    // the items queued so far; what they raise or queue meanwhile waits for the next
    // turn, so the loop's other sources (its timers) get theirs however fast work
    // comes. Returns the number of items run, the handlers counting as one.        [main]
    std::size_t runQueued();
    // As `runQueued()`, but once `deadline` has passed it runs no more of the turn's items
    // after the first: those left keep their place at the front of the queue.      [main]
    std::size_t runQueued(Clock::time_point deadline);
    // Runs at most one item; false when none was waiting. The handlers of raised
    // signals run first, together counting as one item.                            [main]
    bool runOne();
    // Waits until an item is queued, a signal is raised or `deadline` passes; true when
    // work is waiting.
    bool waitForWork(Clock::time_point deadline);
    // Wakes a waiter of `waitForWork` without queuing anything.
    void wakeUp();
    std::size_t pendingCount() const;
    // True while an item waits or a signal is raised.                               [any]
    bool hasWork() const;

    // True on the program's main thread (the thread that ran static initialisation).
    static bool isMainThread();
    // Told on the calling thread as a `sync` on the main queue from another thread begins
    // (true) and ends (false) its wait for the main thread: whoever waits for the main
    // thread to end something (the exit guard, foundation/ExitGuard.h) knows which threads
    // wait for it in turn. One observer, set as its library loads.                    [any]
    static void setMainThreadWaitObserver(void (*observer)(bool waiting));
    // True while the calling thread is running an item of this queue.
    bool isCurrent() const;

private:
    friend class DispatchSignal;
    struct SignalState;
    struct MainTag {};
    DispatchQueue(std::string label, MainTag);
    bool runSignals();
    // Runs the first item waiting; false when none was.
    bool runFront();
    void signalRaised();
    void startWorkerIfNeededLocked();
    void workerLoop();

    const std::string label_;
    // 0 for the main queue, which has no threads of its own.
    const std::size_t width_;
    mutable std::mutex mutex_;
    std::condition_variable available_;
    std::deque<Work> items_;
    std::vector<std::thread> workers_;
    // Workers waiting for an item: an item starts a new worker only when it finds none.
    std::size_t idle_ = 0;
    // Items under way, on workers and as syncs on their callers' threads; at most the width.
    std::size_t running_ = 0;
    bool stopping_ = false;
    bool woken_ = false;
    std::vector<std::weak_ptr<SignalState>> signals_;
    std::atomic<bool> signalled_{false};
};

// A handler the main queue runs after `raise()`; raises that come before it runs are
// merged into one run. The handler may run once more after the signal ends, if it was
// raised just before.
class DispatchSignal {
public:
    // Registers with the main queue.                                               [any]
    explicit DispatchSignal(DispatchQueue::Work handler);
    ~DispatchSignal();
    DispatchSignal(const DispatchSignal&) = delete;
    DispatchSignal& operator=(const DispatchSignal&) = delete;

    // Never locks or allocates.                                                    [any]
    void raise();

private:
    std::shared_ptr<DispatchQueue::SignalState> state_;
};
