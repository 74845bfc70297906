#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/AnimationSequencer.h"
#include "common/AnimatorChain.h"
#include "common/AnimatorStack.h"
#include "foundation/Print.h"
#include "foundation/RunLoop.h"
#include "support/TextLines.h"

namespace {

constexpr const char* kNoItems = "WARNUNG: Es sind keine Animator Objekte definiert.";

// Collections tick on the main run loop with a manual clock; `ticks(n)` moves it by n
// intervals of the collections' default 0.005 s. Collections made through `make` are
// stopped at the end, so a failed test leaves no timer behind for the next one.
class Collections : public testing::Test {
protected:
    void SetUp() override { RunLoop::main().setClock(clock); }
    void TearDown() override {
        for (auto& stop : stops_) stop();
        RunLoop::main().setClock(std::make_shared<SystemClock>());
    }
    template <class T>
    std::shared_ptr<T> make() {
        auto collection = T::make();
        stops_.push_back([weak = std::weak_ptr<T>(collection)] {
            if (auto c = weak.lock()) c->stop();
        });
        return collection;
    }
    static std::size_t ticks(int n, double interval = double(0.005f)) {
        return RunLoop::main().advance(n * interval + 1e-6);
    }
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();

private:
    std::vector<std::function<void()>> stops_;
};

// Names the animators of a test, to record which item a callback saw.
struct Names {
    std::map<const Animator*, std::string> names;
    AnimatorPtr make(const std::string& name, int64_t frames) {
        auto a = Animator::make(0, 1, frames);
        names[a.get()] = name;
        return a;
    }
    std::string operator()(const AnimatorPtr& a) const { return names.at(a.get()); }
};

}  // namespace

// ---- stack -------------------------------------------------------------------------

TEST_F(Collections, StackRunsItemsSideBySideAndEndsOnTheFirstIdleTick) {
    Names n;
    auto first = n.make("A", 2), second = n.make("B", 4);
    int firstFinished = 0;
    first->onFinished = [&](Animator&, float) { ++firstFinished; };
    auto stack = make<AnimatorStack>();
    stack->add(first);
    stack->add(second);
    stack->add(nullptr);
    EXPECT_EQ(stack->getCount(), 2);

    std::vector<std::string> events;
    stack->onAnimation = [&](AnimatorStack&, const AnimatorPtr& a) { events.push_back("step " + n(a)); };
    stack->onRemovedItem = [&](AnimatorStack& s, const AnimatorPtr& a) {
        events.push_back("removed " + n(a) + " finished " + std::to_string(firstFinished));
        EXPECT_TRUE(a->isFinished());
        (void)s;
    };
    stack->onFinished = [&](AnimatorStack&) { events.push_back("end"); };

    std::weak_ptr<AnimatorStack> alive = stack;
    stack->start();
    stack.reset();  // the timer keeps a running stack alive
    EXPECT_EQ(ticks(5), 5u);
    ASSERT_FALSE(alive.expired());
    EXPECT_EQ(ticks(1), 1u);
    EXPECT_EQ(events,
              (std::vector<std::string>{"step A", "step B", "step A", "step B", "step A", "removed A finished 1",
                                        "step B", "step B", "step B", "removed B finished 1", "end"}));
    EXPECT_TRUE(alive.expired());  // stopped: the timer let go
    EXPECT_EQ(ticks(3), 0u);
}

