#pragma once
// The one repeating timer of a timer-driven object (the animator collections, the
// impulse): scheduled on the main run loop, its closure holds the owner strongly, so a
// running owner stays alive until the timer is invalidated.                       [main]

#include <functional>
#include <memory>

class Timer;

class RepeatingTick {
public:
    RepeatingTick() = default;
    ~RepeatingTick();
    RepeatingTick(const RepeatingTick&) = delete;
    RepeatingTick& operator=(const RepeatingTick&) = delete;

    // Calls `tick` every `interval` seconds, first one interval from now; a timer already
    // running is invalidated first.
    void start(double interval, std::function<void()> tick);
    // Invalidates and forgets the timer, if one runs.
    void invalidate();
    bool isRunning() const { return bool(timer_); }

private:
    std::shared_ptr<Timer> timer_;
};
