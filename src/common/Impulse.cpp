/*
 * Runs a decaying impulse. Each tick multiplies the step by the intensity and adds it to the
 * value; with limits enabled, the value bounces off them. The run ends once the step falls below
 * the threshold. start() keeps the object alive through the timer closure until stop().
 */
#include "common/Impulse.h"

#include <cmath>

Impulse::Impulse() { reset(); }

std::shared_ptr<Impulse> Impulse::make(int64_t frames, float amount, float interval, float intensity) {
    auto impulse = std::make_shared<Impulse>();
    impulse->setup(frames, amount, interval, intensity);
    return impulse;
}

void Impulse::setup(int64_t frames, float amount, float interval, float intensity) {
    frames_ = frames;
    step_ = 0;
    if (frames_ < 0) frames_ = 0;
    source_ = amount;
    amount_ = amount;
    intensity_ = intensity;
    interval_ = interval;
}

void Impulse::setMinMax(bool enabled, float min, float max) {
    collision_ = enabled;
    minVal_ = min;
    maxVal_ = max;
}

void Impulse::start() {
    tick_.start(double(interval_), [self = shared_from_this()] { self->animate(); });
}

void Impulse::stop() {
    auto keep = weak_from_this().lock();
    tick_.invalidate();
    reset();
}

void Impulse::animate() {
    auto keep = weak_from_this().lock();
    amount_ *= intensity_;
    if (std::fabs(amount_) < threshold_) {
        amount_ = 0;
        if (auto callback = onFinished) callback(*this);
        stop();
        return;
    }
    step_ += 1;
    value_ += amount_;
    // Hitting a limit reverses the step and applies it once, undoing this tick's move: value 9.5,
    // step 1 and max 10 give 10.5, then step -1 brings the value back to 9.5.
    if (collision_ && (value_ <= minVal_ || value_ >= maxVal_)) {
        amount_ = -amount_;
        value_ += amount_;
        if (auto callback = onCollision) callback(*this);
    }
    if (auto callback = onAnimation) callback(*this);
}

void Impulse::reset() {
    frames_ = -1;
    step_ = 0;
    amount_ = 0;
    value_ = 0;
}
