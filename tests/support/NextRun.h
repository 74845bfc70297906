#pragma once
// A next run into another run's folder, its take judged from outside (support/TakeJudging.h):
// the tests that include this define QBP_APP_EXECUTABLE and link PkgConfig::SNDFILE
// themselves (support/SoundFile.h).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/ChildProcess.h"
#include "support/TakeJudging.h"
#include "support/TempFolder.h"

namespace NextRun {

// A demo of two seconds into `out` after another run there, its output going to "next.log"
// and "next.errors" in `logs`: it ends with status 0 within its seconds, says nothing on
// standard error and leaves a take, whole, of its Play to its end.
inline void expectItsTake(const std::filesystem::path& out, const std::filesystem::path& logs) {
    const auto log = logs / "next.log", errors = logs / "next.errors";
    ChildProcess next({QBP_APP_EXECUTABLE, "--offline", "--demo", "--seconds", "2", "--output-dir", out.string()}, log,
                      {}, errors);
    Take::PlayedSpan span;
    // The bound only keeps an app that never ends from hanging the test.
    const auto status = span.awaitEnd(next, log, std::chrono::minutes(4));
    ASSERT_TRUE(status) << "still running\n" << readFile(log);
    EXPECT_EQ(*status, 0) << readFile(log);
    EXPECT_EQ(readFile(errors), "");
    const auto frames = Take::wholeTake(out / "quolt_brin_phaser.wav");
    ASSERT_TRUE(frames) << readFile(log);
    span.expectTake(*frames);
    span.expectSecondsAsked(2);
}

}  // namespace NextRun
