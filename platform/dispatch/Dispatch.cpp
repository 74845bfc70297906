#include "dispatch/Dispatch.h"

#include <algorithm>
#include <cassert>
#include <system_error>

namespace {

const std::thread::id mainThreadId = std::this_thread::get_id();
thread_local const DispatchQueue* currentQueue = nullptr;
constinit std::atomic<void (*)(bool)> mainThreadWaitObserver{nullptr};

struct CurrentQueueScope {
    const DispatchQueue* saved;
    explicit CurrentQueueScope(const DispatchQueue* q) : saved(currentQueue) { currentQueue = q; }
    ~CurrentQueueScope() { currentQueue = saved; }
};

// A raise that lands between a waiter's check and its sleep is not lost for longer than this.
constexpr auto kSignalSlice = std::chrono::milliseconds(10);

}  // namespace

struct DispatchQueue::SignalState {
    explicit SignalState(Work h) : handler(std::move(h)) {}
    Work handler;
    std::atomic<bool> pending{false};
};

DispatchSignal::DispatchSignal(DispatchQueue::Work handler)
    : state_(std::make_shared<DispatchQueue::SignalState>(std::move(handler))) {
    DispatchQueue& queue = DispatchQueue::main();
    std::lock_guard lock(queue.mutex_);
    std::erase_if(queue.signals_, [](const auto& s) { return s.expired(); });
    queue.signals_.push_back(state_);
}

DispatchSignal::~DispatchSignal() = default;

void DispatchSignal::raise() {
    // A signal already raised has its run coming: only the first raise wakes the main queue.
    if (!state_->pending.exchange(true, std::memory_order_acq_rel)) DispatchQueue::main().signalRaised();
}

void DispatchQueue::signalRaised() {
    signalled_.store(true, std::memory_order_release);
    available_.notify_all();
}

bool DispatchQueue::runSignals() {
    if (!signalled_.exchange(false, std::memory_order_acq_rel)) return false;
    std::vector<std::shared_ptr<SignalState>> live;
    {
        std::lock_guard lock(mutex_);
        for (const auto& s : signals_)
            if (auto state = s.lock()) live.push_back(std::move(state));
    }
    bool ran = false;
    CurrentQueueScope scope(this);
    for (const auto& state : live) {
        if (!state->pending.exchange(false, std::memory_order_acq_rel)) continue;
        if (state->handler) state->handler();
        ran = true;
    }
    return ran;
}

DispatchQueue& DispatchQueue::main() {
    // Never destroyed: a thread still at work at exit (a plug-in loading) may queue onto it.
    static DispatchQueue* queue = new DispatchQueue("com.apple.main-thread", MainTag{});
    return *queue;
}

DispatchQueue& DispatchQueue::global() {
    // Never destroyed: pool threads may still be running items at exit.
    static DispatchQueue* queue = new DispatchQueue("com.apple.root.default-qos",
                                                    std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8));
    return *queue;
}

DispatchQueue::DispatchQueue(std::string label) : DispatchQueue(std::move(label), 1) {}

DispatchQueue::DispatchQueue(std::string label, std::size_t width)
    : label_(std::move(label)), width_(std::max<std::size_t>(width, 1)) {}

DispatchQueue::DispatchQueue(std::string label, MainTag) : label_(std::move(label)), width_(0) {}

DispatchQueue::~DispatchQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    available_.notify_all();
    for (auto& t : workers_) {
        if (t.get_id() == std::this_thread::get_id()) t.detach();
        else t.join();
    }
}

bool DispatchQueue::isMainThread() { return std::this_thread::get_id() == mainThreadId; }

void DispatchQueue::setMainThreadWaitObserver(void (*observer)(bool waiting)) {
    mainThreadWaitObserver.store(observer);
}

bool DispatchQueue::isCurrent() const {
    if (width_ == 0) return isMainThread();
    return currentQueue == this;
}

std::size_t DispatchQueue::threadCount() const {
    std::lock_guard lock(mutex_);
    return workers_.size();
}

void DispatchQueue::startWorkerIfNeededLocked() {
    // Each waiting item has an idle worker to wake, or it starts one. A queue that is
    // ending starts none: the workers it has drain what is left.
    if (width_ == 0 || stopping_ || items_.size() <= idle_ || workers_.size() >= width_) return;
    try {
        workers_.emplace_back([this] { workerLoop(); });
    } catch (const std::system_error&) {
        // Out of threads: the item waits for a worker to come free, unless there is none.
        if (workers_.empty()) {
            items_.pop_back();  // the caller learns it will not run
            throw;
        }
    }
}

