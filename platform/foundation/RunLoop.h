#pragma once
// The main run loop and repeating timers.
//
// The run loop belongs to the main thread: it runs the main dispatch queue and fires the
// timers scheduled on it. Time comes from a `Clock` that can be swapped: the system's
// steady clock by default, a `ManualClock` in tests, which `advance(by)` moves forward,
// firing exactly the ticks that fall due on the way, without waiting.
//
// A timer fires first one interval after it was scheduled; a repeating timer then every
// interval until it is invalidated. Its closure is kept (and with it whatever the closure
// holds) until the timer is invalidated; a timer that misses several of its ticks in real
// time fires once and goes on at its next tick. Timers are scheduled, fired and
// invalidated on the main thread.
//
// A `Throttle` lets an act (a log line that a flood would repeat) come at most once per
// interval, and a timer bring the one asked for sooner.
//
// The loop takes one turn of the main queue at a time (`DispatchQueue::runQueued()`) and
// then fires the timers that are due, so its timers keep their turn however fast work
// comes. A window back end can run the loop by hand: `runDueWork()` whenever
// `timeUntilNextTimer()` has passed or the main queue has work (`hasWork()`).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Seconds, as the platform counts intervals.
using TimeInterval = double;

class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    virtual ~Clock() = default;
    // Time since the clock's own start.                                          [any]
    virtual Duration now() const = 0;
};

class SystemClock : public Clock {
public:
    Duration now() const override;
};

// A clock that moves only when told to.
class ManualClock : public Clock {
public:
    Duration now() const override { return Duration(now_.load()); }
    void set(Duration time) { now_.store(time.count()); }
    void advance(Duration by) { now_.fetch_add(by.count()); }

private:
    std::atomic<Duration::rep> now_{0};
};

class Timer;

class RunLoop {
public:
    // The main thread's loop.                                                     [any]
    static RunLoop& main();
    // The loop of the calling thread: only the main thread has one, so this is `main()`.
    static RunLoop& current();

    // Replaces the clock; scheduled timers keep the time they have left.           [main]
    void setClock(std::shared_ptr<Clock> clock);
    std::shared_ptr<Clock> clock() const;

    // Runs the main queue and the timers until `stop()`.                           [main]
    void run();
    // As `run()`, until the clock reaches `deadline` or `stop()`. With a manual clock the
    // time passes at once, as in `advance`.                                         [main]
    void runUntil(Clock::Duration deadline);
    // Ends `run()`/`runUntil()` after the work item under way.                     [any]
    void stop();

    // Moves the manual clock forward by `seconds`, stopping at every tick that falls due
    // on the way to fire it and run the main queue; returns the number of firings.
    // Requires a ManualClock.                                                       [main]
    std::size_t advance(TimeInterval seconds);

    // Runs one turn of the main queue and fires the timers that are due now; returns the
    // number of work items and firings.                                             [main]
    std::size_t runDueWork();
    // As `runDueWork()`, the turn cut short once `deadline` passes (see
    // `DispatchQueue::runQueued`); the due timers fire all the same.                 [main]
    std::size_t runDueWork(std::chrono::steady_clock::time_point deadline);
    // Time until the earliest timer falls due (zero when one is late); absent when no
    // timer is scheduled.                                                           [main]
    std::optional<TimeInterval> timeUntilNextTimer() const;

private:
    friend class Timer;
    RunLoop();
    void add(const std::shared_ptr<Timer>& timer);
    void remove(Timer* timer);
    std::optional<Clock::Duration> nextFireDate() const;
    // Fires every timer due at `now` once; returns the number of firings.
    std::size_t fireDueTimers(Clock::Duration now, bool skipMissedTicks);

    mutable std::mutex mutex_;
    std::shared_ptr<Clock> clock_;
    std::vector<std::shared_ptr<Timer>> timers_;
    std::atomic<bool> stopped_{false};
};

class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(const std::shared_ptr<Timer>&)>;

    // A timer on the main run loop that calls `block` every `interval` seconds (once
    // when `repeats` is false), first one interval from now. Intervals below 0.1 ms
    // count as 0.1 ms.                                                             [main]
    static std::shared_ptr<Timer> scheduledTimer(TimeInterval interval, bool repeats, Block block);

    // Takes the timer off its run loop and releases its closure; it never fires again.
    void invalidate();
    bool isValid() const { return valid_.load(); }
    TimeInterval timeInterval() const { return interval_; }
    // Calls the closure now, outside the schedule; a one-shot timer is then invalidated.
    void fire();

    Timer(TimeInterval interval, bool repeats, Block block);

private:
    friend class RunLoop;
    const TimeInterval interval_;
    const Clock::Duration period_;
    const bool repeats_;
    std::shared_ptr<Block> block_;
    Clock::Duration fireDate_{};
    std::atomic<bool> valid_{true};
};

// At most one act per interval, on the main run loop's clock. An act asked for sooner is
// not lost: a one-shot timer asks again as the interval ends, once however many asked
// meanwhile. Used on the main thread.
class Throttle {
public:
    explicit Throttle(Clock::Duration interval) : interval_(interval) {}

    // Whether the act may come now: the interval since the last one has passed and no
    // timer waits to ask again. When not, the first refusal schedules that timer, which
    // holds `askAgain` until it calls it as the interval ends.                     [main]
    bool allows(std::function<void()> askAgain);
    // The act came now: the next one waits for the interval.                       [main]
    void acted();

private:
    const Clock::Duration interval_;
    std::optional<Clock::Duration> last_;
    // The timer that asks again, while it waits.
    std::weak_ptr<Timer> waiting_;
};
