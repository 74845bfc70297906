#pragma once
// The app's run stopped as a debugger stops it (SIGSTOP) while it writes its sound file,
// continued (SIGCONT) a while later, and judged once it has ended: the tests that include
// this link PkgConfig::SNDFILE themselves (support/SoundFile.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/AppTake.h"
#include "support/ChildProcess.h"
#include "support/CommandOutput.h"
#include "support/PlugInWiring.h"
#include "support/SlowLoad.h"
#include "support/SoundFile.h"
#include "support/TakeJudging.h"
#include "support/TempFolder.h"

namespace StoppedRun {

// The run's --seconds: past any time the plug-in may take to be wired in, however late it
// comes (`PlugInWiring::kGenerousBound`). The test ends the run itself once it has heard
// enough, so that the long bound costs nothing when the plug-in comes early.
inline const std::string kSeconds = "600";

// How long the tests hold the app's load of its plug-in, in seconds (0: as it comes), and
// the environment entries that hold it so, noting the hold in `log` (support/SlowLoad.h).
inline const auto kHeldLoads = testing::Values(0, 20, 30, 60);
inline std::vector<std::string> holdingTheLoad(int seconds, const std::filesystem::path& log) {
    if (seconds == 0) return {};
    return SlowLoad::childEnvironment(std::to_string(seconds), log);
}
inline std::string nameOfHold(const testing::TestParamInfo<int>& held) { return std::to_string(held.param) + "s"; }

// `app` was started with `--offline --demo --seconds kSeconds`, writing `wav`, its standard
// output going to `log` and its standard error to `errors`. Waits until its plug-in is wired
// in and the file holds that, and two seconds of sound, so that the stop comes after the
// wiring: a plug-in that arrives after Play, as where a person presses Play in the window
// while the load is held, is wired in as the loop plays, the player paused at the wiring
// (support/PlugInWiring.h). Then stops it with `stop` (the tests send SIGSTOP: SIGTSTP stops
// only an app that runs as a job of its own, support/ChildProcess.h), continues it after
// `pause`, and once it has played `after` more, ends it with SIGINT. The run ends with status
// 0 and says nothing on standard error; the take is whole (sox reads it without a word),
// holds what was played (the sound before the stop, and after the continue until the end,
// not the pause) as far as the test can tell it from outside, and has no stretch of digital
// silence longer than 5 ms from the stop to its last sound.
inline void expectTheTakeKept(ChildProcess& app, const std::filesystem::path& wav, const std::filesystem::path& log,
                              const std::filesystem::path& errors, int stop, std::chrono::seconds pause,
                              std::chrono::seconds after) {
    using Clock = std::chrono::steady_clock;
    constexpr double kRate = AppTake::kRate;
    const auto secondsSince = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    // How the app ended, when it has, with what it said on standard error.
    const auto account = [&] {
        if (!app.ended()) return std::string("still running");
        app.wait();
        return app.ending() + "\n" + readFile(errors);
    };
    const auto wired = PlugInWiring::awaitTheWiring(app, log, wav);
    ASSERT_TRUE(wired) << "the take did not come to hold the plug-in's wiring; the app: " << account() << "\n"
                       << readFile(log);
    // A generous bound only keeps a broken app from hanging the test.
    const auto twoSecondsOnDisk = Take::awaitSound(
        app, wav, Take::Measure::bytes, 2 * AppTake::kRate * AppTake::kFrameBytes, std::chrono::minutes(1), log);
    ASSERT_FALSE(app.ended()) << account();
    ASSERT_TRUE(twoSecondsOnDisk) << "no two seconds of sound on disk: " << twoSecondsOnDisk.account << "\n"
                                  << readFile(log);

    ASSERT_TRUE(app.stopWith(stop)) << account();
    // What the stopped process has written whole, as its header says.
    const auto before = readSoundFile(wav.string());
    std::this_thread::sleep_for(pause);
    app.signal(SIGCONT);
    const auto continued = Clock::now();
    std::this_thread::sleep_for(after);
    ASSERT_FALSE(app.ended()) << account();
    const auto signalled = Clock::now();
    app.signal(SIGINT);
    const auto status = app.waitAtMost(std::chrono::minutes(3));
    const auto ended = Clock::now();
    ASSERT_TRUE(status) << "still running three minutes after SIGINT";
    EXPECT_EQ(*status, 0) << app.ending();
    EXPECT_EQ(readFile(errors), "");

    const std::string quoted = "'" + wav.string() + "'";
    EXPECT_EQ(commandOutput("sox " + quoted + " -n 2>&1"), "");
    const auto take = readSoundFile(wav.string());
    ASSERT_TRUE(take && before);
    const double length = double(take->info.frames) / kRate;
    const double atStop = double(before->info.frames) / kRate;
    // Before the stop the file lags the sound by what its ring held then; after the continue
    // the sound plays at its pace until the end, which finishes the file.
    EXPECT_GE(length, atStop + secondsSince(continued, signalled) - 1);
    EXPECT_LE(length, atStop + double(AppTake::kRingSeconds) + secondsSince(continued, ended) + 1);
    EXPECT_LE(longestSilenceWithin(*take, std::max(std::size_t(before->info.frames), *wired)),
              std::size_t(kRate * 0.005));
}

}  // namespace StoppedRun