void DispatchQueue::async(Work work) {
    if (!work) return;
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(work));
        startWorkerIfNeededLocked();
    }
    if (width_ == 0) available_.notify_all();
    else available_.notify_one();
}

void DispatchQueue::sync(const Work& work) {
    if (!work) return;
    if (width_ == 0 && isMainThread()) {
        // Keep FIFO order: everything queued before runs first.
        bool done = false;
        async([&] {
            work();
            done = true;
        });
        while (!done && runOne()) {
        }
        return;
    }
    assert(!isCurrent() && "sync on the current serial queue deadlocks");
    if (width_ > 0) {
        std::unique_lock lock(mutex_);
        // Everything queued before it has run and a slot is free: no thread hand-off.
        if (items_.empty() && running_ < width_) {
            ++running_;
            lock.unlock();
            struct SlotRelease {
                DispatchQueue& queue;
                ~SlotRelease() {
                    {
                        std::lock_guard relock(queue.mutex_);
                        --queue.running_;
                    }
                    // Items queued meanwhile may be waiting for this slot.
                    queue.available_.notify_all();
                }
            } release{*this};
            CurrentQueueScope scope(this);
            work();
            return;
        }
    }
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    async([&] {
        work();
        std::lock_guard lock(m);
        done = true;
        cv.notify_one();
    });
    const auto observer = width_ == 0 ? mainThreadWaitObserver.load() : nullptr;
    if (observer) observer(true);
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return done; });
    }
    if (observer) observer(false);
}

void DispatchQueue::workerLoop() {
    CurrentQueueScope scope(this);
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        // An item waits while syncs on their callers' threads hold every slot.
        available_.wait(lock, [&] { return items_.empty() ? stopping_ : running_ < width_; });
        --idle_;
        if (items_.empty()) return;  // stopping and nothing left
        Work work = std::move(items_.front());
        items_.pop_front();
        ++running_;
        lock.unlock();
        work();
        work = nullptr;  // what it holds goes before the lock is taken again
        lock.lock();
        --running_;
    }
}

bool DispatchQueue::runFront() {
    Work work;
    {
        std::lock_guard lock(mutex_);
        if (items_.empty()) return false;
        work = std::move(items_.front());
        items_.pop_front();
    }
    CurrentQueueScope scope(this);
    work();
    return true;
}

bool DispatchQueue::runOne() {
    assert(width_ == 0);
    return runSignals() || runFront();
}

std::size_t DispatchQueue::drain() {
    std::size_t count = 0;
    while (runOne()) ++count;
    return count;
}

std::size_t DispatchQueue::runQueued() { return runQueued(Clock::time_point::max()); }

std::size_t DispatchQueue::runQueued(Clock::time_point deadline) {
    assert(width_ == 0);
    std::size_t count = runSignals() ? 1 : 0;
    // A sync among them may run some of the rest itself.
    for (std::size_t queued = pendingCount(); queued > 0 && runFront(); --queued) {
        ++count;
        if (deadline != Clock::time_point::max() && Clock::now() >= deadline) break;
    }
    return count;
}

bool DispatchQueue::waitForWork(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    const auto ready = [&] { return !items_.empty() || woken_ || signalled_.load(std::memory_order_acquire); };
    // A signal is raised without the lock, so its wake-up can come too early to be seen:
    // waits in short slices while any signal exists.
    while (!ready()) {
        const auto now = Clock::now();
        if (now >= deadline) break;
        available_.wait_until(lock, signals_.empty() ? deadline : std::min(deadline, now + kSignalSlice));
    }
    woken_ = false;
    return !items_.empty() || signalled_.load(std::memory_order_acquire);
}

void DispatchQueue::wakeUp() {
    {
        std::lock_guard lock(mutex_);
        woken_ = true;
    }
    available_.notify_all();
}

std::size_t DispatchQueue::pendingCount() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

bool DispatchQueue::hasWork() const {
    if (signalled_.load(std::memory_order_acquire)) return true;
    std::lock_guard lock(mutex_);
    return !items_.empty();
}