TEST_F(Collections, StackEdgeCases) {
    // Empty: the first tick ends the run.
    {
        auto stack = make<AnimatorStack>();
        int finished = 0, stepped = 0;
        stack->onFinished = [&](AnimatorStack&) { ++finished; };
        stack->onAnimation = [&](AnimatorStack&, const AnimatorPtr&) { ++stepped; };
        stack->start();
        ticks(3);
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(stepped, 0);
        EXPECT_FALSE(stack->isRunning());
    }
    // A finished item does not delay the end and stays until the final stop; a twice
    // added item is stepped twice a tick and removed once.
    {
        auto idle = Animator::make();
        auto twice = Animator::make(0, 1, 3);
        auto stack = make<AnimatorStack>();
        stack->add(idle);
        stack->add(twice);
        stack->add(twice);
        int removed = 0, finished = 0;
        stack->onRemovedItem = [&](AnimatorStack& s, const AnimatorPtr&) {
            ++removed;
            EXPECT_EQ(s.getCount(), 2);
        };
        stack->onFinished = [&](AnimatorStack& s) {
            ++finished;
            EXPECT_EQ(s.getCount(), 2);  // the idle item and the second entry
        };
        stack->animate();  // steps 1 and 2
        EXPECT_EQ(twice->step(), 2);
        stack->animate();  // step 3, then the finishing step
        EXPECT_TRUE(twice->isFinished());
        EXPECT_EQ(removed, 1);
        EXPECT_EQ(finished, 0);
        stack->animate();
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(stack->getCount(), 0);
    }
    // getItems() is a copy.
    {
        auto stack = make<AnimatorStack>();
        stack->add(Animator::make(0, 1, 1));
        auto items = stack->getItems();
        items.clear();
        EXPECT_EQ(stack->getCount(), 1);
    }
}

TEST_F(Collections, StackStoppedFromOutsideOrFromACallback) {
    // A looping item holds the run until stop(), which calls no onFinished.
    auto looping = Animator::make(0, 1, 2);
    looping->looped = true;
    auto other = Animator::make(0, 1, 5);
    auto stack = make<AnimatorStack>();
    stack->add(looping);
    stack->add(other);
    int finished = 0, stepped = 0;
    stack->onFinished = [&](AnimatorStack&) { ++finished; };
    stack->onAnimation = [&](AnimatorStack&, const AnimatorPtr&) { ++stepped; };
    stack->start();
    ticks(20);
    EXPECT_TRUE(stack->isRunning());
    EXPECT_EQ(stack->getCount(), 1);
    stack->stop();
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(stack->getCount(), 0);
    EXPECT_EQ(ticks(5), 0u);

    // stop() from onAnimation ends the tick at once: nothing more is stepped or ended.
    auto a = Animator::make(0, 1, 3), b = Animator::make(0, 1, 3);
    stack->add(a);
    stack->add(b);
    stepped = 0;
    stack->onAnimation = [&](AnimatorStack& s, const AnimatorPtr&) {
        ++stepped;
        s.stop();
    };
    stack->animate();
    EXPECT_EQ(stepped, 1);
    EXPECT_EQ(a->step(), 0);
    EXPECT_EQ(b->step(), 0);
    EXPECT_EQ(finished, 0);

    // An item added by a callback waits for the next tick.
    auto late = Animator::make(0, 1, 1);
    auto c = Animator::make(0, 1, 1);
    stack->add(c);
    stack->onAnimation = [&](AnimatorStack& s, const AnimatorPtr& item) {
        if (item == c && s.getCount() == 1) s.add(late);
    };
    stack->animate();
    EXPECT_EQ(late->step(), 0);
    stack->animate();
    EXPECT_EQ(late->step(), 1);
}

// ---- chain -------------------------------------------------------------------------

TEST_F(Collections, SynchronousChainRunsItemsInTurn) {
    Names n;
    auto first = n.make("A", 2), second = n.make("B", 3);
    auto chain = make<AnimatorChain>();
    chain->add(first);
    chain->add(second);
    EXPECT_EQ(chain->getCurrentItem(), first);
    std::vector<std::string> events;
    second->onFinished = [&](Animator&, float) { events.push_back("B finished"); };
    chain->onAnimation = [&](AnimatorChain& c, const AnimatorPtr& a) {
        events.push_back(n(a) + std::to_string(c.getCurrentIndex()));
    };
    chain->onFinished = [&](AnimatorChain& c) { events.push_back("end " + std::to_string(c.getCurrentIndex())); };
    chain->start();
    ticks(3);
    EXPECT_EQ(chain->getCurrentIndex(), 1);
    EXPECT_EQ(chain->getCurrentItem(), second);
    ticks(4);
    EXPECT_EQ(events, (std::vector<std::string>{"A0", "A0", "A0", "B1", "B1", "B1", "B1", "B finished", "end 2"}));
    EXPECT_EQ(chain->getCurrentIndex(), 0);
    EXPECT_EQ(chain->getCount(), 2);
    EXPECT_FALSE(chain->isRunning());

    // Run again without rewinding: one finished item per tick.
    events.clear();
    chain->start();
    ticks(2);
    EXPECT_EQ(events, (std::vector<std::string>{"A0", "B1", "end 2"}));
}

