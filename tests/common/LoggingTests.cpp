/*
 * Checks that safeprint and debugprint print nothing at once. Instead each queues its line on the
 * main dispatch queue, so StdoutCapture sees text only when that queue is drained. Lines keep the
 * order in which they were queued, whichever function or thread sent them, and each is printed
 * exactly as given plus one line feed.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/Logging.h"
#include "dispatch/Dispatch.h"
#include "foundation/Print.h"

class Logging : public testing::Test {
protected:
    void SetUp() override { DispatchQueue::main().drain(); }
    StdoutCapture capture;
};

TEST_F(Logging, LinesFromManyThreadsAppearOnlyWhenTheMainQueueDrainsWholeAndInQueueOrder) {
    std::mutex submitting;
    std::string expected;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                const std::string line = "thread " + std::to_string(t) + " line " + std::to_string(i);
                // The lock makes the order of submission known to the test.
                std::lock_guard lock(submitting);
                // Odd lines use safeprint and even ones debugprint, so the two functions
                // interleave in one queue.
                if (i % 2) safeprint(line);
                else debugprint(line);
                expected += line + "\n";
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(capture.text(), "");
    // One work item per line: 4 threads times 50 lines.
    EXPECT_EQ(DispatchQueue::main().drain(), 200u);
    EXPECT_EQ(capture.text(), expected);
}

TEST_F(Logging, PrintsTheTextAsItIsWithOneLineFeed) {
    struct Case {
        const char* name;
        std::string text;
        std::string printed;
    };
    const Case cases[] = {
        {"empty", "", "\n"},
        {"several lines", "one\ntwo", "one\ntwo\n"},
        {"accented", "Fehler: Übergröße é", "Fehler: Übergröße é\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        safeprint(c.text);
        DispatchQueue::main().drain();
        // take() empties the capture, so each case sees only its own output.
        EXPECT_EQ(capture.take(), c.printed);
    }
}

TEST_F(Logging, BothFunctionsKeepTheirCallOrder) {
    safeprint("a");
    debugprint("b");
    safeprint("c");
    DispatchQueue::main().drain();
    EXPECT_EQ(capture.text(), "a\nb\nc\n");
}

TEST_F(Logging, ALineLoggedOnTheMainQueueWaitsForTheCurrentWorkItem) {
    std::string seenInsideItem = "not run";
    DispatchQueue::main().async([&] {
        debugprint("from the item");
        // The new line is queued behind the item now running, so inside the item the capture is
        // still empty; the same drain then runs the new item.
        seenInsideItem = capture.text();
    });
    DispatchQueue::main().drain();
    EXPECT_EQ(seenInsideItem, "");
    EXPECT_EQ(capture.text(), "from the item\n");
}
