/*
 * Keeps the process-wide run loop: the main dispatch queue's work plus a list of timers, measured
 * on a clock that can be swapped for a manual one in tests. Timers hold shared closures and fire
 * dates in nanoseconds of the loop's clock, all guarded by the loop's mutex. fireDueTimers picks
 * due timers under that mutex and runs their closures after releasing it, in fire-date order.
 * runUntil alternates runDueWork with waits on the main queue, and advance steps a manual clock
 * from one fire date to the next. Throttle uses a one-shot timer to ask its caller again once its
 * interval has passed.
 */
#include "foundation/RunLoop.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "dispatch/Dispatch.h"

namespace {

// The platform's floor for a timer's interval.
constexpr Clock::Duration kShortestPeriod = std::chrono::microseconds(100);

// Seconds as clock time, clamped to [0, about 31 years] (a longer wait is "never").
Clock::Duration durationOf(TimeInterval seconds) {
    // Durations count nanoseconds, as the 1e9 factor here and in timeUntilNextTimer assume. Zero,
    // negatives and NaN all fail `seconds > 0` and give 0; 0.5 gives 500,000,000; 2e9 is capped at
    // 1e18.
    if (!(seconds > 0)) return Clock::Duration(0);
    if (seconds > 1e9) return Clock::Duration(int64_t(1e18));
    return Clock::Duration(std::llround(seconds * 1e9));
}

// A zero or tiny interval becomes 100 microseconds, so a repeating timer always moves its fire
// date forward and advance's loop cannot stall on it.
Clock::Duration periodOf(TimeInterval seconds) { return std::max(durationOf(seconds), kShortestPeriod); }

}  // namespace

Clock::Duration SystemClock::now() const {
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

// ---- RunLoop -----------------------------------------------------------------

RunLoop::RunLoop() : clock_(std::make_shared<SystemClock>()) {}

// current() below returns this same loop, so every thread shares it.
RunLoop& RunLoop::main() {
    // Never destroyed: timers may still hold closures when static objects go away.
    static RunLoop* loop = new RunLoop();
    return *loop;
}

RunLoop& RunLoop::current() { return main(); }

void RunLoop::setClock(std::shared_ptr<Clock> clock) {
    assert(clock);
    std::lock_guard lock(mutex_);
    // Fire dates are moved by the difference between the two clocks, so each timer keeps its
    // remaining wait: with the old clock at 10 s, the new one at 0 s and a timer due at 12 s, the
    // date becomes 2 s.
    const Clock::Duration shift = clock->now() - clock_->now();
    for (auto& timer : timers_) timer->fireDate_ += shift;
    clock_ = std::move(clock);
}

std::shared_ptr<Clock> RunLoop::clock() const {
    std::lock_guard lock(mutex_);
    return clock_;
}

void RunLoop::add(const std::shared_ptr<Timer>& timer) {
    std::lock_guard lock(mutex_);
    // The first firing comes one period after scheduling, never at once.
    timer->fireDate_ = clock_->now() + timer->period_;
    timers_.push_back(timer);
}

void RunLoop::remove(Timer* timer) {
    // Declared before the lock guard, so both are destroyed after the mutex is released; dropping
    // the last timer or closure reference can then run any code without holding the lock.
    std::shared_ptr<Timer> keep;  // released after the lock, in case it was the last reference
    std::shared_ptr<Timer::Block> block;
    std::lock_guard lock(mutex_);
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->get() == timer) {
            keep = std::move(*it);
            timers_.erase(it);
            break;
        }
    // Clearing block_ frees the closure even while callers still hold the timer, and makes
    // fireDueTimers and Timer::fire skip it; a running closure survives through the copy those two
    // hold.
    block = std::move(timer->block_);
}

std::optional<Clock::Duration> RunLoop::nextFireDate() const {
    std::lock_guard lock(mutex_);
    std::optional<Clock::Duration> next;
    for (const auto& timer : timers_)
        if (!next || timer->fireDate_ < *next) next = timer->fireDate_;
    return next;
}

std::size_t RunLoop::fireDueTimers(Clock::Duration now, bool skipMissedTicks) {
    struct Due {
        std::shared_ptr<Timer> timer;
        std::shared_ptr<Timer::Block> block;
        Clock::Duration fireDate;
    };
    std::vector<Due> due;
    {
        std::lock_guard lock(mutex_);
        for (const auto& timer : timers_) {
            // Due means the fire date is at or before `now`; a timer whose closure is already
            // cleared is skipped.
            if (timer->fireDate_ > now || !timer->block_) continue;
            due.push_back({timer, timer->block_, timer->fireDate_});
            timer->fireDate_ += timer->period_;
            // A repeating timer that fell behind fires once and goes on at its next tick.
            if (skipMissedTicks && timer->fireDate_ <= now) {
                // Integer division of durations counts whole missed periods. With period 1 s, a
                // date of 10 s and now 13.5 s, the date becomes 11 s, missed is 2 + 1 = 3, and the
                // timer next fires at 14 s.
                const auto missed = (now - timer->fireDate_) / timer->period_ + 1;
                timer->fireDate_ += missed * timer->period_;
            }
        }
    }
    // Closures run after the lock is released because they may add or invalidate timers, which
    // take the same mutex. Ties keep the order of the timer list.
    std::stable_sort(due.begin(), due.end(), [](const Due& a, const Due& b) { return a.fireDate < b.fireDate; });
    std::size_t fired = 0;
    for (const auto& d : due) {
        // An earlier closure may have invalidated this timer.
        if (!d.timer->isValid()) continue;
        (*d.block)(d.timer);
        ++fired;
        // One-shot timers also had their date advanced above; invalidating removes them before
        // they could fire again.
        if (!d.timer->repeats_) d.timer->invalidate();
    }
    return fired;
}

