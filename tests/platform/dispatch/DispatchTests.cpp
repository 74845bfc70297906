#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "dispatch/Dispatch.h"

TEST(MainQueue, RunsItemsOnlyWhenDrainedInSubmissionOrder) {
    std::vector<int> order;
    for (int i = 0; i < 5; ++i) DispatchQueue::main().async([&order, i] { order.push_back(i); });
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(DispatchQueue::main().drain(), 5u);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(MainQueue, ItemsQueuedWhileDrainingRunInTheSameDrain) {
    std::vector<int> order;
    DispatchQueue::main().async([&] {
        order.push_back(1);
        DispatchQueue::main().async([&] { order.push_back(3); });
    });
    DispatchQueue::main().async([&] { order.push_back(2); });
    DispatchQueue::main().drain();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// A turn past its deadline runs the raised signals' handlers and one item; the items left
// keep their place, ahead of those queued meanwhile, for the next turn.
TEST(MainQueue, ATurnPastItsDeadlineLeavesTheRestInOrder) {
    std::vector<int> order;
    DispatchSignal signal([&] { order.push_back(0); });
    for (int i = 1; i <= 3; ++i)
        DispatchQueue::main().async([&order, i] {
            order.push_back(i);
            DispatchQueue::main().async([&order, i] { order.push_back(10 + i); });
        });
    signal.raise();
    EXPECT_EQ(DispatchQueue::main().runQueued(DispatchQueue::Clock::now()), 2u);
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    EXPECT_EQ(DispatchQueue::main().runQueued(DispatchQueue::Clock::now() + std::chrono::hours(1)), 3u);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 11}));
    EXPECT_EQ(DispatchQueue::main().drain(), 2u);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 11, 12, 13}));
}

TEST(MainQueue, SyncFromAnotherThreadWaitsForTheDrain) {
    std::atomic<bool> ran{false};
    std::thread t([&] { DispatchQueue::main().sync([&] { ran = true; }); });
    while (!ran) {
        DispatchQueue::main().waitForWork(DispatchQueue::Clock::now() + std::chrono::milliseconds(50));
        DispatchQueue::main().drain();
    }
    t.join();
    EXPECT_TRUE(ran);
}

TEST(MainQueue, RaisesOfASignalMergeIntoOneRunOfItsHandler) {
    int runs = 0;
    auto signal = std::make_unique<DispatchSignal>([&] { ++runs; });
    std::thread t([&] {
        for (int i = 0; i < 100; ++i) signal->raise();
    });
    t.join();
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(DispatchQueue::main().waitForWork(DispatchQueue::Clock::now()));
    EXPECT_EQ(DispatchQueue::main().drain(), 1u);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(DispatchQueue::main().drain(), 0u);

    signal->raise();
    signal.reset();
    DispatchQueue::main().drain();
    EXPECT_EQ(runs, 1);
}

TEST(MainQueue, ARaiseWakesTheMainQueueOnlyWhenItsSignalWasClear) {
    // The first handler raises the second, which waits for its run in the same turn: that
    // raise finds it set and leaves the main queue asleep.
    int secondRuns = 0;
    DispatchSignal* second = nullptr;
    DispatchSignal first([&] { second->raise(); });
    DispatchSignal secondSignal([&] { ++secondRuns; });
    second = &secondSignal;
    first.raise();
    secondSignal.raise();
    EXPECT_TRUE(DispatchQueue::main().runOne());
    EXPECT_EQ(secondRuns, 1);
    EXPECT_FALSE(DispatchQueue::main().waitForWork(DispatchQueue::Clock::now()));
    EXPECT_EQ(DispatchQueue::main().drain(), 0u);
}

TEST(MainQueue, ASignalWakesAWaiter) {
    DispatchSignal signal([] {});
    std::thread t([&] { signal.raise(); });
    // Returns long before the deadline once the raise is seen.
    while (!DispatchQueue::main().waitForWork(DispatchQueue::Clock::now() + std::chrono::hours(1))) {
    }
    t.join();
    DispatchQueue::main().drain();
}

TEST(SerialQueue, RunsItemsInOrderOffTheCallingThread) {
    DispatchQueue q("test.serial");
    std::vector<int> order;
    std::thread::id worker;
    for (int i = 0; i < 100; ++i)
        q.async([&, i] {
            order.push_back(i);
            worker = std::this_thread::get_id();
        });
    q.sync([] {});
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_EQ(q.label(), "test.serial");
    EXPECT_EQ(q.syncValue([&] { return q.isCurrent(); }), true);
    EXPECT_FALSE(q.isCurrent());
}

TEST(GlobalQueue, RunsEveryItem) {
    std::atomic<int> count{0};
    DispatchQueue done("test.done");
    for (int i = 0; i < 64; ++i) DispatchQueue::global().async([&] { ++count; });
    while (count < 64) std::this_thread::yield();
    EXPECT_EQ(count, 64);
}

namespace {

// A gate items wait at until the test opens it, counting who arrived and who went through.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    std::size_t arrived = 0;
    std::size_t passed = 0;

