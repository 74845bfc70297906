/*
 * Checks the easing curves and the single Animator. A curve is called through the member pointer
 * that curveFor returns, with t the elapsed frame, b the start, c the change and d the length, so
 * every case runs from b = 10 to b + c = 15. The animator tests drive animate() by hand and record
 * callback values through Log. Only the timer test runs on the main run loop; its fixture installs
 * a manual clock so the loop advances by exact intervals.
 */
#include <gtest/gtest.h>

#include <vector>

#include "common/Animator.h"
#include "foundation/RunLoop.h"

namespace {
using E = EnumEasing;

// Any Animator can evaluate a curve, so a default-built one serves as the object for the member
// pointer.
float curve(E type, int64_t t, float b, float c, int64_t d) {
    Animator a;
    return (a.*Animator::curveFor(type))(t, b, c, d);
}

// Records each value passed to onAnimation and onFinished in call order, and counts onLoop calls,
// so tests can compare whole sequences.
struct Log {
    std::vector<float> animation, finished;
    int loops = 0;
    void attach(Animator& a) {
        a.onAnimation = [this](Animator&, float v) { animation.push_back(v); };
        a.onFinished = [this](Animator&, float v) { finished.push_back(v); };
        a.onLoop = [this](Animator&) { ++loops; };
    }
};
}  // namespace

TEST(Easing, CurveValuesHold) {
    struct Case {
        E type;
        int64_t t;
        float b, c;
        int64_t d;
        float expected;
        float tolerance;  // 0: exact
    } cases[] = {
        {E::EASING_easeNone, 50, 10, 5, 100, 12.5f, 0},
        {E::EASING_easeInQuad, 50, 10, 5, 100, 11.25f, 0},
        {E::EASING_easeOutQuad, 50, 10, 5, 100, 13.75f, 0},
        {E::EASING_easeOutQuart, 0, 10, 5, 100, 10, 0},
        {E::EASING_easeOutQuart, 50, 10, 5, 100, 14.6875f, 0},
        {E::EASING_easeOutQuart, 100, 10, 5, 100, 15, 0},
        {E::EASING_easeInOutQuart, 50, 10, 5, 100, 12.5f, 0},
        {E::EASING_easeInOutQuart, 49, 10, 5, 100, 12.3059f, 5e-5f},
        {E::EASING_easeInOutQuart, 51, 10, 5, 100, 12.6941f, 5e-5f},
        {E::EASING_easeInOutExpo, 0, 10, 5, 100, 10, 0},
        {E::EASING_easeInOutExpo, 25, 10, 5, 100, 10.078125f, 0},
        {E::EASING_easeInOutExpo, 50, 10, 5, 100, 12.5f, 0},
        {E::EASING_easeInOutExpo, 75, 10, 5, 100, 14.921875f, 0},
        {E::EASING_easeInOutExpo, 100, 10, 5, 100, 15, 0},
        {E::EASING_easeInExpo, 0, 10, 5, 100, 10, 0},
        {E::EASING_easeOutExpo, 100, 10, 5, 100, 15, 0},
        {E::EASING_easeInElastic, 0, 10, 5, 100, 10, 0},
        {E::EASING_easeInElastic, 100, 10, 5, 100, 15, 0},
        {E::EASING_easeOutElastic, 0, 10, 5, 100, 10, 0},
        {E::EASING_easeOutElastic, 100, 10, 5, 100, 15, 0},
        {E::EASING_easeInOutElastic, 0, 10, 5, 100, 10, 0},
        {E::EASING_easeInOutElastic, 100, 10, 5, 100, 15, 0},
        {E::EASING_easeInBack, 1, 10, 5, 100, 9.99916f, 5e-6f},
        {E::EASING_easeOutBounce, 36, 10, 5, 100, 14.9005f, 5e-5f},
        {E::EASING_easeOutBounce, 37, 10, 5, 100, 14.914032f, 2e-6f},
        {E::EASING_easeOutBounce, 50, 10, 5, 100, 13.828125f, 0},
        {E::EASING_easeLast, 50, 10, 5, 100, 12.5f, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << rawValue(c.type) << " t " << c.t);
        float v = curve(c.type, c.t, c.b, c.c, c.d);
        // Values that come out exact in float are compared bit for bit; the others need a
        // tolerance.
        if (c.tolerance == 0) EXPECT_EQ(v, c.expected);
        else EXPECT_NEAR(v, c.expected, c.tolerance);
    }
}

