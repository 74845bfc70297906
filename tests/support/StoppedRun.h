#pragma once
// The app's run stopped as Ctrl+Z (SIGTSTP) or a debugger (SIGSTOP) stops it while it
// writes its sound file, continued (SIGCONT) a while later, and judged once it has ended: the tests
// that include this link PkgConfig::SNDFILE themselves (support/SoundFile.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "support/ChildProcess.h"
#include "support/CommandOutput.h"
#include "support/PlugInWiring.h"
#include "support/SoundFile.h"
#include "support/TempFolder.h"

namespace StoppedRun {

// `app` was started at `launched` with `--offline --demo --seconds <seconds>`, writing
// `wav`, its standard output going to `log` and its standard error to `errors`. Stops it with
// `stop` once its plug-in is wired in and two seconds of sound are on disk, continues it
// after `pause` and waits for its end. The run ends with status 0 and says nothing on
// standard error; the take is whole (sox reads it without a word), holds what was played
// (the sound before the stop, and after the continue until its seconds ran out, not the
// pause) as far as the test can tell it from outside, and has no stretch of digital silence
// longer than 5 ms from the stop to its last sound. A plug-in that arrives after Play
// rewires the graph as it plays, which is not what is tried here: the stop then waits until
// the file holds that (support/PlugInWiring.h).
inline void expectTheTakeKept(ChildProcess& app, std::chrono::steady_clock::time_point launched,
                              const std::filesystem::path& wav, const std::filesystem::path& log,
                              const std::filesystem::path& errors, int seconds, int stop, std::chrono::seconds pause) {
    using Clock = std::chrono::steady_clock;
    constexpr double kRate = 48000;
    const auto secondsSince = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    // A generous bound only keeps a broken app from hanging the test.
    std::error_code error;
    for (int i = 0; i < 12000 && !std::filesystem::exists(wav, error) && !app.ended(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // How the app ended, when it has, with what it said on standard error.
    const auto account = [&] {
        if (!app.ended()) return std::string("still running");
        app.wait();
        return app.ending() + "\n" + readFile(errors);
    };
    ASSERT_TRUE(std::filesystem::exists(wav, error)) << "no sound file; the app: " << account();
    const auto wired = PlugInWiring::awaitTheWiring(app, log, wav);
    ASSERT_TRUE(wired) << "the plug-in was not wired in; the app: " << account() << "\n" << readFile(log);
    for (int i = 0; i < 1200 && std::filesystem::file_size(wav, error) < 2 * kRate * 8 && !app.ended(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(app.ended()) << account();

    app.signal(stop);
    // What the stopped process has written whole, as its header says.
    const auto before = readSoundFile(wav.string());
    std::this_thread::sleep_for(pause);
    app.signal(SIGCONT);
    const auto continued = Clock::now();
    const auto status = app.waitAtMost(std::chrono::minutes(3));
    const auto ended = Clock::now();
    ASSERT_TRUE(status) << "still running three minutes after the continue";
    EXPECT_EQ(*status, 0) << app.ending();
    EXPECT_EQ(readFile(errors), "");

    const std::string quoted = "'" + wav.string() + "'";
    EXPECT_EQ(commandOutput("sox " + quoted + " -n 2>&1"), "");
    const auto take = readSoundFile(wav.string());
    ASSERT_TRUE(take && before);
    const double length = double(take->info.frames) / kRate;
    const double atStop = double(before->info.frames) / kRate;
    // The seconds count from Play, after the launch; the end stops the sound after the
    // run's picture is written. Before the stop the file lags the sound by what its ring
    // held then (four seconds at most); after the continue the sound plays at its pace.
    EXPECT_GE(length, atStop + std::max(0.0, seconds - secondsSince(launched, continued)) - 1);
    EXPECT_LE(length, atStop + 4 + secondsSince(continued, ended) + 1);
    EXPECT_LE(longestSilenceWithin(*take, std::max(std::size_t(before->info.frames), *wired)),
              std::size_t(kRate * 0.005));
}

}  // namespace StoppedRun
