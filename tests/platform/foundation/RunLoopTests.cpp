/*
 * Tests the main run loop's timers and a throttle against a manual clock that SetUp installs and
 * TearDown swaps back for a system clock. Tests schedule timers through the fixture, move
 * simulated time with advance, runUntil or runDueWork, and check tick counts, order, remaining
 * time and validity. The tests expect advance to return how many ticks it fired. The run loop, its
 * clock and the main queue are shared, so later steps and cases start at whatever time earlier
 * ones left.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dispatch/Dispatch.h"
#include "foundation/RunLoop.h"

class TimerTest : public testing::Test {
protected:
    // The manual clock lets advance move simulated time at once instead of waiting.
    void SetUp() override { RunLoop::main().setClock(clock); }
    void TearDown() override {
        // Every timer made through schedule is invalidated here, so no tick carries into the next
        // test.
        for (auto& t : timers) t->invalidate();
        RunLoop::main().setClock(std::make_shared<SystemClock>());
    }
    // The timer is also kept in timers so TearDown can invalidate it.
    std::shared_ptr<Timer> schedule(TimeInterval interval, bool repeats, Timer::Block block) {
        timers.push_back(Timer::scheduledTimer(interval, repeats, std::move(block)));
        return timers.back();
    }
    // The clock count is divided by 1e9, so a count of 600000000 reads as 0.6.
    double seconds() const { return double(clock->now().count()) / 1e9; }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::vector<std::shared_ptr<Timer>> timers;
};

TEST_F(TimerTest, RepeatingTimerFiresExactlyTheDueTicks) {
    struct Case {
        const char* name;
        TimeInterval interval;
        std::vector<TimeInterval> steps;
        std::vector<int> ticks;
    };
    // For the first case at 0.1 s: 0.05 then 0.05 reaches 0.1 for one tick, 0.0999 reaches 0.1999
    // for none, and 0.0001 reaches 0.2 for one. For the second, 1.0 / 0.005 gives 200.
    const Case cases[] = {
        {"first tick after one interval", 0.1, {0.05, 0.05, 0.0999, 0.0001}, {0, 1, 0, 1}},
        {"many ticks in one step", 0.005, {1.0, 0.5}, {200, 100}},
        {"period longer than the steps", 0.25, {0.1, 0.1, 0.1, 0.2}, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int ticks = 0;
        auto timer = schedule(c.interval, true, [&](const std::shared_ptr<Timer>&) { ++ticks; });
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const int before = ticks;
            EXPECT_EQ(RunLoop::main().advance(c.steps[i]), std::size_t(c.ticks[i])) << "step " << i;
            EXPECT_EQ(ticks - before, c.ticks[i]) << "step " << i;
        }
        timer->invalidate();
        // Once invalidated, even a long advance must fire nothing.
        EXPECT_EQ(RunLoop::main().advance(10.0), 0u);
    }
}

TEST_F(TimerTest, TicksOfSeveralTimersComeInTimeOrderWithTheMainQueueInBetween) {
    std::vector<std::string> log;
    // Times are logged in tenths of a second, rounded, so 0.3 s becomes 3.
    auto note = [&](const std::string& what) { log.push_back(what + "@" + std::to_string(int(seconds() * 10 + 0.5))); };
    schedule(0.3, true, [&](const std::shared_ptr<Timer>&) {
        note("A");
        DispatchQueue::main().async([&] { note("a"); });
    });
    schedule(0.2, true, [&](const std::shared_ptr<Timer>&) { note("B"); });
    RunLoop::main().advance(0.6);
    // At 0.3 the queued a runs before B's 0.4 tick. At 0.6 both timers are due, and a is expected
    // only after both ticks.
    EXPECT_EQ(log, (std::vector<std::string>{"B@2", "A@3", "a@3", "B@4", "A@6", "B@6", "a@6"}));
    EXPECT_DOUBLE_EQ(seconds(), 0.6);
}

TEST_F(TimerTest, OneShotTimerFiresOnceAndIsInvalidated) {
    int ticks = 0;
    auto timer = schedule(1.0, false, [&](const std::shared_ptr<Timer>&) { ++ticks; });
    RunLoop::main().advance(5.0);
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(TimerTest, ClosureKeepsItsOwnerAliveUntilInvalidated) {
    struct Owner {
        std::shared_ptr<Timer> timer;
        int ticks = 0;
    };
    std::weak_ptr<Owner> watch;
    {
        auto owner = std::make_shared<Owner>();
        watch = owner;
        // The closure holds owner and owner holds the timer. The test expects owner to be freed
        // only after the third tick at 0.03 invalidates the timer, not after two ticks at 0.02.
        owner->timer = Timer::scheduledTimer(0.01, true, [owner](const std::shared_ptr<Timer>& t) {
            // Stops itself on the third tick, from inside its own closure.
            if (++owner->ticks == 3) t->invalidate();
        });
    }
    RunLoop::main().advance(0.02);
    EXPECT_FALSE(watch.expired());
    RunLoop::main().advance(1.0);
    EXPECT_TRUE(watch.expired());
}

TEST_F(TimerTest, ClockSwapKeepsTheTimeLeft) {
    int ticks = 0;
    schedule(1.0, true, [&](const std::shared_ptr<Timer>&) { ++ticks; });
    RunLoop::main().advance(0.75);
    // After 0.75 of a 1.0 s period the clock jumps to 100 s. The test expects 0.25 s still left,
    // not a deadline compared against the new time.
    auto later = std::make_shared<ManualClock>();
    later->set(std::chrono::seconds(100));
    RunLoop::main().setClock(later);
    // seconds() then reads the new clock.
    clock = later;
    ASSERT_TRUE(RunLoop::main().timeUntilNextTimer());
    EXPECT_DOUBLE_EQ(*RunLoop::main().timeUntilNextTimer(), 0.25);
    RunLoop::main().advance(0.25);
    EXPECT_EQ(ticks, 1);
}

TEST_F(TimerTest, RunEndsWhenStoppedAndRunUntilMovesTheManualClock) {
    int ticks = 0;
    schedule(0.5, true, [&](const std::shared_ptr<Timer>&) { ++ticks; });
    // A 0.5 s period over 2 s ticks at 0.5, 1.0, 1.5 and 2.0.
    RunLoop::main().runUntil(clock->now() + std::chrono::seconds(2));
    EXPECT_EQ(ticks, 4);
    bool ran = false;
    // Without this stop, run would not return.
    DispatchQueue::main().async([&] {
        ran = true;
        RunLoop::main().stop();
    });
    RunLoop::main().run();
    EXPECT_TRUE(ran);
}

TEST_F(TimerTest, ALateTimerFiresOnceAndGoesOnAtItsNextTick) {
    int ticks = 0;
    schedule(0.1, true, [&](const std::shared_ptr<Timer>&) { ++ticks; });
    // The clock jumps past ten ticks without the loop running, as a busy main thread would.
    clock->advance(std::chrono::milliseconds(1050));
    // Ten ticks are overdue but only one fires. The next stays on the 0.1 grid at 1.1, which is
    // 0.05 away.
    EXPECT_EQ(RunLoop::main().runDueWork(), 1u);
    EXPECT_EQ(ticks, 1);
    EXPECT_NEAR(*RunLoop::main().timeUntilNextTimer(), 0.05, 1e-9);
}

TEST_F(TimerTest, AThrottleActsAtMostOnceAnIntervalAndWhatCameSoonerActsAsItEnds) {
    struct Ask {
        TimeInterval at;
        bool work;  // whether the owner finds something to do when allowed
    };
    struct Case {
        const char* name;
        std::vector<Ask> asks;
        std::vector<TimeInterval> acts;
    };
    // In the last case the ask at 0.0 is allowed but never calls acted, so the ask at 0.3 acts.
    // The one at 0.6 is refused and acts through the timer at 1.3.
    const Case cases[] = {
        {"a lone ask acts at once", {{0.0, true}}, {0.0}},
        {"asks within the interval act once, together, as it ends",
         {{0.0, true}, {0.2, true}, {0.5, true}, {0.9, true}},
         {0.0, 1.0}},
        {"an ask after the interval acts at once", {{0.0, true}, {1.5, true}}, {0.0, 1.5}},
        {"an ask as the interval ends acts at once", {{0.0, true}, {1.0, true}}, {0.0, 1.0}},
        {"an act the timer brought starts the next interval", {{0.0, true}, {0.5, true}, {1.2, true}}, {0.0, 1.0, 2.0}},
        {"an ask allowed without an act starts none", {{0.0, false}, {0.3, true}, {0.6, true}}, {0.3, 1.3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TimeInterval start = seconds();
        Throttle throttle(std::chrono::seconds(1));
        std::vector<TimeInterval> acts;
        std::function<void(bool)> ask = [&](bool work) {
            // The callback handed to allows re-asks with work when the interval ends. acted is
            // only called when the ask is allowed and has work.
            if (!throttle.allows([&] { ask(true); }) || !work) return;
            throttle.acted();
            acts.push_back(seconds() - start);
        };
        for (const Ask& a : c.asks) {
            // Asks are placed relative to the case start because the clock keeps running across
            // cases.
            RunLoop::main().advance(start + a.at - seconds());
            ask(a.work);
        }
        RunLoop::main().advance(5.0);
        EXPECT_FALSE(RunLoop::main().timeUntilNextTimer()) << "a timer still waits";
        ASSERT_EQ(acts.size(), c.acts.size());
        for (std::size_t i = 0; i < acts.size(); ++i) EXPECT_NEAR(acts[i], c.acts[i], 1e-6) << "act " << i;
    }
}