TEST(Easing, ShapesOfTheFamilies) {
    // Elastic dips below the start and overshoots the end; Back overshoots.
    float lowest = 10, highest = 15;
    for (int t = 1; t < 100; ++t) {
        lowest = std::min(lowest, curve(E::EASING_easeInElastic, t, 10, 5, 100));
        highest = std::max(highest, curve(E::EASING_easeOutElastic, t, 10, 5, 100));
    }
    EXPECT_LT(lowest, 10);
    EXPECT_GT(highest, 15);
    EXPECT_GT(curve(E::EASING_easeOutBack, 80, 10, 5, 100), 15);
    // OutIn splits by integers: with d = 5, t = 2 already falls in the second half.
    float outIn[] = {10, 11.6f, 12.6f, 12.6f, 13.4f, 15};
    for (int t = 0; t <= 5; ++t) EXPECT_FLOAT_EQ(curve(E::EASING_easeOutInQuad, t, 10, 5, 5), outIn[t]) << t;
    // InOutBounce splits by floats: t = 2 of 5 is in its first half.
    Animator a;
    // The first half of InOutBounce is easeInBounce at twice the time, scaled by half and shifted
    // by b.
    EXPECT_EQ(a.easeInOutBounce(2, 10, 5, 5), a.easeInBounce(4, 0, 5, 5) * 0.5f + 10);
    // Every InOut curve passes the middle at half time, and each curve starts and ends right.
    for (int64_t raw = 1; raw <= 40; ++raw) {
        SCOPED_TRACE(raw);
        // Raw values 1 to 40 are converted straight into the enum, with no validity check.
        auto type = EnumEasing(raw);
        EXPECT_NEAR(curve(type, 0, 10, 5, 100), 10, 1e-4);
        EXPECT_NEAR(curve(type, 100, 10, 5, 100), 15, 1e-4);
        if (raw % 4 == 3) {
            EXPECT_NEAR(curve(type, 50, 10, 5, 100), 12.5, 1e-4);
        }
    }
}

TEST(Easing, RawValuesConvert) {
    // 41 is the highest value accepted; anything above it or below zero yields an empty result.
    EXPECT_FALSE(EnumEasingFromRawValue(42));
    EXPECT_FALSE(EnumEasingFromRawValue(-1));
    EXPECT_EQ(EnumEasingFromRawValue(41), E::EASING_easeLast);
    EXPECT_EQ(EnumEasingFromRawValue(22), E::EASING_easeOutExpo);
    EXPECT_EQ(rawValue(E::EASING_easeOutInBounce), 40);
}

// An override of the Out half changes the OutIn curve of its family.
TEST(Easing, OutInElasticUsesOverriddenHalves) {
    struct Flat : Animator {
        // The override returns b, so the OutIn curve in its first half (t = 10 of 100) returns b =
        // 3.
        float easeOutElastic(int64_t, float b, float, int64_t) override { return b; }
    } flat;
    EXPECT_EQ(flat.easeOutInElastic(10, 3, 8, 100), 3);
}