TEST_F(Collections, AsynchronousChainStartsOneItemPerTick) {
    auto first = Animator::make(0, 1, 2), second = Animator::make(0, 1, 3);
    auto chain = make<AnimatorChain>();
    chain->async = true;
    chain->add(first);
    chain->add(second);
    int finished = 0;
    chain->onFinished = [&](AnimatorChain&) { ++finished; };
    chain->start();
    ticks(1);
    EXPECT_TRUE(first->isRunning());
    EXPECT_FALSE(second->isRunning());
    ticks(1);
    EXPECT_TRUE(second->isRunning());
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(chain->isRunning());
    // The items go on by themselves on their own 0.009 s timers.
    RunLoop::main().advance(0.009 * 5);
    EXPECT_TRUE(first->isFinished());
    EXPECT_TRUE(second->isFinished());
    EXPECT_EQ(second->getValue(), 1);
}

TEST_F(Collections, BackwardsChainRunsFromTheLastItemToTheFirst) {
    Names n;
    auto a = n.make("A", 1), b = n.make("B", 1), c = n.make("C", 1);
    auto chain = make<AnimatorChain>();
    for (auto& item : {a, b, c}) chain->add(item);
    chain->setBackwards(true);
    EXPECT_EQ(chain->getCurrentIndex(), 0);
    std::string order;
    int finished = 0;
    chain->onAnimation = [&](AnimatorChain&, const AnimatorPtr& item) { order += n(item); };
    chain->onFinished = [&](AnimatorChain&) { ++finished; };
    chain->start();
    ticks(6);
    EXPECT_EQ(order, "CCBBAA");
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(chain->isRunning());
    EXPECT_EQ(chain->getCurrentIndex(), 0);

    // Back to forwards: the index was not moved by either call.
    chain->setBackwards(false);
    EXPECT_EQ(chain->getCurrentIndex(), 0);
    order.clear();
    for (auto& item : {a, b, c}) item->rewind();
    for (int i = 0; i < 6; ++i) chain->animate();
    EXPECT_EQ(order, "AABBCC");
    EXPECT_EQ(finished, 2);
}

TEST_F(Collections, ChainListChanges) {
    StdoutCapture out;
    // An empty started chain warns on every tick and never ends.
    auto chain = make<AnimatorChain>();
    int finished = 0;
    chain->onFinished = [&](AnimatorChain&) { ++finished; };
    chain->start();
    ticks(3);
    EXPECT_EQ(splitLines(out.take()), (std::vector<std::string>{kNoItems, kNoItems, kNoItems}));
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(chain->getCurrentItem(), nullptr);
    chain->stop();

    // Removing items so the index lies beyond the end: the next tick takes the last item.
    auto a = Animator::make(0, 1, 1), b = Animator::make(0, 1, 1), c = Animator::make(0, 1, 1);
    for (auto& item : {a, b, c}) chain->add(item);
    chain->add(nullptr);
    chain->remove(nullptr);
    EXPECT_EQ(chain->getCount(), 3);
    for (int i = 0; i < 5; ++i) chain->animate();  // a done, b done, c stepped once
    EXPECT_EQ(chain->getCurrentIndex(), 2);
    chain->remove(c);
    chain->remove(b);
    EXPECT_EQ(chain->getCurrentItem(), nullptr);
    AnimatorPtr seen;
    chain->onAnimation = [&](AnimatorChain&, const AnimatorPtr& item) { seen = item; };
    chain->animate();
    EXPECT_EQ(seen, a);
    EXPECT_EQ(finished, 1);

    // removeAll() during a run stops it without onFinished.
    chain->add(Animator::make(0, 1, 10));
    chain->start();
    ticks(2);
    chain->removeAll();
    EXPECT_EQ(chain->getCount(), 0);
    EXPECT_FALSE(chain->isRunning());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(out.take(), "");
}

