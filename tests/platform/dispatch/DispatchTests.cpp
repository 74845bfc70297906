#include <gtest/gtest.h>

#include <atomic>
#include <memory>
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

TEST(MainQueue, ASignalWakesAWaiter) {
    DispatchSignal signal([] {});
    std::thread t([&] { signal.raise(); });
    // Returns long before the deadline once the raise is seen.
    while (!DispatchQueue::main().waitForWork(DispatchQueue::Clock::now() + std::chrono::hours(1))) {}
    t.join();
    DispatchQueue::main().drain();
}

TEST(SerialQueue, RunsItemsInOrderOffTheCallingThread) {
    DispatchQueue q("test.serial");
    std::vector<int> order;
    std::thread::id worker;
    for (int i = 0; i < 100; ++i) q.async([&, i] { order.push_back(i); worker = std::this_thread::get_id(); });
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
