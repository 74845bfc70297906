#pragma once
// The value animator: moves one float from a source to a destination in a whole number of
// frames, one frame per tick of a repeating timer on the main run loop, along one of the
// easing curves.
//
// A movement of N ≥ 1 frames takes N + 1 ticks: ticks 1 to N report the value before the
// step through `onAnimation` and move along the curve; tick N + 1 sets the destination,
// stops the animator and calls `onFinished`. A looped movement turns back instead
// (`onLoop`) and runs until `stop()`. `animate()` may be called by hand instead of
// `start()`. Callbacks run synchronously inside `animate()` and may call any operation,
// including dropping the last reference: the animator stays alive until its tick ends.
//
// The curves work in single precision exactly as written (t and d converted to float,
// products and quotients left to right); they read no state of the animator. The Elastic
// and Back curves may be overridden: the OutIn curves of those two families reach their
// halves through virtual calls.
//
// Created in two steps (`make`), since setup is overridable. [main]

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/Easing.h"

class Timer;

class Animator : public std::enable_shared_from_this<Animator> {
public:
    using Callback = std::function<void(Animator& animator, float value)>;
    using LoopCallback = std::function<void(Animator& animator)>;
    using Curve = float (Animator::*)(int64_t currentFrame, float sourceValue, float amount, int64_t numFrames);

    // `init()`: not set up; `isFinished()` is true and `animate()` does nothing.
    template <class T = Animator>
    static std::shared_ptr<T> make() {
        return std::make_shared<T>();
    }
    // The convenience initialiser: `init()` then `setup` with the same arguments.
    template <class T = Animator>
    static std::shared_ptr<T> make(float sourceValue, float destinationValue, int64_t frames, float interval = 0.009f,
                                   EnumEasing type = EnumEasing::EASING_easeNone) {
        auto a = std::make_shared<T>();
        a->setup(sourceValue, destinationValue, frames, interval, type);
        return a;
    }

    Animator();
    virtual ~Animator();
    Animator(const Animator&) = delete;
    Animator& operator=(const Animator&) = delete;

    // Animators alive now.
    static int64_t classCount() { return classCount_.load(); }

    virtual void setup(float source, float destination, int64_t frames, float interval = 0.009f,
                       EnumEasing type = EnumEasing::EASING_easeNone);
    // From the destination back to the source over the remaining frame count.
    virtual void reverse();
    // Finishes at once through two steps on the straight line.
    virtual void undo();
    virtual float getDestinationValue() const { return destination_; }
    virtual float getSourceValue() const { return source_; }
    virtual float getValue() const { return value_; }
    virtual void animate();
    virtual bool isFinished() const { return frames_ < 0; }
    // A repeating timer of `interval` seconds on the main run loop; a second start
    // replaces the running timer.
    virtual void start();
    virtual void stop();
    // The last setup's frame count again, on the straight line at 0.009 s per frame.
    virtual void rewind();
    virtual void setType(EnumEasing type);
    // Takes effect at the next `start()`.
    virtual void setInterval(float interval) { interval_ = interval; }

    bool looped = false;
    Callback onAnimation;
    Callback onFinished;
    LoopCallback onLoop;

    // State read by the animation collections and by tests.
    int64_t startFrame() const { return startFrame_; }
    void setStartFrame(int64_t frame) { startFrame_ = frame; }
    int64_t frames() const { return frames_; }
    int64_t frameCount() const { return frameCount_; }
    int64_t step() const { return step_; }
    float interval() const { return interval_; }
    EnumEasing type() const { return type_; }
    float amount() const { return amount_; }
    bool isRunning() const { return bool(timer_); }

    // --- Curves: (frame reached, value at frame 0, total change, frame count) ---
    float easeNone(int64_t t, float b, float c, int64_t d);
    float easeInQuad(int64_t t, float b, float c, int64_t d);
    float easeOutQuad(int64_t t, float b, float c, int64_t d);
    float easeInOutQuad(int64_t t, float b, float c, int64_t d);
    float easeOutInQuad(int64_t t, float b, float c, int64_t d);
    float easeInCubic(int64_t t, float b, float c, int64_t d);
    float easeOutCubic(int64_t t, float b, float c, int64_t d);
    float easeInOutCubic(int64_t t, float b, float c, int64_t d);
    float easeOutInCubic(int64_t t, float b, float c, int64_t d);
    float easeInQuart(int64_t t, float b, float c, int64_t d);
    float easeOutQuart(int64_t t, float b, float c, int64_t d);
    float easeInOutQuart(int64_t t, float b, float c, int64_t d);
    float easeOutInQuart(int64_t t, float b, float c, int64_t d);
    float easeInQuint(int64_t t, float b, float c, int64_t d);
    float easeOutQuint(int64_t t, float b, float c, int64_t d);
    float easeInOutQuint(int64_t t, float b, float c, int64_t d);
    float easeOutInQuint(int64_t t, float b, float c, int64_t d);
    float easeInSine(int64_t t, float b, float c, int64_t d);
    float easeOutSine(int64_t t, float b, float c, int64_t d);
    float easeInOutSine(int64_t t, float b, float c, int64_t d);
    float easeOutInSine(int64_t t, float b, float c, int64_t d);
    float easeInExpo(int64_t t, float b, float c, int64_t d);
    float easeOutExpo(int64_t t, float b, float c, int64_t d);
    float easeInOutExpo(int64_t t, float b, float c, int64_t d);
    float easeOutInExpo(int64_t t, float b, float c, int64_t d);
    float easeInCirc(int64_t t, float b, float c, int64_t d);
    float easeOutCirc(int64_t t, float b, float c, int64_t d);
    float easeInOutCirc(int64_t t, float b, float c, int64_t d);
    float easeOutInCirc(int64_t t, float b, float c, int64_t d);
    virtual float easeInElastic(int64_t t, float b, float c, int64_t d);
    virtual float easeOutElastic(int64_t t, float b, float c, int64_t d);
    virtual float easeInOutElastic(int64_t t, float b, float c, int64_t d);
    virtual float easeOutInElastic(int64_t t, float b, float c, int64_t d);
    virtual float easeInBack(int64_t t, float b, float c, int64_t d);
    virtual float easeOutBack(int64_t t, float b, float c, int64_t d);
    virtual float easeInOutBack(int64_t t, float b, float c, int64_t d);
    virtual float easeOutInBack(int64_t t, float b, float c, int64_t d);
    float easeInBounce(int64_t t, float b, float c, int64_t d);
    float easeOutBounce(int64_t t, float b, float c, int64_t d);
    float easeInOutBounce(int64_t t, float b, float c, int64_t d);
    float easeOutInBounce(int64_t t, float b, float c, int64_t d);

    // The curve that a type selects (the straight line for EASING_easeLast).
    static Curve curveFor(EnumEasing type);

private:
    void reset();

    int64_t startFrame_ = 0;
    int64_t frameCount_ = 0;
    std::shared_ptr<Timer> timer_;
    float source_ = 0;
    float value_ = 0;
    float destination_ = 0;
    float amount_ = 0;
    int64_t frames_ = -1;
    int64_t step_ = 0;
    float interval_ = 0.005f;
    Curve action_;
    EnumEasing type_ = EnumEasing::EASING_easeNone;

    static std::atomic<int64_t> classCount_;
};