// ---- sequencer -----------------------------------------------------------------------

namespace {
// A at frame 5 over 2 frames, B at frame 1 over 3 frames.
struct Timeline {
    Names n;
    AnimatorPtr a = n.make("A", 2), b = n.make("B", 3);
    std::shared_ptr<AnimationSequencer> seq = AnimationSequencer::make();
    std::map<std::string, int> steps;
    int finished = 0;
    ~Timeline() { seq->stop(); }
    Timeline() {
        seq->add(a, 5);
        seq->add(b, 1);
        seq->onAnimation = [this](AnimationSequencer&, const AnimatorPtr& item) { ++steps[n(item)]; };
        seq->onFinished = [this](AnimationSequencer&) { ++finished; };
    }
};
}  // namespace

TEST_F(Collections, SequencerPlaysTheTimeline) {
    Timeline t;
    EXPECT_EQ(t.seq->getCount(), 2);
    EXPECT_EQ(t.seq->getMaxFrames(), 7);
    t.seq->start();
    std::vector<int64_t> counts, frames;
    for (int i = 1; i <= 7; ++i) {
        ticks(1);
        counts.push_back(t.seq->getCurrentCount());
        frames.push_back(t.seq->getCurrentFrame());
    }
    EXPECT_EQ(counts, (std::vector<int64_t>{1, 1, 1, 0, 1, 1, 0}));
    EXPECT_EQ(frames, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 0}));
    EXPECT_EQ(t.steps, (std::map<std::string, int>{{"A", 3}, {"B", 4}}));
    EXPECT_EQ(t.finished, 1);
    EXPECT_EQ(t.seq->getCurrentIndex(), 0);
    EXPECT_FALSE(t.seq->isRunning());
    EXPECT_TRUE(t.a->isFinished());

    // Rewound, it plays again from frame 0.
    t.seq->rewind();
    t.seq->start();
    ticks(7);
    EXPECT_EQ(t.finished, 2);
    EXPECT_EQ(t.steps, (std::map<std::string, int>{{"A", 6}, {"B", 8}}));
}

TEST_F(Collections, SequencerPauseAndContinue) {
    Timeline t;
    t.seq->start();
    ticks(2);
    t.seq->pause();
    ticks(10);
    EXPECT_EQ(t.seq->getCurrentFrame(), 12);
    EXPECT_EQ(t.steps["B"], 2);
    t.seq->continue_();
    ticks(1);
    EXPECT_EQ(t.steps, (std::map<std::string, int>{{"A", 1}, {"B", 3}}));
    EXPECT_EQ(t.finished, 1);
    EXPECT_FALSE(t.a->isFinished());
    EXPECT_FALSE(t.b->isFinished());

    // The flag survives stop() and start().
    t.seq->pause();
    t.seq->stop();
    t.seq->start();
    ticks(8);
    EXPECT_EQ(t.finished, 1);
    EXPECT_EQ(t.seq->getCurrentFrame(), 8);
    t.seq->stop();
}

