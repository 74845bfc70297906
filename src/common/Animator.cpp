/*
 * Moves one float value from a source to a destination over a given number of frames, shaping it
 * with an easing curve. `setup` fixes the ends and the frame count and picks the curve by its enum
 * index into `action_`. Each `animate` call while steps remain reports the current value, advances
 * the step and computes the next value. Once the steps run out, the value is set to the
 * destination; the animator then either stops and reports finished, or, when `looped`, reports a
 * loop and reverses. `start` calls `animate` from a repeating timer. `frames_` set to -1 by
 * `reset` makes `animate` do nothing until the next `setup`.
 */
#include "common/Animator.h"

#include <cmath>

#include "foundation/RunLoop.h"

namespace {
// π narrowed to float once, so every curve uses the same single-precision value.
constexpr float kPi = float(M_PI);
// Overshoot of the Back curves, and its InOut form 1.70158 × 1.525 in single precision;
// each with 1 added, written out so that no sum is rounded anew.
constexpr float kBack = 1.70158f, kBackPlusOne = 2.70158f;
constexpr float kBackInOut = 2.5949094f, kBackInOutPlusOne = 3.5949094f;
}  // namespace

// The count of live animators is atomic, so construction and destruction on different threads keep
// it exact.
std::atomic<int64_t> Animator::classCount_{0};

Animator::Animator() : action_(&Animator::easeNone) { ++classCount_; }

Animator::~Animator() {
    --classCount_;
    if (timer_) timer_->invalidate();
}

// --- Curves ---

float Animator::easeNone(int64_t t, float b, float c, int64_t d) { return c * float(t) / float(d) + b; }

// Every curve takes the step `t`, the start value `b`, the change `c` and the step count `d`.
// Called from `animate`, `t` runs from 1 to `d` and `d` is at least 1.
float Animator::easeInQuad(int64_t t, float b, float c, int64_t d) {
    float tau = float(t) / float(d);
    return c * tau * tau + b;
}

float Animator::easeOutQuad(int64_t t, float b, float c, int64_t d) {
    float tau = float(t) / float(d);
    return -c * tau * (tau - 2) + b;
}

float Animator::easeInOutQuad(int64_t t, float b, float c, int64_t d) {
    // `h` runs from 0 to 2 and the halves meet at h = 1. With d = 10 and t = 5, h = 1, u = 0 and
    // the result is b + c/2.
    float h = float(t) / (float(d) / 2);
    if (h < 1) return c / 2 * h * h + b;
    float u = h - 1;
    return -c / 2 * (u * (u - 2) - 1) + b;
}

float Animator::easeInCubic(int64_t t, float b, float c, int64_t d) {
    float tau = float(t) / float(d);
    return c * tau * tau * tau + b;
}

float Animator::easeOutCubic(int64_t t, float b, float c, int64_t d) {
    // `u` runs from -1 to 0. At t = d, u = 0 and the result is exactly b + c.
    float u = float(t) / float(d) - 1;
    return c * (u * u * u + 1) + b;
}

float Animator::easeInOutCubic(int64_t t, float b, float c, int64_t d) {
    float h = float(t) / (float(d) / 2);
    if (h < 1) return c / 2 * h * h * h + b;
    float u = h - 2;
    return c / 2 * (u * u * u + 2) + b;
}

float Animator::easeInQuart(int64_t t, float b, float c, int64_t d) {
    float tau = float(t) / float(d);
    return c * tau * tau * tau * tau + b;
}

float Animator::easeOutQuart(int64_t t, float b, float c, int64_t d) {
    float u = float(t) / float(d) - 1;
    return -c * (u * u * u * u - 1) + b;
}

float Animator::easeInOutQuart(int64_t t, float b, float c, int64_t d) {
    float h = float(t) / (float(d) / 2);
    if (h < 1) return c / 2 * h * h * h * h + b;
    float u = h - 2;
    return -c / 2 * (u * u * u * u - 2) + b;
}

float Animator::easeInQuint(int64_t t, float b, float c, int64_t d) {
    float tau = float(t) / float(d);
    return c * tau * tau * tau * tau * tau + b;
}

float Animator::easeOutQuint(int64_t t, float b, float c, int64_t d) {
    float u = float(t) / float(d) - 1;
    return c * (u * u * u * u * u + 1) + b;
}

