/*
 * Drives Impulse by hand through animate() and, in the fixture, on the main run loop's timer under
 * a manual clock, recording each callback in a Log. The expectations show the model: each
 * animate() scales the push by the intensity and adds it to the value, then fires onAnimation.
 * Once the scaled push is too small, the tick fires onFinished instead. Enabled setMinMax bounds
 * turn the push around with onCollision, setup() re-arms an impulse for another run, and stop()
 * ends a run without onFinished. The third argument to make and setup is the timer interval, as
 * the fixture test shows by ticking in steps of 0.02.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Impulse.h"
#include "foundation/RunLoop.h"

namespace {
// Records each callback as one letter so a test can compare the whole sequence as one string; the
// lambdas capture this, so a Log must outlive the runs of the impulse it is attached to.
struct Log {
    std::vector<float> values;
    std::string events;    // a: animation, c: collision, f: finished
    float lastValue = -1;  // the value that onFinished saw
    void attach(Impulse& i) {
        i.onAnimation = [this](Impulse& impulse) {
            values.push_back(impulse.getValue());
            events += 'a';
        };
        i.onCollision = [this](Impulse&) { events += 'c'; };
        i.onFinished = [this](Impulse& impulse) {
            events += 'f';
            // A run must reach onFinished with the push already at zero.
            EXPECT_EQ(impulse.getAmount(), 0);
            lastValue = impulse.getValue();
        };
    }
};
}  // namespace

TEST(Impulse, NewAndSetUp) {
    auto impulse = Impulse::make();
    EXPECT_TRUE(impulse->isFinished());
    EXPECT_EQ(impulse->getSourceValue(), 0);
    // Negative, zero and positive frame counts all re-arm the impulse, so the count does not
    // decide whether it runs.
    for (int64_t frames : {-5, 0, 3}) {
        impulse->setup(frames, 1.0f);
        EXPECT_FALSE(impulse->isFinished());
    }
}

TEST(Impulse, DecaysUntilThePushFallsBelowTheThreshold) {
    // The frame count never limits the run.
    for (int64_t frames : {10, 1}) {
        SCOPED_TRACE(frames);
        // Trace: a push of 1.0 at intensity 0.5 adds 0.5, 0.25, and so on down to 2^-9 over nine
        // ticks, so the value is 1 - 2^-9 = 0.998046875; on the tenth tick the push 2^-10 is too
        // small, and that tick finishes the run instead of animating.
        auto impulse = Impulse::make(frames, 1.0f, 0.009f, 0.5f);
        Log log;
        log.attach(*impulse);
        for (int i = 0; i < 9; ++i) impulse->animate();
        EXPECT_EQ(impulse->getValue(), 0.998046875f);
        EXPECT_EQ(impulse->getStep(), 9);
        EXPECT_EQ(log.values.back(), 0.998046875f);
        EXPECT_EQ(log.values.front(), 0.5f);
        impulse->animate();
        EXPECT_EQ(log.events, std::string(9, 'a') + "f");
        // onFinished sees the last value, but afterwards getValue() reads 0 while getSourceValue()
        // keeps the starting amount.
        EXPECT_EQ(log.lastValue, 0.998046875f);
        EXPECT_TRUE(impulse->isFinished());
        EXPECT_EQ(impulse->getValue(), 0);
        EXPECT_EQ(impulse->getSourceValue(), 1.0f);
    }
}

TEST(Impulse, RunLengths) {
    struct Case {
        float amount, intensity;
        std::size_t animations;
    } cases[] = {
        {1.0f, 0.75f, 24},    // the default intensity ends on tick 25
        {-1.0f, 0.75f, 24},   // decays from below the same way
        {0.0f, 0.75f, 0},     // ends on the first tick
        {0.0012f, 0.75f, 0},  // below the threshold after one scaling
        {0.0015f, 0.75f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        // With intensity 0.75, a push of 1.0 survives 24 scalings (0.75^24 is about 0.001004) and
        // the 25th ends the run. 0.0012 scales to 0.0009 and ends at once, while 0.0015 scales to
        // about 0.001125 and animates once. So the cutoff lies above 0.0009 and no higher than
        // about 0.001004.
        auto impulse = Impulse::make(1, c.amount, 0.009f, c.intensity);
        Log log;
        log.attach(*impulse);
        // The cap of 100 ticks stops a run that never finishes from looping forever; the event
        // string then shows the failure.
        for (int i = 0; i < 100 && !impulse->isFinished(); ++i) impulse->animate();
        EXPECT_EQ(log.events, std::string(c.animations, 'a') + "f");
        if (c.amount < 0) {
            for (float v : log.values) EXPECT_LT(v, 0);
        }
    }
}

TEST(Impulse, BoundsTurnThePushOver) {
    auto impulse = Impulse::make();
    impulse->setMinMax(true, -1.0f, 1.5f);
    impulse->setup(1, 2.0f, 0.009f, 0.5f);
    Log log;
    log.attach(*impulse);
    // Trace: the push 2.0 scales to 1.0 and moves the value to 1.0. The next push, 0.5, would
    // reach the 1.5 bound, so onCollision fires, the push turns to -0.5 and the value stays where
    // it was. The third tick scales the push to -0.25 and the value drops to 0.75.
    impulse->animate();
    EXPECT_EQ(impulse->getAmount(), 1.0f);
    EXPECT_EQ(impulse->getValue(), 1.0f);
    impulse->animate();
    EXPECT_EQ(impulse->getAmount(), -0.5f);
    EXPECT_EQ(impulse->getValue(), 1.0f);
    impulse->animate();
    EXPECT_EQ(impulse->getAmount(), -0.25f);
    EXPECT_EQ(impulse->getValue(), 0.75f);
    EXPECT_EQ(log.events, "acaa");

    // Without the switch the bounds do nothing.
    impulse->setMinMax(false, -1.0f, 0.1f);
    // Over ten ticks the push adds about 586 (90 + 81 + ...), far beyond the 0.1 maximum, and
    // still no collision fires.
    impulse->setup(1, 100.0f, 0.009f, 0.9f);
    log.events.clear();
    for (int i = 0; i < 10; ++i) impulse->animate();
    EXPECT_EQ(log.events.find('c'), std::string::npos);
    EXPECT_GT(impulse->getValue(), 100.0f);
}

TEST(Impulse, IdleAndUndecayingRuns) {
    // animate() on an idle impulse ends at once; stop() on it calls nothing.
    auto impulse = Impulse::make();
    Log log;
    log.attach(*impulse);
    impulse->stop();
    EXPECT_EQ(log.events, "");
    impulse->animate();
    EXPECT_EQ(log.events, "f");
    EXPECT_TRUE(impulse->isFinished());

    // An intensity of 1 never ends by itself; stop() ends it without onFinished.
    log.events.clear();
    // At intensity 1 the push stays at 0.5 on every tick, so 200 ticks give 200 animations and
    // never a finish.
    impulse->setup(0, 0.5f, 0.009f, 1.0f);
    for (int i = 0; i < 200; ++i) impulse->animate();
    EXPECT_EQ(log.events, std::string(200, 'a'));
    impulse->stop();
    EXPECT_TRUE(impulse->isFinished());
    EXPECT_EQ(impulse->getValue(), 0);
    EXPECT_EQ(log.events.find('f'), std::string::npos);
}

// Puts the main run loop on a ManualClock so tests step time exactly. It holds the started impulse
// only weakly, so TearDown can stop its timer without keeping it alive.
class ImpulseTimer : public testing::Test {
protected:
    void SetUp() override { RunLoop::main().setClock(clock); }
    void TearDown() override {
        // A failed test leaves no timer behind for the next one.
        if (auto impulse = started.lock()) impulse->stop();
        RunLoop::main().setClock(std::make_shared<SystemClock>());
    }
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::weak_ptr<Impulse> started;
};

TEST_F(ImpulseTimer, RunsOnItsTimerAndStaysAliveUntilTheEnd) {
    auto impulse = Impulse::make(0, 1.0f, 0.02f, 0.5f);
    Log log;
    log.attach(*impulse);
    std::weak_ptr<Impulse> alive = started = impulse;
    impulse->start();
    impulse.reset();
    // Four ticks of 0.02 s; the extra microsecond keeps the fourth tick inside the span despite
    // floating-point rounding. The test has dropped its own pointer, so only the running timer
    // keeps the impulse alive here.
    EXPECT_EQ(RunLoop::main().advance(0.02 * 4 + 1e-6), 4u);
    EXPECT_EQ(log.events, "aaaa");
    ASSERT_FALSE(alive.expired());
    // Of the twenty ticks this span could hold, only six fire: five animations and the finishing
    // tick, because the timer stops when the run ends. The impulse is then released.
    EXPECT_EQ(RunLoop::main().advance(0.02 * 20), 6u);
    EXPECT_EQ(log.events, std::string(9, 'a') + "f");
    EXPECT_TRUE(alive.expired());
}
