/*
 * Checks that numberText gives the shortest round-trip text for doubles and floats, adding ".0" to
 * whole numbers and using exponent form for very large or very small ones. Also checks that
 * stdoutPrintf lines from several threads all reach a StdoutCapture.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "foundation/NumberText.h"
#include "foundation/Print.h"

TEST(NumberText, PrintsShortestRoundTripWithPointZeroOnWholeNumbers) {
    struct Case {
        double value;
        const char* expected;
    };
    // The switch to exponent form shows at both ends: 0.0001 prints plainly but 0.00001 as 1e-05,
    // and 1e15 prints in full with ".0" but 1e16 as 1e+16.
    const Case cases[] = {
        {0.0, "0.0"},       {-0.0, "-0.0"},       {1.0, "1.0"},
        {-2.0, "-2.0"},     {0.1, "0.1"},         {48000.0, "48000.0"},
        {0.0001, "0.0001"}, {0.00001, "1e-05"},   {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},    {123.456, "123.456"}, {-1.5e-7, "-1.5e-07"},
        {1.0 / 0.0, "inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(numberText(c.value), c.expected);
    }
}

TEST(NumberText, FloatsUseTheirOwnShortestDigits) {
    EXPECT_EQ(numberText(0.1f), "0.1");
    EXPECT_EQ(numberText(0.5f), "0.5");
    EXPECT_EQ(numberText(16777216.0f), "16777216.0");
    EXPECT_EQ(numberText(16777218.0f), "1.6777218e+07");
    EXPECT_EQ(numberText(-0.01f), "-0.01");
}

TEST(StdoutWriter, CaptureCollectsWholeLinesFromManyThreads) {
    StdoutCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i) stdoutPrintf("thread %d line %03d\n", t, i);
        });
    for (auto& t : threads) t.join();
    const std::string text = capture.text();
    size_t lines = 0;
    // 4 threads × 100 lines must give 400 newlines.
    for (size_t pos = 0; (pos = text.find('\n', pos)) != std::string::npos; ++pos) ++lines;
    EXPECT_EQ(lines, 400u);
    EXPECT_NE(text.find("thread 3 line 099\n"), std::string::npos);
    print("plain");
    // take returns everything captured so far, including the thread lines, and empties the
    // capture. Cutting at the earlier text's length leaves only print's line, to which print adds
    // a newline.
    EXPECT_EQ(capture.take().substr(text.size()), "plain\n");
    EXPECT_EQ(capture.text(), "");
}