float Animator::easeInOutQuint(int64_t t, float b, float c, int64_t d) {
    float h = float(t) / (float(d) / 2);
    if (h < 1) return c / 2 * h * h * h * h * h + b;
    float u = h - 2;
    return c / 2 * (u * u * u * u * u + 2) + b;
}

float Animator::easeInSine(int64_t t, float b, float c, int64_t d) {
    float tau = float(t) / float(d);
    return -c * std::cos(tau * kPi / 2) + c + b;
}

float Animator::easeOutSine(int64_t t, float b, float c, int64_t d) {
    float tau = float(t) / float(d);
    return c * std::sin(tau * kPi / 2) + b;
}

float Animator::easeInOutSine(int64_t t, float b, float c, int64_t d) {
    return -c / 2 * (std::cos(kPi * float(t) / float(d)) - 1) + b;
}

float Animator::easeInExpo(int64_t t, float b, float c, int64_t d) {
    float T = float(t), D = float(d);
    // Without this test, t = 0 would give c·2^-10 + b, about 0.001·c above the start.
    if (T == 0) return b;
    return c * std::pow(2.0f, 10 * (T / D - 1)) + b;
}

float Animator::easeOutExpo(int64_t t, float b, float c, int64_t d) {
    float T = float(t), D = float(d);
    // The formula stops at about 0.999·c at the last step, so the end value is returned directly.
    if (T == D) return b + c;
    return c * (1 - std::pow(2.0f, -10 * T / D)) + b;
}

float Animator::easeInOutExpo(int64_t t, float b, float c, int64_t d) {
    float T = float(t), D = float(d);
    if (T == 0) return b;
    if (T == D) return b + c;
    float h = T / (D / 2);
    if (h < 1) return c / 2 * std::pow(2.0f, 10 * (h - 1)) + b;
    return c / 2 * (2 - std::pow(2.0f, -10 * (h - 1))) + b;
}

float Animator::easeInCirc(int64_t t, float b, float c, int64_t d) {
    float tau = float(t) / float(d);
    return -c * (std::sqrt(1 - tau * tau) - 1) + b;
}

float Animator::easeOutCirc(int64_t t, float b, float c, int64_t d) {
    float u = float(t) / float(d) - 1;
    return c * std::sqrt(1 - u * u) + b;
}

float Animator::easeInOutCirc(int64_t t, float b, float c, int64_t d) {
    float h = float(t) / (float(d) / 2);
    if (h < 1) return -c / 2 * (std::sqrt(1 - h * h) - 1) + b;
    float u = h - 2;
    return c / 2 * (std::sqrt(1 - u * u) + 1) + b;
}

float Animator::easeInElastic(int64_t t, float b, float c, int64_t d) {
    float T = float(t), D = float(d);
    if (T == 0) return b;
    float tau = T / D;
    if (tau == 1) return b + c;
    // The period `p` is 0.3 of the duration, and the sine is shifted by a quarter period `s`.
    float p = D * 0.3f, s = p / 4;
    return -(c * std::pow(2.0f, 10 * (tau - 1)) * std::sin(((tau - 1) * D - s) * (2 * kPi) / p)) + b;
}

float Animator::easeOutElastic(int64_t t, float b, float c, int64_t d) {
    float T = float(t), D = float(d);
    if (T == 0) return b;
    float tau = T / D;
    if (tau == 1) return b + c;
    float p = D * 0.3f, s = p / 4;
    return c * std::pow(2.0f, -10 * tau) * std::sin((tau * D - s) * (2 * kPi) / p) + c + b;
}

// 0.45000002 is 0.3 × 1.5 in single precision, one step above 0.45f.
float Animator::easeInOutElastic(int64_t t, float b, float c, int64_t d) {
    float T = float(t), D = float(d);
    if (T == 0) return b;
    float h = T / (D / 2);
    // h == 2 is the last step (t = d), so the end value is returned directly.
    if (h == 2) return b + c;
    float p = D * 0.45000002f, s = p / 4;
    if (h < 1) return -0.5f * (c * std::pow(2.0f, 10 * (h - 1)) * std::sin(((h - 1) * D - s) * 2 * kPi / p)) + b;
    return c * std::pow(2.0f, -10 * (h - 1)) * std::sin(((h - 1) * D - s) * 2 * kPi / p) * 0.5f + c + b;
}

float Animator::easeInBack(int64_t t, float b, float c, int64_t d) {
    float tau = float(t) / float(d);
    return c * tau * tau * (kBackPlusOne * tau - kBack) + b;
}