TEST(Animator, StepsCallbacksAndFinish) {
    // An animator made without arguments reports itself finished at once and has the default 0.005
    // s interval.
    auto idle = Animator::make();
    EXPECT_TRUE(idle->isFinished());
    EXPECT_EQ(idle->getValue(), 0);
    EXPECT_EQ(idle->interval(), 0.005f);
    idle->animate();
    EXPECT_EQ(idle->getValue(), 0);

    auto a = Animator::make(0, 1, 4, 0.009f, E::EASING_easeNone);
    EXPECT_EQ(a->interval(), 0.009f);
    Log log;
    log.attach(*a);
    // Five calls over four frames: the first four report the values 0 to 0.75, and the fifth
    // reports the destination 1 to onFinished.
    for (int i = 0; i < 5; ++i) a->animate();
    EXPECT_EQ(log.animation, (std::vector<float>{0, 0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(log.finished, (std::vector<float>{1}));
    EXPECT_TRUE(a->isFinished());
    EXPECT_EQ(a->getValue(), 1);
    // Once the animator is finished, further calls fire onFinished no more.
    a->animate();
    EXPECT_EQ(log.finished.size(), 1u);
}

TEST(Animator, ZeroFrameMovementsEndOnTheFirstStep) {
    struct Case {
        float source, destination;
        int64_t frames;
    } cases[] = {{0, 1, -3}, {2, 2, 100}, {0, 1, 0}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.frames);
        auto a = Animator::make(c.source, c.destination, c.frames);
        Log log;
        log.attach(*a);
        a->animate();
        EXPECT_TRUE(log.animation.empty());
        EXPECT_EQ(log.finished, (std::vector<float>{c.destination}));
        // frameCount() keeps the count as it was given, while rewind() below makes frames() 0.
        EXPECT_EQ(a->frameCount(), c.frames);
    }
    auto a = Animator::make(0, 1, -3);
    a->rewind();
    EXPECT_EQ(a->frames(), 0);
}

TEST(Animator, LoopedMovementTurnsBackUntilStopped) {
    auto a = Animator::make(0, 1, 2);
    a->looped = true;
    Log log;
    log.attach(*a);
    // Six calls over two frames: the looped run turns at each end, firing onLoop twice in place of
    // onFinished and ending back at 0.
    for (int i = 0; i < 6; ++i) a->animate();
    EXPECT_EQ(log.animation, (std::vector<float>{0, 0.5f, 1, 0.5f}));
    EXPECT_EQ(log.loops, 2);
    EXPECT_EQ(a->getValue(), 0);
    EXPECT_TRUE(log.finished.empty());
    a->stop();
    // stop() clears looped as well as ending the run.
    EXPECT_FALSE(a->looped);
    EXPECT_TRUE(a->isFinished());
}

TEST(Animator, ReverseUndoRewind) {
    auto a = Animator::make(0, 10, 10, 0.02f, E::EASING_easeOutExpo);
    for (int i = 0; i < 4; ++i) a->animate();
    a->reverse();
    EXPECT_EQ(a->getValue(), 10);
    EXPECT_EQ(a->step(), 0);
    EXPECT_EQ(a->getDestinationValue(), 0);

    // undo: two steps on the straight line, ending stopped at the destination.
    Log log;
    log.attach(*a);
    // A single call to undo() runs both steps by itself: one onAnimation at 10, then onFinished at
    // 0.
    a->undo();
    EXPECT_EQ(log.animation, (std::vector<float>{10}));
    EXPECT_EQ(log.finished, (std::vector<float>{0}));
    EXPECT_TRUE(a->isFinished());
    EXPECT_EQ(a->type(), E::EASING_easeNone);

    // rewind restores the last setup's frame count on the straight line at 0.009 s.
    auto b = Animator::make(0, 10, 10, 0.02f, E::EASING_easeOutExpo);
    // Eleven calls run past the ten frames so the animator is finished before rewind.
    for (int i = 0; i < 11; ++i) b->animate();
    b->rewind();
    EXPECT_EQ(b->frames(), 10);
    EXPECT_EQ(b->type(), E::EASING_easeNone);
    EXPECT_EQ(b->interval(), 0.009f);
    b->animate();
    b->animate();
    EXPECT_EQ(b->getValue(), 2);  // straight line: 10·2/10

    // reverse of a stopped animator covers 0 frames.
    b->stop();
    // A stopped animator reverses over zero frames, so the next call finishes at 0 at once.
    b->reverse();
    Log log2;
    log2.attach(*b);
    b->animate();
    EXPECT_EQ(log2.finished, (std::vector<float>{0}));
}

class AnimatorTimer : public testing::Test {
protected:
    void SetUp() override { RunLoop::main().setClock(clock); }
    // The system clock is put back so tests after this one do not share the manual clock.
    void TearDown() override { RunLoop::main().setClock(std::make_shared<SystemClock>()); }
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

TEST_F(AnimatorTimer, RunsOnTheRunLoopAndMayBeDroppedByItsOwnCallback) {
    int64_t before = Animator::classCount();
    // The callback below resets holder, so the timer's reference is the only one left during the
    // last step.
    std::shared_ptr<Animator> holder = Animator::make(0, 1, 320, 0.009f, E::EASING_easeOutExpo);
    std::vector<float> values;
    holder->onAnimation = [&](Animator&, float v) { values.push_back(v); };
    holder->onFinished = [&](Animator&, float) { holder.reset(); };  // as a fade drops its animator
    holder->start();
    std::weak_ptr<Animator> weak = holder;
    holder->setInterval(1.0f);  // not before the next start
    // 10 intervals of 0.009 s plus a little slack yield exactly 10 steps, which shows the interval
    // set after start() is not used.
    RunLoop::main().advance(0.009 * 10 + 0.0001);
    EXPECT_EQ(values.size(), 10u);
    RunLoop::main().advance(0.009 * 400);
    EXPECT_EQ(values.size(), 320u);
    EXPECT_FALSE(holder);
    EXPECT_TRUE(weak.expired());
    // classCount returns to its earlier value once the animator is released after its own
    // onFinished.
    EXPECT_EQ(Animator::classCount(), before);
    EXPECT_FALSE(RunLoop::main().timeUntilNextTimer());
}