    void pass() {
        std::unique_lock lock(mutex);
        ++arrived;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
        ++passed;
        changed.notify_all();
    }
    void openNow() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    void waitUntil(std::size_t Gate::*counter, std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return this->*counter >= count; });
    }
    std::size_t get(std::size_t Gate::*counter) {
        std::lock_guard lock(mutex);
        return this->*counter;
    }
};

}  // namespace

TEST(ConcurrentQueue, StartsAThreadOnlyWhenAnItemWaitsAndEveryThreadIsBusy) {
    struct Case {
        std::size_t width, items;
    };
    for (const Case c : {Case{1, 3}, Case{3, 1}, Case{3, 2}, Case{3, 5}, Case{8, 8}}) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << ", items " << c.items);
        const std::size_t busy = std::min(c.width, c.items);
        Gate gate;
        {
            DispatchQueue q("test.width", c.width);
            EXPECT_EQ(q.threadCount(), 0u);
            for (std::size_t i = 0; i < c.items; ++i) q.async([&] { gate.pass(); });
            // Every item so far holds its thread at the gate, so each one queued needed a new thread.
            EXPECT_EQ(q.threadCount(), busy);
            gate.waitUntil(&Gate::arrived, busy);
            EXPECT_EQ(gate.get(&Gate::arrived), busy);
            gate.openNow();
            gate.waitUntil(&Gate::passed, c.items);
            EXPECT_EQ(q.threadCount(), busy);
        }
        EXPECT_EQ(gate.get(&Gate::passed), c.items);
    }
}

TEST(ConcurrentQueue, AnItemWaitingForAnotherItemGetsItAThreadUpToTheWidth) {
    // Item i queues item i + 1 and waits for it, so every item holds a thread until the
    // last one runs. Shared state: a waiter that gives up must not outlive what it reads.
    struct Chain {
        explicit Chain(std::size_t depth) : done(depth) {}
        std::vector<std::promise<void>> done;
        void step(DispatchQueue& q, std::size_t i, const std::shared_ptr<Chain>& self) {
            if (i + 1 < done.size()) {
                auto next = done[i + 1].get_future();
                q.async([&q, i, self] { self->step(q, i + 1, self); });
                if (next.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return;
            }
            done[i].set_value();
        }
    };
    struct Case {
        const char* name;
        DispatchQueue& queue;
        std::size_t depth;
    };
    DispatchQueue four("test.chain", 4);
    // The global queue's width is at least two.
    for (const Case& c : {Case{"private", four, 4}, Case{"global", DispatchQueue::global(), 2}}) {
        SCOPED_TRACE(c.name);
        auto chain = std::make_shared<Chain>(c.depth);
        auto first = chain->done[0].get_future();
        c.queue.async([&q = c.queue, chain] { chain->step(q, 0, chain); });
        EXPECT_EQ(first.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }
    EXPECT_EQ(four.threadCount(), 4u);
}

TEST(ConcurrentQueue, EndingRunsEverythingStillQueued) {
    for (const std::size_t width : {std::size_t{1}, std::size_t{3}}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        Gate gate;
        std::atomic<std::size_t> ran{0};
        auto q = std::make_unique<DispatchQueue>("test.ending", width);
        for (std::size_t i = 0; i < width; ++i) q->async([&] { gate.pass(); });
        for (int i = 0; i < 20; ++i) q->async([&] { ++ran; });
        gate.waitUntil(&Gate::arrived, width);
        // The gate opens while the queue is ending, with the twenty items still queued
        // behind the busy threads (or, rarely, just before it ends: they run either way).
        std::thread opener([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            gate.openNow();
        });
        q.reset();
        EXPECT_EQ(ran.load(), 20u);
        opener.join();
    }
}

TEST(ConcurrentQueue, SyncOnAQueueWithRoomRunsOnTheCallerWithoutStartingAThread) {
    for (const std::size_t width : {std::size_t{1}, std::size_t{3}}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        DispatchQueue q("test.sync", width);
        std::thread::id ranOn;
        bool current = false;
        q.sync([&] {
            ranOn = std::this_thread::get_id();
            current = q.isCurrent();
        });
        EXPECT_EQ(ranOn, std::this_thread::get_id());
        EXPECT_TRUE(current);
        EXPECT_FALSE(q.isCurrent());
        EXPECT_EQ(q.threadCount(), 0u);
    }
}

TEST(SerialQueue, AnItemQueuedDuringASyncOnTheCallerRunsAfterIt) {
    DispatchQueue q("test.sync-order");
    Gate gate;
    std::mutex orderMutex;
    std::vector<int> order;
    const auto note = [&](int step) {
        std::lock_guard lock(orderMutex);
        order.push_back(step);
    };
    std::thread caller([&] {
        q.sync([&] {
            gate.pass();
            note(1);
        });
    });
    gate.waitUntil(&Gate::arrived, 1);
    std::promise<void> ran;
    q.async([&] {
        note(2);
        ran.set_value();
    });
    // The item must wait for the sync; a queue that ran it now would have done so by then.
    ran.get_future().wait_for(std::chrono::milliseconds(50));
    gate.openNow();
    caller.join();
    q.sync([] {});
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}
