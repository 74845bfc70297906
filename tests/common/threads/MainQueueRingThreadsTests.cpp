// A MainQueueRing's reader dropped on another thread while the main queue runs it: the run
// keeps the reader to its end, and a reader dropped at any moment is read in order or not
// at all, never after it ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/MainQueueRing.h"
#include "dispatch/Dispatch.h"

namespace {

using Ring = MainQueueRing<uint32_t, 64>;

// What a test sees of a reader, kept outside it so it outlives the reader.
struct Probe {
    std::atomic<bool> inRun{false};
    std::atomic<bool> dropped{false};
    std::atomic<int> ends{0};
    std::thread::id endedOn;
    bool holdFirstRead = false;
    // The main thread's alone.
    std::vector<uint32_t> read;
    int readsAfterEnd = 0;
};

struct Reader {
    Ring ring;
    Probe* probe = nullptr;

    ~Reader() {
        probe->endedOn = std::this_thread::get_id();
        probe->ends.fetch_add(1);
    }
    void take(uint32_t record) {
        probe->readsAfterEnd += probe->ends.load() != 0;
        probe->read.push_back(record);
        if (!probe->holdFirstRead || probe->inRun.exchange(true)) return;
        // Hold the run until the other thread has let go of the reader.
        while (!probe->dropped.load()) std::this_thread::yield();
    }
    void finish(uint64_t) { probe->readsAfterEnd += probe->ends.load() != 0; }
};

std::shared_ptr<Reader> openReader(Probe& probe) {
    auto reader = std::make_shared<Reader>();
    reader->probe = &probe;
    reader->ring.open(reader, &Reader::take, &Reader::finish);
    return reader;
}

class MainQueueRingThreads : public testing::Test {
protected:
    void SetUp() override { DispatchQueue::main().drain(); }
};

// Another thread holds the only reference and drops it while the main queue reads: the
// run reads the rest and the reader ends on the main thread, after the run.
TEST_F(MainQueueRingThreads, AReaderDroppedOnAnotherThreadDuringARunEndsAfterTheRun) {
    Probe probe;
    probe.holdFirstRead = true;
    auto reader = openReader(probe);
    for (uint32_t i = 0; i < 3; ++i) reader->ring.post(i);
    std::thread owner([&probe, held = std::move(reader)]() mutable {
        while (!probe.inRun.load()) std::this_thread::yield();
        held.reset();
        probe.dropped.store(true);
    });
    DispatchQueue::main().drain();
    owner.join();
    EXPECT_EQ(probe.read, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(probe.readsAfterEnd, 0);
    EXPECT_EQ(probe.ends.load(), 1);
    EXPECT_EQ(probe.endedOn, std::this_thread::get_id());
}

// A render thread posts a burst, more than the ring holds at times, and drops the reader
// while the main queue keeps running: whatever the moment, records come in the order
// posted, once, and none after the reader ended.
TEST_F(MainQueueRingThreads, ReadersDroppedAtAnyMomentAreReadInOrderOrNotAtAll) {
    std::mt19937 random(61);
    std::uniform_int_distribution<uint32_t> burst(1, 3 * Ring::capacity);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Probe probe;
        auto reader = openReader(probe);
        std::thread render([&probe, count = burst(random), held = std::move(reader)]() mutable {
            for (uint32_t i = 0; i < count; ++i) held->ring.post(i);
            // The render side stops posting before the reader ends.
            held.reset();
        });
        while (probe.ends.load() == 0) {
            DispatchQueue::main().drain();
            std::this_thread::yield();
        }
        render.join();
        DispatchQueue::main().drain();
        EXPECT_EQ(probe.ends.load(), 1);
        EXPECT_EQ(probe.readsAfterEnd, 0);
        EXPECT_TRUE(std::is_sorted(probe.read.begin(), probe.read.end()) &&
                    std::adjacent_find(probe.read.begin(), probe.read.end()) == probe.read.end());
        if (HasFailure()) return;
    }
}

}  // namespace
