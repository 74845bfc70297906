// The main run loop against a main queue that never runs dry: its timers still get their
// turn, and the work that keeps coming all runs, in order.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include "dispatch/Dispatch.h"
#include "foundation/RunLoop.h"

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// Reports as a renderer hands them over: a preallocated ring, one writer, one reader.
class ReportRing {
public:
    bool push(uint64_t report) {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == slots_.size()) return false;
        slots_[tail % slots_.size()] = report;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }
    template <class Take>
    void consume(Take take) {
        std::size_t head = head_.load(std::memory_order_relaxed);
        for (const std::size_t tail = tail_.load(std::memory_order_acquire); head != tail; ++head)
            take(slots_[head % slots_.size()]);
        head_.store(head, std::memory_order_release);
    }

private:
    std::array<uint64_t, 1024> slots_{};
    std::atomic<std::size_t> head_{0};
    std::atomic<std::size_t> tail_{0};
};

}  // namespace

// A renderer reports every 200 µs, and each run of the main thread's part returns only
// once the next report is on its way, so the main queue always has one waiting: through a
// ring and a signal, as the render thread reports, or as queued items. A timer on the
// main run loop still fires, and every report arrives, once and in order.
TEST(MainRunLoop, ItsTimersFireWhileReportsComeFasterThanTheMainThreadTakesThem) {
    enum class Road { signal, items };
    for (const Road road : {Road::signal, Road::items}) {
        SCOPED_TRACE(road == Road::signal ? "through a ring and a signal" : "as queued items");
        ReportRing ring;
        std::atomic<uint64_t> posted{0};
        std::atomic<bool> stop{false};
        std::atomic<bool> stopped{false};
        uint64_t received = 0;
        bool inOrder = true;
        const auto take = [&](uint64_t report) {
            inOrder = inOrder && report == received + 1;
            received = report;
        };
        const auto waitForTheNext = [&] {
            while (posted.load() <= received && !stopped.load()) std::this_thread::yield();
        };
        DispatchSignal signal([&] {
            ring.consume(take);
            waitForTheNext();
        });
        const auto start = Steady::now();
        std::thread renderer([&] {
            // A loop that never gets to its timer fails the test here rather than hang it.
            for (uint64_t n = 1; !stop.load() && Steady::now() - start < 30s; ++n) {
                if (road == Road::signal) {
                    while (!ring.push(n)) std::this_thread::yield();
                    signal.raise();
                } else {
                    DispatchQueue::main().async([&, n] {
                        take(n);
                        waitForTheNext();
                    });
                }
                posted.store(n);
                std::this_thread::sleep_for(200us);
            }
            stopped.store(true);
        });
        while (posted.load() == 0) std::this_thread::yield();

        std::optional<Steady::duration> firedAfter;
        const auto timer = Timer::scheduledTimer(0.05, false, [&](const std::shared_ptr<Timer>&) {
            firedAfter = Steady::now() - start;
            stop.store(true);
        });
        while (!(stopped.load() && received == posted.load()) && Steady::now() - start < 60s)
            RunLoop::main().runUntil(RunLoop::main().clock()->now() + 20ms);
        renderer.join();
        timer->invalidate();
        DispatchQueue::main().drain();

        ASSERT_TRUE(firedAfter);
        EXPECT_LT(*firedAfter, 10s);
        EXPECT_EQ(received, posted.load());
        EXPECT_TRUE(inOrder);
    }
}