TEST_F(Collections, SequencerSeek) {
    {
        Timeline t;
        t.seq->seek(3);
        EXPECT_TRUE(t.b->isFinished());
        EXPECT_FALSE(t.a->isFinished());
        EXPECT_EQ(t.seq->getCurrentIndex(), 1);
        EXPECT_EQ(t.seq->getCurrentFrame(), 3);
        t.seq->start();
        ticks(1);  // frame 4
        EXPECT_EQ(t.seq->getCurrentCount(), 0);
        ticks(1);  // frame 5
        EXPECT_EQ(t.steps, (std::map<std::string, int>{{"A", 1}}));
        ticks(2);
        EXPECT_EQ(t.finished, 1);
        EXPECT_EQ(t.steps["B"], 0);
    }
    {
        Timeline t;
        t.seq->start();
        t.seq->seek(8);  // beyond the length: stops
        EXPECT_FALSE(t.seq->isRunning());
        EXPECT_EQ(t.seq->getCurrentFrame(), 0);
        t.seq->start();
        t.seq->seek(7);
        EXPECT_TRUE(t.seq->isRunning());
        ticks(1);  // frame 8 ends the run
        EXPECT_EQ(t.finished, 1);
    }
    {
        // An active item that seek stops leaves on the next tick after a step that does
        // nothing; one that seek rewinds goes on from its source at once.
        Timeline t;
        t.seq->start();
        ticks(2);
        EXPECT_EQ(t.b->step(), 2);
        t.seq->seek(2);
        ticks(1);
        EXPECT_EQ(t.steps["B"], 3);
        EXPECT_EQ(t.seq->getCurrentCount(), 0);
        t.seq->seek(0);  // B rewound, but no longer active until the search finds it
        t.seq->stop();
    }
}

TEST_F(Collections, SequencerTimelineEdges) {
    StdoutCapture out;
    auto seq = make<AnimationSequencer>();
    seq->add(nullptr, 3);
    seq->animate();
    EXPECT_EQ(splitLines(out.take()),
              (std::vector<std::string>{"FEHLER: Das Animator Objekt ist ungültig.", kNoItems}));
    EXPECT_EQ(seq->getCount(), 0);

    // An item at frame 0 is one step short of its end when the run ends.
    auto x = Animator::make(0, 1, 3);
    int ownFinished = 0, finished = 0;
    x->onFinished = [&](Animator&, float) { ++ownFinished; };
    seq->onFinished = [&](AnimationSequencer&) { ++finished; };
    seq->add(x, 0);
    seq->start();
    ticks(3);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(seq->getCurrentCount(), 1);
    EXPECT_EQ(ownFinished, 0);
    EXPECT_EQ(x->step(), 3);

    // The same animator added twice: once in the active list, at its last start frame.
    auto y = Animator::make(0, 1, 2);
    auto twice = make<AnimationSequencer>();
    twice->add(y, 2);
    twice->add(y, 6);
    EXPECT_EQ(twice->getCount(), 2);
    EXPECT_EQ(y->startFrame(), 6);
    EXPECT_EQ(twice->getMaxFrames(), 8);
    twice->start();
    ticks(6);
    EXPECT_EQ(twice->getCurrentCount(), 1);
    EXPECT_EQ(y->step(), 1);

    // The length never shrinks on remove; removeAll() sets it to 0.
    auto longest = Animator::make(0, 1, 10);
    auto seq2 = make<AnimationSequencer>();
    seq2->add(Animator::make(0, 1, 2), 0);
    seq2->add(longest, 4);
    seq2->remove(longest);
    EXPECT_EQ(seq2->getCount(), 1);
    EXPECT_EQ(seq2->getMaxFrames(), 14);
    seq2->removeAll();
    EXPECT_EQ(seq2->getMaxFrames(), 0);
    EXPECT_EQ(seq2->getCount(), 0);
    twice->stop();
}

TEST_F(Collections, SequencerItemAddedBeforeTheCursorWaits) {
    Names n;
    auto early = n.make("early", 10), late = n.make("late", 10), added = n.make("added", 10);
    auto seq = make<AnimationSequencer>();
    seq->add(early, 1);
    seq->add(late, 3);
    std::map<std::string, int> steps;
    seq->onAnimation = [&](AnimationSequencer&, const AnimatorPtr& item) { ++steps[n(item)]; };
    seq->start();
    ticks(3);
    EXPECT_EQ(seq->getCurrentIndex(), 1);
    seq->add(added, 0);  // sorts in before the cursor
    ticks(3);
    EXPECT_EQ(steps.count("added"), 0u);
    EXPECT_EQ(seq->getCurrentCount(), 2);
    // stop() moves the cursor back, so the next run finds it.
    seq->stop();
    seq->start();
    ticks(1);
    EXPECT_EQ(steps["added"], 1);
    seq->stop();
}
