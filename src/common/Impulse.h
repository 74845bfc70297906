#pragma once
// A timer-driven decaying impulse: on every tick the push is scaled by the intensity and
// added to the value, until the scaled push falls below 0.001 in absolute value. That
// tick calls `onFinished` (which still sees the last value) and `stop()`, which returns
// the impulse to idle with its value at 0. With the bounds in force, a tick whose value
// reaches a bound turns the push over, takes the step back and calls `onCollision`
// before `onAnimation`.
//
// With push a and intensity k, tick n adds a·kⁿ: a = 1 and the default k = 0.75 end on
// tick 25. The frame count of `setup` only marks the impulse as set up; it never limits
// the run. `animate()` may be called by hand instead of `start()`; callbacks run
// synchronously inside it. A started impulse stays alive until its timer is invalidated.
//                                                                                 [main]

#include <cstdint>
#include <functional>
#include <memory>

#include "common/RepeatingTick.h"

class Impulse : public std::enable_shared_from_this<Impulse> {
public:
    using Callback = std::function<void(Impulse& impulse)>;

    // Idle: `isFinished()` is true.
    static std::shared_ptr<Impulse> make() { return std::make_shared<Impulse>(); }
    // Created and set up (the convenience initialiser).
    static std::shared_ptr<Impulse> make(int64_t frames, float amount, float interval = 0.009f,
                                         float intensity = 0.75f);

    Impulse();
    virtual ~Impulse() = default;
    Impulse(const Impulse&) = delete;
    Impulse& operator=(const Impulse&) = delete;

    // Sets up a run with the push `amount`; the value and the bounds stay.
    virtual void setup(int64_t frames, float amount, float interval = 0.009f, float intensity = 0.75f);
    // Any pair is accepted, a lower bound above the upper one included.
    virtual void setMinMax(bool enabled, float min, float max);
    // A repeating timer of `interval` seconds on the main run loop; a second start
    // replaces the running timer.
    virtual void start();
    // Invalidates the timer and returns to idle (value, push and step 0), without
    // `onFinished`.
    virtual void stop();
    virtual void animate();
    virtual bool isFinished() const { return frames_ < 0; }
    virtual float getSourceValue() const { return source_; }

    // The running state, for callbacks.
    float getValue() const { return value_; }
    float getAmount() const { return amount_; }
    int64_t getStep() const { return step_; }
    bool isRunning() const { return tick_.isRunning(); }

    // At the end of every tick that did not end the run.
    Callback onAnimation;
    // On the tick that ends the run.
    Callback onFinished;
    // When a tick reaches a bound.
    Callback onCollision;

private:
    void reset();

    RepeatingTick tick_;
    int64_t frames_ = -1;
    int64_t step_ = 0;
    float amount_ = 0;
    float value_ = 0;
    float source_ = 0;
    float intensity_ = 0.75f;
    float threshold_ = 0.001f;
    float interval_ = 0.009f;
    float minVal_ = -1024;
    float maxVal_ = 1024;
    bool collision_ = false;
};
