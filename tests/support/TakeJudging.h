#pragma once
// The app's take judged from outside, as a run writes it and once it is done: how much
// sound its file holds, a wait for more that ends as soon as none can come, whether the
// take is whole, and whether its length is the time its run played. The tests that include
// this link PkgConfig::SNDFILE themselves (support/SoundFile.h).

#include <gtest/gtest.h>

#include <sndfile.h>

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

namespace Take {

// What the app's player says on standard output, from the main queue, once its sound has
// started or stopped.
inline const std::string kSoundStarts = "AUEnginePlayer: Audio engine starting.";
inline const std::string kSoundStops = "AUEnginePlayer: Audio engine stopping.";

// Whether the app's standard output at `log` says that its sound stopped.
inline bool soundStopped(const std::filesystem::path& log) {
    return readFile(log).find(kSoundStops) != std::string::npos;
}

// The frames the header of the WAV file at `wav` declares; 0 while it cannot be read.
inline std::size_t declaredFrames(const std::filesystem::path& wav) {
    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    if (!file) return 0;
    sf_close(file);
    return std::size_t(info.frames);
}

// How a wait measures the sound a take's file holds: its size in bytes, header and all, or
// the frames its header declares, which the app brings up to date as it writes.
enum class Measure { bytes, frames };

inline std::size_t measured(const std::filesystem::path& wav, Measure measure) {
    switch (measure) {
    case Measure::bytes: {
        std::error_code error;
        const auto bytes = std::filesystem::file_size(wav, error);
        return error ? 0 : std::size_t(bytes);
    }
    case Measure::frames: return declaredFrames(wav);
    }
    return 0;
}

// What a wait for sound on disk came to: the sound, or the first sign that it will not come.
struct SoundOnDisk {
    enum class Ending { soundCame, appEnded, soundStopped, boundPassed };
    Ending ending = Ending::soundCame;
    // Which sign it was, and what the file held then, as a failure message says it; empty
    // when the sound came.
    std::string account;

    explicit operator bool() const { return ending == Ending::soundCame; }
};

// Waits until the file at `wav`, the take of `app`, holds at least `atLeast` by `measure`,
// looking every 10 ms. It gives up at once when the app has ended, and, given the app's
// standard output `log`, when the log says that the sound stopped: the runs the tests wait
// on play once, so a stop there, before the wait or during it, means that the sound waited
// for will not be played. `bound` only keeps a broken app from hanging the test.
inline SoundOnDisk awaitSound(ChildProcess& app, const std::filesystem::path& wav, Measure measure, std::size_t atLeast,
                              std::chrono::steady_clock::duration bound, const std::filesystem::path& log = {}) {
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    for (;;) {
        // Looked at before the file, so that the file is seen as the end or the stop left it.
        const bool ended = app.ended();
        // What an app that has ended said is all in its log once `wait` has returned.
        if (ended) app.wait();
        const bool stopped = !log.empty() && soundStopped(log);
        const std::size_t held = measured(wav, measure);
        if (held >= atLeast) return {};
        const bool late = std::chrono::steady_clock::now() > giveUp;
        if (ended || stopped || late) {
            const std::string onDisk = " with " + std::to_string(held) + " of the " + std::to_string(atLeast) + " " +
                                       (measure == Measure::bytes ? "bytes" : "frames") + " waited for on disk";
            if (ended) return {SoundOnDisk::Ending::appEnded, "the app ended (" + app.ending() + ")" + onDisk};
            if (stopped) return {SoundOnDisk::Ending::soundStopped, "the sound stopped" + onDisk};
            return {SoundOnDisk::Ending::boundPassed, "the wait's bound passed" + onDisk};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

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
            if (!played && said.find(kSoundStarts) != std::string::npos) played = now;
            if (!stopped && said.find(kSoundStops) != std::string::npos) stopped = now;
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
    // The span is the `asked` seconds of the run's --seconds, which count from its Play: no
    // shorter, but for the room above, and longer only by what its end takes, which writes
    // the picture of the main screen before it stops the sound.
    void expectSecondsAsked(double asked) const {
        ASSERT_TRUE(played && stopped) << "the run's Play or its end was not seen";
        EXPECT_GE(seconds(), asked - kRoomSeconds);
        EXPECT_LE(seconds(), asked + kEndRoomSeconds) << "the run ended " << seconds() << " s after its Play";
    }
    // The seconds from the Play to the end as seen; 0 while either was not.
    double seconds() const { return played && stopped ? std::chrono::duration<double>(*stopped - *played).count() : 0; }
    static constexpr double kRoomSeconds = 0.5;
    // What the end's picture takes: half a second with sanitizers on an idle machine, and
    // with 24 runs at once beside a build on 8 cores up to 8.3 s. A run that ended after
    // seven times its seconds goes past it from --seconds 2 on.
    static constexpr double kEndRoomSeconds = 10;
};

}  // namespace Take