float Animator::easeOutBack(int64_t t, float b, float c, int64_t d) {
    float u = float(t) / float(d) - 1;
    return c * (u * u * (kBackPlusOne * u + kBack) + 1) + b;
}

float Animator::easeInOutBack(int64_t t, float b, float c, int64_t d) {
    float h = float(t) / (float(d) / 2);
    if (h < 1) return c / 2 * (h * h * (kBackInOutPlusOne * h - kBackInOut)) + b;
    float u = h - 2;
    return c / 2 * (u * u * (kBackInOutPlusOne * u + kBackInOut) + 2) + b;
}

float Animator::easeOutBounce(int64_t t, float b, float c, int64_t d) {
    float tau = float(t) / float(d);
    // Four parabolic pieces. At tau = 1 the last piece gives u = 0.125/2.75 and 7.5625·u² =
    // 0.015625, which plus 0.984375 is exactly 1, so the curve ends at b + c.
    if (tau < 1.0f / 2.75f) return c * (7.5625f * tau * tau) + b;
    if (tau < 2.0f / 2.75f) {
        float u = tau - 1.5f / 2.75f;
        return c * (7.5625f * u * u + 0.75f) + b;
    }
    if (tau < 2.5f / 2.75f) {
        float u = tau - 2.25f / 2.75f;
        return c * (7.5625f * u * u + 0.9375f) + b;
    }
    float u = tau - 2.625f / 2.75f;
    return c * (7.5625f * u * u + 0.984375f) + b;
}

float Animator::easeInBounce(int64_t t, float b, float c, int64_t d) {
    float T = float(t), D = float(d);
    // Out-bounce run backwards in time and flipped. At t = 0 it returns c − c + b = b, and at t =
    // d it returns c − 0 + b.
    return c - easeOutBounce(int64_t(D - T), 0, c, int64_t(D)) + b;
}

float Animator::easeInOutBounce(int64_t t, float b, float c, int64_t d) {
    float T = float(t), D = float(d);
    // The first half is in-bounce at double speed, scaled to half the change. The second half
    // continues from b + c/2.
    if (T < D / 2) return easeInBounce(int64_t(T * 2), 0, c, int64_t(D)) * 0.5f + b;
    return easeOutBounce(int64_t(T * 2 - D), 0, c, int64_t(D)) * 0.5f + c * 0.5f + b;
}

// The OutIn curves: the Out curve over the first half, the In curve over the second; the
// split is an integer test, so an odd count starts the second half one frame early.
#define QBP_OUT_IN(name, out, in)                                  \
    float Animator::name(int64_t t, float b, float c, int64_t d) { \
        if (t < d / 2) return out(2 * t, b, c / 2, d);             \
        return in(2 * t - d, b + c / 2, c / 2, d);                 \
    }
QBP_OUT_IN(easeOutInQuad, easeOutQuad, easeInQuad)
QBP_OUT_IN(easeOutInCubic, easeOutCubic, easeInCubic)
QBP_OUT_IN(easeOutInQuart, easeOutQuart, easeInQuart)
QBP_OUT_IN(easeOutInQuint, easeOutQuint, easeInQuint)
QBP_OUT_IN(easeOutInSine, easeOutSine, easeInSine)
QBP_OUT_IN(easeOutInExpo, easeOutExpo, easeInExpo)
QBP_OUT_IN(easeOutInCirc, easeOutCirc, easeInCirc)
QBP_OUT_IN(easeOutInElastic, easeOutElastic, easeInElastic)
QBP_OUT_IN(easeOutInBack, easeOutBack, easeInBack)
QBP_OUT_IN(easeOutInBounce, Animator::easeOutBounce, Animator::easeInBounce)
#undef QBP_OUT_IN

