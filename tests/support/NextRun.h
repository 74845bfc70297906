#pragma once
// The app's take as a run leaves it, and a next run into the same folder, judged from
// outside: the tests that include this define QBP_APP_EXECUTABLE and link
// PkgConfig::SNDFILE themselves (support/SoundFile.h).

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "support/AppTake.h"
#include "support/ChildProcess.h"
#include "support/CommandOutput.h"
#include "support/SoundFile.h"
#include "support/TempFolder.h"

namespace NextRun {

// The frames of the take at `wav`, when one is there whole: sox reads it without a word
// and every frame its header declares is in it.
inline std::optional<std::size_t> wholeTake(const std::filesystem::path& wav) {
    if (!std::filesystem::exists(wav) || commandOutput("sox '" + wav.string() + "' -n 2>&1") != "") return std::nullopt;
    const auto sound = readSoundFile(wav.string());
    if (!sound) return std::nullopt;
    return std::size_t(sound->info.frames);
}

// A demo of a second into `out` after another run there, its output going to "next.log"
// and "next.errors" in `logs`: it ends with status 0, says nothing on standard error and
// leaves a take of about a second, whole.
inline void expectItsTake(const std::filesystem::path& out, const std::filesystem::path& logs) {
    const auto log = logs / "next.log", errors = logs / "next.errors";
    ChildProcess next({QBP_APP_EXECUTABLE, "--offline", "--demo", "--seconds", "1", "--output-dir", out.string()}, log,
                      {}, errors);
    // The bound only keeps an app that never ends from hanging the test.
    const auto status = next.waitAtMost(std::chrono::minutes(4));
    ASSERT_TRUE(status) << "still running\n" << readFile(log);
    EXPECT_EQ(*status, 0) << readFile(log);
    EXPECT_EQ(readFile(errors), "");
    const auto frames = wholeTake(out / "quolt_brin_phaser.wav");
    ASSERT_TRUE(frames) << readFile(log);
    // Its second, and what a loaded machine adds as the run ends (the picture is drawn before
    // the sound stops) or takes from a paced render that did not run.
    EXPECT_GE(*frames, AppTake::kRate / 2);
    EXPECT_LE(*frames, 11 * AppTake::kRate);
}

}  // namespace NextRun
