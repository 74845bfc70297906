// The offline driver's WAV file: opened by the preparation, whole at each stop and while
// it is written, closed with the driver, written by one driver at a time; a file that
// fails, or a name where no file can be written, is reported while the driver plays on; a
// disk that falls behind never holds up the driver. The file's own side is tested on its
// own (WaveFileRecorderTests.cpp, WaveFileWriterTests.cpp).
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "WaveFileChecks.h"
#include "avfaudio/AVAudioOutputDriver.h"
#include "avfaudio/AVAudioPCMBuffer.h"
#include "foundation/Print.h"
#include "support/AppTake.h"
#include "support/FileSizeLimit.h"
#include "support/SlowDisk.h"
#include "support/TempFolder.h"
#include "support/UnusableName.h"

namespace {

// The left channel a rising ramp, the right its negation; copies go on from where any
// of them is.
AVAudioOutputDriver::RenderFunction ramp() {
    auto next = std::make_shared<sf_count_t>(0);
    return [next](AUAudioFrameCount frames, float* const* out) {
        for (AUAudioFrameCount i = 0; i < frames; ++i, ++*next) {
            out[0][i] = rampAt(*next);
            out[1][i] = -rampAt(*next);
        }
    };
}

// A started manual driver writing `wav` and the ramp it renders.
std::pair<std::shared_ptr<AVAudioOfflineDriver>, AVAudioOutputDriver::RenderFunction> startRamp(
    const std::filesystem::path& wav, uint64_t wavDataLimit = 0) {
    auto driver = AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::manual, wav.string());
    if (wavDataLimit) driver->setWavDataLimit(wavDataLimit);
    auto rendered = ramp();
    EXPECT_TRUE(driver->start(rendered, nullptr));
    return {driver, rendered};
}

void renderBlocks(AVAudioOfflineDriver& driver, int blocks) {
    auto buffer = AVAudioPCMBuffer::make(driver.format(), 512);
    for (int i = 0; i < blocks; ++i) ASSERT_TRUE(driver.render(*buffer, 512));
}

}  // namespace

// Two drivers named the same file (spelled differently): the second is refused while the
// first has it, stopped too, so the first's file comes out whole; once the first is gone
// the file is free.
TEST(AVAudioOfflineDriver, OneWaveFileHasOneWriterAtATime) {
    TempFolder folder;
    const std::string wav = (folder.path() / "out.wav").string();
    auto first = AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::manual, wav);
    auto second =
        AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::manual, (folder.path() / "." / "out.wav").string());
    NSErrorPtr error;
    ASSERT_TRUE(first->prepare(&error));
    EXPECT_EQ(declaredFrames(wav), 0);  // prepared: the file is there, empty

    EXPECT_FALSE(second->prepare(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), EBUSY);
    error.reset();
    EXPECT_FALSE(second->start([](AUAudioFrameCount, float* const*) {}, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), EBUSY);

    ASSERT_TRUE(first->start(
        [](AUAudioFrameCount frames, float* const* out) {
            for (AUAudioFrameCount i = 0; i < frames; ++i) out[0][i] = out[1][i] = 0.25f;
        },
        nullptr));
    auto buffer = AVAudioPCMBuffer::make(first->format(), 512);
    for (int block = 0; block < 10; ++block) ASSERT_TRUE(first->render(*buffer, 512));
    first->stop();
    EXPECT_EQ(declaredFrames(wav), 5120);
    error.reset();
    EXPECT_FALSE(second->prepare(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), EBUSY);

    first.reset();
    EXPECT_TRUE(second->prepare(&error));
    second->stop();
    EXPECT_EQ(declaredFrames(wav), 0);
}

// Paced in real time, the file fails the same way: reported and removed while the sound
// goes on, with no stop to bring it out.
TEST(AVAudioOfflineDriver, APacedWaveFileThatFailsIsReportedWhileItPlays) {
    TempFolder folder;
    const auto wav = folder.path() / "out.wav";
    StdoutCapture capture;
    FailureReports reports;  // outlives the driver, which may still report as it ends
    auto driver = AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::realTime, wav.string(), nullptr, 256);
    driver->setWriteFailureHandler(reports.handler());
    std::atomic<int> rendered{0};
    FileSizeLimit full(16 << 10);
    ASSERT_TRUE(driver->start([&](AUAudioFrameCount, float* const*) { ++rendered; }, nullptr));
    ASSERT_TRUE(waitUntil([&] { return reports.count() > 0; }));
    const std::string outcome = reports.outcomes[0];
    EXPECT_TRUE(tellsWhatBecameOf(outcome, "the file is removed")) << outcome;
    EXPECT_TRUE(goneAsSaid(outcome, wav));
    EXPECT_EQ(capture.take(),
              "AVAudioEngine: could not write " + wav.string() + ": File too large; " + outcome + ".\n");
    const int before = rendered;
    EXPECT_TRUE(waitUntil([&] { return rendered > before + 2; }));
    driver->stop();
    EXPECT_EQ(reports.count(), 1u);
    EXPECT_EQ(driver->writeFailure(), "File too large");
}