Animator::Curve Animator::curveFor(EnumEasing type) {
    static const Curve curves[] = {
        &Animator::easeNone,         &Animator::easeInQuad,    &Animator::easeOutQuad,    &Animator::easeInOutQuad,
        &Animator::easeOutInQuad,    &Animator::easeInCubic,   &Animator::easeOutCubic,   &Animator::easeInOutCubic,
        &Animator::easeOutInCubic,   &Animator::easeInQuart,   &Animator::easeOutQuart,   &Animator::easeInOutQuart,
        &Animator::easeOutInQuart,   &Animator::easeInQuint,   &Animator::easeOutQuint,   &Animator::easeInOutQuint,
        &Animator::easeOutInQuint,   &Animator::easeInSine,    &Animator::easeOutSine,    &Animator::easeInOutSine,
        &Animator::easeOutInSine,    &Animator::easeInExpo,    &Animator::easeOutExpo,    &Animator::easeInOutExpo,
        &Animator::easeOutInExpo,    &Animator::easeInCirc,    &Animator::easeOutCirc,    &Animator::easeInOutCirc,
        &Animator::easeOutInCirc,    &Animator::easeInElastic, &Animator::easeOutElastic, &Animator::easeInOutElastic,
        &Animator::easeOutInElastic, &Animator::easeInBack,    &Animator::easeOutBack,    &Animator::easeInOutBack,
        &Animator::easeOutInBack,    &Animator::easeInBounce,  &Animator::easeOutBounce,  &Animator::easeInOutBounce,
        &Animator::easeOutInBounce,
    };
    auto raw = int64_t(type);
    // The enum's raw value is used as the table index. Any value outside the table falls back to
    // the linear curve.
    return raw >= 0 && raw < int64_t(std::size(curves)) ? curves[raw] : &Animator::easeNone;
}

// --- Movement ---

void Animator::setup(float source, float destination, int64_t frames, float interval, EnumEasing type) {
    source_ = source;
    destination_ = destination;
    value_ = source;
    amount_ = destination - source;
    frames_ = frames;
    // `frameCount_` keeps the requested count, even a negative one, for `rewind`; only `frames_`
    // is clamped below.
    frameCount_ = frames;
    step_ = 0;
    interval_ = interval;
    type_ = type;
    action_ = curveFor(type);
    if (frames_ < 0) frames_ = 0;
    // If the source and destination are equal, there are no steps. The next `animate` sets the
    // destination at once and finishes, or reverses when looped.
    if (amount_ == 0) frames_ = 0;
}

void Animator::setType(EnumEasing type) {
    type_ = type;
    action_ = curveFor(type);
}

// Swaps the ends but keeps the current step count and curve; `setup` sets the step back to 0.
void Animator::reverse() { setup(destination_, source_, frames_, interval_, type_); }

void Animator::undo() {
    frames_ = 1;
    step_ = 0;
    // Sets up one linear frame from source to destination, with the interval forced to 0.009.
    setup(source_, destination_, 1, 0.009f, EnumEasing::EASING_easeNone);
    animate();
    // The first call reports the source and sets the value to the destination. The second call
    // takes the end branch: it stops and reports finished, or reverses when looped.
    animate();
}

// Rewinding also replaces the curve with the linear one and the interval with 0.009.
void Animator::rewind() { setup(source_, destination_, frameCount_, 0.009f, EnumEasing::EASING_easeNone); }

void Animator::animate() {
    if (frames_ < 0) return;
    // A callback or the timer's release may drop the last other reference.
    auto keep = weak_from_this().lock();
    // With 2 linear frames from 0 to 10, the first call reports 0 and sets 5, the second reports 5
    // and sets 10, and the third takes the end branch. Finishing takes frames + 1 calls.
    if (step_ < frames_) {
        if (auto callback = onAnimation) callback(*this, value_);
        step_ += 1;
        value_ = (this->*action_)(step_, source_, amount_, frames_);
        return;
    }
    value_ = destination_;
    if (!looped) {
        // The animator is stopped before `onFinished` runs, so a callback that calls `setup` or
        // `start` is not undone afterwards.
        stop();
        if (auto callback = onFinished) callback(*this, value_);
    } else {
        if (auto callback = onLoop) callback(*this);
        reverse();
    }
}

void Animator::start() {
    if (timer_) timer_->invalidate();
    // `shared_from_this` requires the animator to be owned by a shared_ptr. The timer's block
    // holds that strong reference, so the animator stays alive while the timer repeats.
    auto self = shared_from_this();
    timer_ = Timer::scheduledTimer(double(interval_), true, [self](const std::shared_ptr<Timer>&) { self->animate(); });
}

void Animator::stop() {
    if (timer_) {
        // `timer_` is already empty before `invalidate` runs, so anything invoked during
        // invalidation sees no timer.
        auto timer = std::move(timer_);
        timer_.reset();
        timer->invalidate();
    }
    reset();
}

void Animator::reset() {
    step_ = 0;
    // −1 makes `animate` return at once until the next `setup`. `looped` is also cleared, so a new
    // run does not loop unless it is set again.
    frames_ = -1;
    looped = false;
}
