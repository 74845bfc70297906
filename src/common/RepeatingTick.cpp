#include "common/RepeatingTick.h"

#include "foundation/RunLoop.h"

RepeatingTick::~RepeatingTick() { invalidate(); }

void RepeatingTick::start(double interval, std::function<void()> tick) {
    invalidate();
    timer_ = Timer::scheduledTimer(interval, true, [tick = std::move(tick)](const std::shared_ptr<Timer>&) { tick(); });
}

void RepeatingTick::invalidate() {
    // Cleared before the closure goes: releasing it may release the owner.
    if (auto timer = std::move(timer_)) {
        timer_.reset();
        timer->invalidate();
    }
}
