// The road from a render thread to the main queue, on one thread: records reach the reader
// in order with the count lost to a full ring after them; raises merge into one run, and a
// post during a run has a run of its own; a reader dropped during a run lives to its end.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/MainQueueRing.h"
#include "dispatch/Dispatch.h"

namespace {

using Ring = MainQueueRing<int, 8>;

// Keeps what each run hands it; `duringRead` runs with each record.
struct Reader {
    Ring ring;
    std::vector<int> read;
    std::vector<uint64_t> lostPerRun;
    std::function<void(int)> duringRead;
    bool* ended = nullptr;

    ~Reader() {
        if (ended) *ended = true;
    }
    void take(int record) {
        read.push_back(record);
        if (duringRead) duringRead(record);
    }
    void finish(uint64_t lost) { lostPerRun.push_back(lost); }

    static std::shared_ptr<Reader> open() {
        auto reader = std::make_shared<Reader>();
        reader->ring.open(reader, &Reader::take, &Reader::finish);
        return reader;
    }
};

class MainQueueRingTest : public testing::Test {
protected:
    void SetUp() override { DispatchQueue::main().drain(); }
};

TEST_F(MainQueueRingTest, RecordsArriveInOrderAndTheCountLostAfterThem) {
    const struct Case {
        const char* name;
        int posted;
        uint64_t lost;
    } cases[] = {
        {"one record", 1, 0},
        {"the ring filled", int(Ring::capacity), 0},
        {"three past full", int(Ring::capacity) + 3, 3},
        {"many past full", 100, 100 - Ring::capacity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reader = Reader::open();
        int kept = 0;
        for (int i = 1; i <= c.posted; ++i) kept += reader->ring.post(i);
        EXPECT_EQ(reader->ring.hasRoom(), c.posted < int(Ring::capacity));
        EXPECT_TRUE(reader->read.empty());
        DispatchQueue::main().drain();
        std::vector<int> expected;
        for (int i = 1; i <= kept; ++i) expected.push_back(i);
        EXPECT_EQ(reader->read, expected);
        EXPECT_EQ(uint64_t(c.posted - kept), c.lost);
        EXPECT_EQ(reader->lostPerRun, std::vector<uint64_t>{c.lost});

        // The next run counts only what was lost since this one, and the ring has room again.
        EXPECT_TRUE(reader->ring.hasRoom());
        EXPECT_TRUE(reader->ring.post(-1));
        DispatchQueue::main().drain();
        EXPECT_EQ(reader->read.back(), -1);
        EXPECT_EQ(reader->lostPerRun, (std::vector<uint64_t>{c.lost, 0}));
    }
}

TEST_F(MainQueueRingTest, PostsBeforeItOpensWaitForTheFirstPostAfter) {
    auto reader = std::make_shared<Reader>();
    EXPECT_FALSE(reader->ring.isOpen());
    EXPECT_TRUE(reader->ring.post(1));
    EXPECT_FALSE(DispatchQueue::main().waitForWork(DispatchQueue::Clock::now()));
    reader->ring.open(reader, &Reader::take, &Reader::finish);
    EXPECT_TRUE(reader->ring.isOpen());
    EXPECT_EQ(DispatchQueue::main().drain(), 0u);
    EXPECT_TRUE(reader->ring.post(2));
    DispatchQueue::main().drain();
    EXPECT_EQ(reader->read, (std::vector<int>{1, 2}));
}

// Posts while a run waits merge into it: the main queue is woken once. A post during a run
// finds the signal clear again, wakes the main queue, and is read in a run of its own.
TEST_F(MainQueueRingTest, ThePostThatFindsTheSignalClearWakesTheMainQueue) {
    const auto reader = Reader::open();
    for (int i = 1; i <= 3; ++i) reader->ring.post(i);
    EXPECT_TRUE(DispatchQueue::main().runOne());
    EXPECT_EQ(reader->read, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(reader->lostPerRun.size(), 1u);
    EXPECT_FALSE(DispatchQueue::main().waitForWork(DispatchQueue::Clock::now()));

    reader->duringRead = [&](int record) {
        if (record == 4) reader->ring.post(5);
    };
    reader->ring.post(4);
    EXPECT_TRUE(DispatchQueue::main().runOne());
    EXPECT_EQ(reader->read.back(), 4);
    EXPECT_TRUE(DispatchQueue::main().waitForWork(DispatchQueue::Clock::now()));
    EXPECT_TRUE(DispatchQueue::main().runOne());
    EXPECT_EQ(reader->read, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(reader->lostPerRun.size(), 3u);
    EXPECT_EQ(DispatchQueue::main().drain(), 0u);
}

// A run holds its reader: dropped by its owner during the run, the reader reads the rest of
// its records and is told the count before it ends, once the run is over.
TEST_F(MainQueueRingTest, AReaderDroppedDuringARunEndsWhenTheRunDoes) {
    bool ended = false;
    auto owner = Reader::open();
    Reader* reader = owner.get();
    reader->ended = &ended;
    std::vector<bool> endedWhileReading;
    reader->duringRead = [&](int record) {
        if (record == 2) owner.reset();
        endedWhileReading.push_back(ended);
    };
    for (int i = 1; i <= 4; ++i) reader->ring.post(i);
    DispatchQueue::main().drain();
    EXPECT_EQ(endedWhileReading, std::vector<bool>(4, false));
    EXPECT_TRUE(ended);
}

// Records still waiting when the reader ends go with it; the run that was coming does
// nothing.
TEST_F(MainQueueRingTest, RecordsWaitingWhenTheReaderEndsAreNeverRead) {
    bool ended = false;
    int reads = 0;
    auto reader = Reader::open();
    reader->ended = &ended;
    reader->duringRead = [&](int) { ++reads; };
    for (int i = 1; i <= 4; ++i) reader->ring.post(i);
    reader.reset();
    EXPECT_TRUE(ended);
    DispatchQueue::main().drain();
    EXPECT_EQ(reads, 0);
}

}  // namespace
