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
#include <thread>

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

// When a run's Play and its end showed in its log: "Audio engine starting." and "Audio
// engine stopping.", each printed from the main queue once its change is made, as a test
// that looks at the log every 10 ms while it waits for the run to end sees them.
struct PlayedSpan {
    std::optional<std::chrono::steady_clock::time_point> played, stopped;

    // Waits at most `bound` for `app`, its standard output going to `log`, to end, watching
    // for the two lines; its status, as `ChildProcess::waitAtMost` gives it.
    std::optional<int> awaitEnd(ChildProcess& app, const std::filesystem::path& log,
                                std::chrono::steady_clock::duration bound) {
        const auto giveUp = std::chrono::steady_clock::now() + bound;
        for (;;) {
            const bool ended = app.ended();
            // What an app that has ended said is all in its log once `wait` has returned.
            if (ended) app.wait();
            const auto now = std::chrono::steady_clock::now();
            const std::string said = readFile(log);
            if (!played && said.find("AUEnginePlayer: Audio engine starting.") != std::string::npos) played = now;
            if (!stopped && said.find("AUEnginePlayer: Audio engine stopping.") != std::string::npos) stopped = now;
            if (ended || now > giveUp) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return app.waitAtMost(std::chrono::milliseconds(0));
    }

    // A take of `frames` holds the span's sound: its length is the time from the Play to
    // the end as seen, within half a second either way. Each line is seen a main queue's
    // turn and a look after its change, and the other's lag offsets it but for what a loaded
    // machine holds the main thread between the two: 24 runs at once on 8 cores beside a
    // build differed by 20 ms at most, and the half second is for a machine far busier.
    // One that stalls the app's render thread for over a second would fail it: the paced
    // render takes such a gap for a stop, and leaves it out.
    void expectTake(std::size_t frames) const {
        ASSERT_TRUE(played && stopped) << "the run's Play or its end was not seen";
        EXPECT_NEAR(double(frames) / AppTake::kRate, seconds(), kRoomSeconds);
    }
    // The seconds from the Play to the end as seen; 0 while either was not.
    double seconds() const { return played && stopped ? std::chrono::duration<double>(*stopped - *played).count() : 0; }
    static constexpr double kRoomSeconds = 0.5;
};

// A demo of a second into `out` after another run there, its output going to "next.log"
// and "next.errors" in `logs`: it ends with status 0, says nothing on standard error and
// leaves a take, whole, of its Play to its end.
inline void expectItsTake(const std::filesystem::path& out, const std::filesystem::path& logs) {
    const auto log = logs / "next.log", errors = logs / "next.errors";
    ChildProcess next({QBP_APP_EXECUTABLE, "--offline", "--demo", "--seconds", "1", "--output-dir", out.string()}, log,
                      {}, errors);
    PlayedSpan span;
    // The bound only keeps an app that never ends from hanging the test.
    const auto status = span.awaitEnd(next, log, std::chrono::minutes(4));
    ASSERT_TRUE(status) << "still running\n" << readFile(log);
    EXPECT_EQ(*status, 0) << readFile(log);
    EXPECT_EQ(readFile(errors), "");
    const auto frames = wholeTake(out / "quolt_brin_phaser.wav");
    ASSERT_TRUE(frames) << readFile(log);
    span.expectTake(*frames);
}

}  // namespace NextRun