// A stop pauses the file, whole as it stands, and a start continues it: the file holds
// every block rendered, in order; it is closed whole with the driver.
TEST(AVAudioOfflineDriver, AStartAfterAStopContinuesTheWaveFile) {
    TempFolder folder;
    const auto wav = folder.path() / "out.wav";
    auto [driver, rendered] = startRamp(wav);
    renderBlocks(*driver, 4);
    driver->stop();
    expectWholeRamp(wav, 2048);
    ASSERT_TRUE(driver->start(rendered, nullptr));
    renderBlocks(*driver, 6);
    driver->stop();
    expectWholeRamp(wav, 5120);
    ASSERT_TRUE(driver->start(rendered, nullptr));
    renderBlocks(*driver, 2);
    driver.reset();
    expectWholeRamp(wav, 6144);
}

// Paced in real time, a reader sees the file's length grow while the sound plays.
TEST(AVAudioOfflineDriver, APacedWaveFileGrowsWhileItPlays) {
    TempFolder folder;
    const auto wav = folder.path() / "out.wav";
    auto driver = AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::realTime, wav.string(), nullptr, 256);
    ASSERT_TRUE(driver->start(ramp(), nullptr));
    sf_count_t first = 0;
    ASSERT_TRUE(waitUntil([&] { return (first = declaredFrames(wav)) > 0; }));
    EXPECT_TRUE(waitUntil([&] { return declaredFrames(wav) > first; }));
    driver->stop();
    EXPECT_GT(declaredFrames(wav), first);
}

// A name where no file can be written is reported as soon as the writer finds it, with
// the reason, through the same road as a file that fails; the driver starts and renders
// all the same, at once, and what stands there is left as it is.
TEST(AVAudioOfflineDriver, ANameWhereNoFileCanBeWrittenIsReportedAndLeftAsItIs) {
    for (const auto pacing : {AVAudioOfflineDriver::Pacing::manual, AVAudioOfflineDriver::Pacing::realTime}) {
        for (const auto& row : UnusableName::rows()) {
            // This process writes as itself (the writer's tests take on the user).
            if (row.byPermission && ::geteuid() == 0) continue;
            SCOPED_TRACE(std::string(row.name) + (pacing == AVAudioOfflineDriver::Pacing::manual ? ", by hand" : ""));
            TempFolder folder;
            const auto wav = folder.path() / "out.wav";
            UnusableName there(row.kind, wav);
            StdoutCapture capture;
            FailureReports reports;  // outlives the driver, which may still report as it ends
            auto driver = AVAudioOfflineDriver::make(pacing, wav.string(), nullptr, 256);
            driver->setWriteFailureHandler(reports.handler());
            std::atomic<int> rendered{0};
            ASSERT_TRUE(driver->start([&](AUAudioFrameCount, float* const*) { ++rendered; }, nullptr));
            if (pacing == AVAudioOfflineDriver::Pacing::manual) renderBlocks(*driver, 3);
            ASSERT_TRUE(waitUntil([&] { return reports.count() > 0; }));
            EXPECT_EQ(reports.lines[0], wav.string() + ": " + row.reason);
            EXPECT_EQ(reports.outcomes[0], "nothing is written there");
            EXPECT_EQ(driver->writeFailure(), row.reason);
            EXPECT_EQ(capture.take(), "AVAudioEngine: could not write " + wav.string() + ": " + row.reason +
                                          "; nothing is written there.\n");
            EXPECT_TRUE(waitUntil([&] { return rendered > 2; }));
            driver->stop();
            driver.reset();
            EXPECT_EQ(reports.count(), 1u);
            EXPECT_EQ(capture.take(), "");
            EXPECT_EQ(there.changed(), "");
        }
    }
}

// Paced, a start and a stop never wait for the disk: while a write hangs each returns at
// once (the bound leaves room for a stop's join of the render thread on one loaded core;
// the write hangs for as long as the test holds it). The file keeps every block rendered,
// in order, and is whole once the disk lets the writer go.
TEST(AVAudioOfflineDriver, APacedStartAndStopReturnAtOnceWhileAWriteHangs) {
    using namespace std::chrono_literals;
    TempFolder folder;
    const auto wav = folder.path() / "out.wav";
    constexpr auto kAtOnce = 1s;
    HeldDisk disk;
    auto driver = AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::realTime, wav.string(), nullptr, 256);
    auto ramped = ramp();
    std::atomic<int> blocks{0};
    const AVAudioOutputDriver::RenderFunction rendered = [&](AUAudioFrameCount frames, float* const* out) {
        ramped(frames, out);
        ++blocks;
    };
    // Each take renders a few blocks.
    auto renderSome = [&] {
        const int before = blocks;
        ASSERT_TRUE(waitUntil([&] { return blocks > before + 3; }));
    };
    ASSERT_TRUE(driver->start(rendered, nullptr));
    // Made before its first write, which hangs.
    EXPECT_TRUE(std::filesystem::exists(wav));
    ASSERT_TRUE(SlowDisk::awaitWaiting(1, 60s));
    renderSome();
    for (int take = 0; take < 3; ++take) {
        SCOPED_TRACE(take);
        EXPECT_LT(took([&] { driver->stop(); }), kAtOnce);
        EXPECT_LT(took([&] { ASSERT_TRUE(driver->start(rendered, nullptr)); }), kAtOnce);
        renderSome();
    }
    EXPECT_LT(took([&] { driver->stop(); }), kAtOnce);
    EXPECT_EQ(SlowDisk::waiting(), 1);
    disk.release();
    driver.reset();
    expectWholeRamp(wav, blocks * 256);
}