std::size_t RunLoop::runDueWork() { return runDueWork(std::chrono::steady_clock::time_point::max()); }

std::size_t RunLoop::runDueWork(std::chrono::steady_clock::time_point deadline) {
    // Queued blocks run before timers, and the timers are judged against the clock after that
    // work.
    std::size_t count = DispatchQueue::main().runQueued(deadline);
    count += fireDueTimers(clock()->now(), true);
    return count;
}

std::optional<TimeInterval> RunLoop::timeUntilNextTimer() const {
    const auto next = nextFireDate();
    if (!next) return std::nullopt;
    const auto left = *next - clock()->now();
    // An overdue timer reports 0 rather than a negative wait.
    return left.count() <= 0 ? 0.0 : double(left.count()) / 1e9;
}

std::size_t RunLoop::advance(TimeInterval seconds) {
    auto manual = std::dynamic_pointer_cast<ManualClock>(clock());
    assert(manual && "advance needs a ManualClock");
    if (!manual) return 0;
    // Example: a 1 s repeating timer added at 0 and advance(3) fires at 1, 2 and 3 s and returns
    // 3, because missed ticks are not skipped here. The main queue is drained before the first
    // step and after each one.
    const Clock::Duration target = manual->now() + durationOf(seconds);
    std::size_t fired = 0;
    DispatchQueue::main().drain();
    for (auto next = nextFireDate(); next && *next <= target; next = nextFireDate()) {
        // The clock only moves forward; an overdue timer fires at the current time.
        if (*next > manual->now()) manual->set(*next);
        fired += fireDueTimers(manual->now(), false);
        DispatchQueue::main().drain();
    }
    // Ends exactly at the target even when the last timer was earlier.
    manual->set(target);
    return fired;
}

void RunLoop::run() { runUntil(Clock::Duration::max()); }

void RunLoop::runUntil(Clock::Duration deadline) {
    // Reset on entry, so a stop() before run has no effect.
    stopped_ = false;
    if (auto manual = std::dynamic_pointer_cast<ManualClock>(clock())) {
        // Time on a manual clock passes at once; the loop then waits for work or `stop()`.
        if (deadline != Clock::Duration::max()) {
            // A finite deadline on a manual clock returns at once after advancing to it; with no
            // deadline the loop below runs, but its waits ignore timers because manual time does
            // not pass by itself.
            if (deadline > manual->now()) advance(double((deadline - manual->now()).count()) / 1e9);
            return;
        }
    }
    while (!stopped_) {
        runDueWork();
        const auto now = clock()->now();
        if (stopped_ || now >= deadline) break;
        auto wakeAt = deadline;
        const bool manual = std::dynamic_pointer_cast<ManualClock>(clock()) != nullptr;
        if (const auto next = nextFireDate(); next && !manual) wakeAt = std::min(wakeAt, *next);
        // Waits in slices so that a far deadline does not overflow the steady clock.
        const auto wait = std::min<Clock::Duration>(wakeAt - now, std::chrono::hours(1));
        DispatchQueue::main().waitForWork(DispatchQueue::Clock::now() + wait);
    }
}

void RunLoop::stop() {
    stopped_ = true;
    // Wakes a blocked waitForWork so runUntil sees the flag without waiting for its slice to end.
    DispatchQueue::main().wakeUp();
}

// ---- Timer -------------------------------------------------------------------

Timer::Timer(TimeInterval interval, bool repeats, Block block)
    : interval_(interval),
      period_(periodOf(interval)),
      repeats_(repeats),
      block_(std::make_shared<Block>(std::move(block))) {}

std::shared_ptr<Timer> Timer::scheduledTimer(TimeInterval interval, bool repeats, Block block) {
    auto timer = std::make_shared<Timer>(interval, repeats, std::move(block));
    RunLoop::main().add(timer);
    return timer;
}

void Timer::invalidate() {
    // Only the first call, the one that turns valid_ from true to false, removes the timer;
    // repeated calls do nothing.
    if (!valid_.exchange(false)) return;
    RunLoop::main().remove(this);
}

// Runs the closure at once without touching the fire date; block_ is read under the main loop's
// mutex because remove clears it under the same lock.
void Timer::fire() {
    std::shared_ptr<Block> block;
    {
        std::lock_guard lock(RunLoop::main().mutex_);
        block = block_;
    }
    if (!isValid() || !block) return;
    (*block)(shared_from_this());
    if (!repeats_) invalidate();
}

// ---- Throttle ----------------------------------------------------------------

bool Throttle::allows(std::function<void()> askAgain) {
    // While a wait timer is pending, further calls are refused and their askAgain is dropped; that
    // timer still calls the first caller's askAgain.
    if (const auto timer = waiting_.lock(); timer && timer->isValid()) return false;
    const Clock::Duration now = RunLoop::main().clock()->now();
    // True does not record the action; the caller must call acted(). Example: interval 1 s, acted
    // at 10.0 s, asked at 10.3 s: a 0.7 s one-shot timer is scheduled and false returned.
    if (!last_ || now >= *last_ + interval_) return true;
    const TimeInterval wait = std::chrono::duration<double>(*last_ + interval_ - now).count();
    waiting_ =
        Timer::scheduledTimer(wait, false, [askAgain = std::move(askAgain)](const std::shared_ptr<Timer>& timer) {
            // A one-shot timer is invalidated after its closure: this one stops waiting
            // before it asks, so that its own wait does not refuse it.
            timer->invalidate();
            askAgain();
        });
    return false;
}

void Throttle::acted() { last_ = RunLoop::main().clock()->now(); }
