#pragma once
// Where the app's take holds the wiring of its plug-in, as the app's log and its sound file
// tell it from outside. The demo presses Play once the plug-in is wired in (a loaded machine
// with sanitizers takes up to a minute to load it), unless a person has already; Play pressed
// before then has the plug-in wired in as the sound plays, and the player is paused while the
// graph changes, a stretch of digital silence in the take at the sound rendered by then.
// The tests that include this link PkgConfig::SNDFILE themselves (support/SoundFile.h).

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "support/AppTake.h"
#include "support/ChildProcess.h"
#include "support/TakeJudging.h"
#include "support/TempFolder.h"

namespace PlugInWiring {

// What the app says on standard output as the plug-in is wired in: before Play, when no
// file is loaded yet, or once a file is, the graph changed and the player about to play on.
inline const std::string kBeforePlay =
    "AUEnginePlayer::ERROR: There was a problem with the file processing format or the file is nil (yet).";
inline const std::string kAsItPlays = "AUEnginePlayer: Audio Unit was connected to the main mixer.";

// How long a test waits for the wiring at most: above the minute a loaded machine with
// sanitizers may take to load the plug-in, with a minute a test may hold the load on top.
inline constexpr std::chrono::minutes kGenerousBound{3};

// Waits until `app`, its standard output going to `log` and its take to `wav`
// (support/AppTake.h), has said how its plug-in was wired in and, for a
// wiring as the sound plays, until the file holds the sound up to it, as its header says:
// what was rendered when the line is read is at most what the file held then and what the
// ring held on top. Returns the frame of the take from which on no wiring lies in it, 0 for
// a plug-in wired in before Play; nothing when the app ended first, when the log said that
// the sound stopped before the file held it (`Take::awaitSound`), or at `kGenerousBound`,
// which only keeps a broken app from hanging the test.
inline std::optional<std::size_t> awaitTheWiring(ChildProcess& app, const std::filesystem::path& log,
                                                 const std::filesystem::path& wav) {
    // The block under way as the player plays on, and then some.
    constexpr std::size_t kAfterTheLine = AppTake::kRate / 10;
    const auto giveUp = std::chrono::steady_clock::now() + kGenerousBound;
    for (;;) {
        const bool ended = app.ended();
        // What an app that has ended said is all in its log once `wait` has returned.
        if (ended) app.wait();
        const std::string said = readFile(log);
        if (said.find(kBeforePlay) != std::string::npos) return 0;
        if (said.find(kAsItPlays) != std::string::npos) break;
        if (ended || std::chrono::steady_clock::now() > giveUp) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::size_t from =
        Take::measured(wav, Take::Measure::bytes) / AppTake::kFrameBytes + AppTake::kRingFrames + kAfterTheLine;
    if (!Take::awaitSound(app, wav, Take::Measure::frames, from, giveUp - std::chrono::steady_clock::now(), log))
        return std::nullopt;
    return from;
}

}  // namespace PlugInWiring