// A disk that falls four seconds behind the sound: the block that finds the ring full is
// lost to the file, and the file is reported within a second, while the writer is still
// inside its write; the rendering goes on at its pace. Once the disk lets the writer go,
// the file is removed.
TEST(AVAudioOfflineDriver, ADiskThatFallsBehindIsReportedWithinASecondOfTheRingFilling) {
    using namespace std::chrono_literals;
    TempFolder folder;
    const auto wav = folder.path() / "out.wav";
    StdoutCapture capture;
    HeldDisk disk;
    FailureReports reports;  // outlives the driver, which may still report as it ends
    auto driver = AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::realTime, wav.string(), nullptr, 256);
    driver->setWriteFailureHandler(reports.handler());
    // The writer hangs in its first write, the header's, so the ring fills with the block
    // that brings the sound past its length.
    std::atomic<uint64_t> rendered{0};
    std::atomic<std::chrono::steady_clock::rep> filledAt{0};
    ASSERT_TRUE(driver->start(
        [&](AUAudioFrameCount frames, float* const* out) {
            std::fill(out[0], out[0] + frames, 0.0f);
            std::fill(out[1], out[1] + frames, 0.0f);
            if ((rendered += frames) > AppTake::kRingFrames && !filledAt)
                filledAt = std::chrono::steady_clock::now().time_since_epoch().count();
        },
        nullptr));
    ASSERT_TRUE(waitUntil([&] { return reports.count() > 0; }));
    ASSERT_NE(filledAt.load(), 0);
    const auto filled = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(filledAt.load()));
    EXPECT_LT(reports.times[0] - filled, 1s);
    EXPECT_EQ(SlowDisk::waiting(), 1);
    const std::string reason = "the sound came faster than the disk took it";
    EXPECT_EQ(reports.lines[0], wav.string() + ": " + reason);
    EXPECT_EQ(reports.outcomes[0],
              "the file is removed once the disk answers, or left unfinished if the app ends first");
    EXPECT_EQ(capture.take(),
              "AVAudioEngine: could not write " + wav.string() + ": " + reason +
                  "; the file is removed once the disk answers, or left unfinished if the app ends first.\n");
    const uint64_t before = rendered;
    EXPECT_TRUE(waitUntil([&] { return rendered > before + 4 * 256; }));

    disk.release();
    EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(wav); }));
    driver.reset();
    EXPECT_EQ(reports.count(), 1u);
    EXPECT_EQ(capture.take(), "");
}

// A paced render thread that did not run for a second (as in a process stopped and
// continued) goes on at its pace from the moment it runs again, as a device's does: it
// does not render the time it missed at once.
TEST(AVAudioOfflineDriver, APacedThreadThatDidNotRunDoesNotMakeUpTheTime) {
    constexpr AUAudioFrameCount kBlock = 256;
    constexpr int kHeldAt = 10, kTimed = 40;
    auto driver = AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::realTime, {}, nullptr, kBlock);
    std::promise<void> held, measured, release;
    const auto released = release.get_future().share();
    int calls = 0;
    std::vector<std::chrono::steady_clock::time_point> after;  // the render thread's own until the stop
    after.reserve(kTimed);
    ASSERT_TRUE(driver->start(
        [&](AUAudioFrameCount, float* const*) {
            const int call = calls++;
            if (call == kHeldAt) {
                held.set_value();
                released.wait();
            } else if (call > kHeldAt && call <= kHeldAt + kTimed) {
                after.push_back(std::chrono::steady_clock::now());
                if (call == kHeldAt + kTimed) measured.set_value();
            }
        },
        nullptr));
    held.get_future().wait();
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the time it does not run
    release.set_value();
    measured.get_future().wait();
    driver->stop();
    // After the first block, each comes a period after the one before, or later.
    const auto period = std::chrono::duration<double>(kBlock / 48000.0);
    EXPECT_GE(after.back() - after.front(), (kTimed - 2) * period);
}
