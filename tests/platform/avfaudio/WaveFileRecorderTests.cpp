// The recorder of a sound file driven directly, as the rendering side drives it: blocks
// pushed into its ring, the writer thread taking them to the file and the reporter naming
// a failure once, with what becomes of the file; a disk that falls behind or stops
// answering (support/SlowDisk.h) holds neither a push that may not wait nor a wait past
// its stall.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "WaveFileChecks.h"
#include "avfaudio/WaveFileRecorder.h"
#include "foundation/Print.h"
#include "support/FileSizeLimit.h"
#include "support/OneCoreInTurn.h"
#include "support/SlowDisk.h"
#include "support/TempFolder.h"
#include "support/UnusableName.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kRate = 48000;

// The ramp in blocks of `frames`, one after another, as the rendering side hands them over.
class RampBlocks {
public:
    explicit RampBlocks(uint32_t frames) : left_(frames), right_(frames) {}
    // The next block, as the channel pointers a push copies from.
    const float* const* next() {
        for (std::size_t i = 0; i < left_.size(); ++i, ++frames_) {
            left_[i] = rampAt(frames_);
            right_[i] = -rampAt(frames_);
        }
        return channels_;
    }
    uint32_t blockFrames() const { return uint32_t(left_.size()); }
    // Frames handed over so far.
    sf_count_t frames() const { return frames_; }

private:
    std::vector<float> left_, right_;
    const float* channels_[2] = {left_.data(), right_.data()};
    sf_count_t frames_ = 0;
};

// A stereo recorder of `wav` that reports to `reports`, opened with a ring of `ringFrames`.
std::unique_ptr<WaveFileRecorder> openRecorder(const std::filesystem::path& wav, FailureReports& reports,
                                               uint64_t ringFrames = kRate * 4, uint64_t dataLimit = 0) {
    auto recorder = std::make_unique<WaveFileRecorder>(wav.string(), kRate, 2);
    recorder->setFailureHandler(reports.handler());
    if (dataLimit) recorder->setDataLimit(dataLimit);
    NSErrorPtr error;
    EXPECT_TRUE(recorder->open(ringFrames, &error));
    return recorder;
}

void pushWaiting(WaveFileRecorder& recorder, RampBlocks& ramp, int blocks) {
    for (int i = 0; i < blocks; ++i) recorder.pushWaitingForRoom(ramp.next(), ramp.blockFrames());
}

}  // namespace

// A file that does not fit on the disk is reported as soon as the write fails, once, by
// another thread, with its name and the reason, and removed rather than left cut short, or
// emptied when it stood there before and was written in place; what comes after does not
// bring it back. One that fits is kept whole.
TEST(WaveFileRecorder, AFileIsWrittenWholeOrReportedAndRemoved) {
    struct Case {
        const char* name;
        int blocks;  // of 512 stereo frames, 4 KB each
        bool inPlace;
        std::string failure;
        const char* outcome;
    };
    for (const Case& c : {Case{"fits", 4, false, "", ""}, Case{"fits in place", 4, true, "", ""},
                          Case{"disk full", 40, false, "File too large", "the file is removed"},
                          Case{"disk full in place", 40, true, "File too large", "the file is emptied"}}) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto wav = folder.path() / "out.wav";
        std::optional<WritableName> there;
        if (c.inPlace) there.emplace(WritableName::Kind::file, wav);
        StdoutCapture capture;
        FailureReports reports;  // outlives the recorder, which may still report as it ends
        auto recorder = openRecorder(wav, reports);
        RampBlocks ramp(512);
        {
            FileSizeLimit full(64 << 10);
            pushWaiting(*recorder, ramp, c.blocks);
            if (!c.failure.empty()) {
                ASSERT_TRUE(waitUntil([&] { return reports.count() > 0; }));
            }
            recorder->waitUntilWritten();
        }
        EXPECT_EQ(recorder->failure(), c.failure);
        // What is said of the file is what the disk holds.
        const auto expectSaid = [&] {
            if (there) {
                EXPECT_EQ(there->changed(), "");
            }
            if (c.failure.empty()) {
                expectWholeRamp(wav, c.blocks * 512);
            } else if (c.inPlace) {
                EXPECT_EQ(readFile(wav), "");
            } else {
                EXPECT_FALSE(std::filesystem::exists(wav));
            }
        };
        expectSaid();
        if (c.failure.empty()) {
            recorder.reset();
            expectSaid();
            EXPECT_EQ(capture.take(), "");
            EXPECT_EQ(reports.count(), 0u);
            continue;
        }
        ASSERT_EQ(reports.lines, std::vector<std::string>{wav.string() + ": " + c.failure});
        ASSERT_EQ(reports.outcomes.size(), 1u);
        const std::string outcome = reports.outcomes[0];
        EXPECT_TRUE(tellsWhatBecameOf(outcome, c.outcome)) << outcome;
        EXPECT_EQ(capture.take(),
                  "AVAudioEngine: could not write " + wav.string() + ": " + c.failure + "; " + outcome + ".\n");
        EXPECT_NE(reports.threads[0], std::this_thread::get_id());
        pushWaiting(*recorder, ramp, 4);
        recorder->waitUntilWritten();
        recorder.reset();
        expectSaid();
        EXPECT_EQ(capture.take(), "");
        EXPECT_EQ(reports.count(), 1u);
    }
}

// On a disk that answers, the writer that finds a write failing removes the file, or
// empties one written in place, before the report is made whenever its turn comes first:
// here every thread of the recorder runs on one core in turn, so the reporter, woken by the
// failure, runs only once the writer waits again. The report then says exactly that it is
// done, never that it will be.
TEST(WaveFileRecorder, AFailedFileIsSaidToBeGoneWhenTheWriterHadItsTurnFirst) {
    for (const auto& [inPlace, outcome] : {std::pair{false, "the file is removed"}, {true, "the file is emptied"}}) {
        SCOPED_TRACE(outcome);
        TempFolder folder;
        const auto wav = folder.path() / "out.wav";
        std::optional<WritableName> there;
        if (inPlace) there.emplace(WritableName::Kind::file, wav);
        StdoutCapture capture;
        FailureReports reports;  // outlives the recorder, which may still report as it ends
        OneCoreInTurn inTurn;    // outlives the recorder's threads, which it makes take turns
        if (!inTurn.refused.empty()) GTEST_SKIP() << "the system refuses " << inTurn.refused;
        auto recorder = openRecorder(wav, reports);
        RampBlocks ramp(512);
        FileSizeLimit full(64 << 10);
        pushWaiting(*recorder, ramp, 40);
        ASSERT_TRUE(waitUntil([&] { return reports.count() > 0; }));
        EXPECT_EQ(reports.outcomes, std::vector<std::string>{outcome});
        EXPECT_EQ(capture.take(),
                  "AVAudioEngine: could not write " + wav.string() + ": File too large; " + outcome + ".\n");
        if (inPlace) {
            EXPECT_EQ(readFile(wav), "");
            EXPECT_EQ(there->changed(), "");
        } else {
            EXPECT_FALSE(std::filesystem::exists(wav));
        }
    }
}

// At the size limit the file is finished there, whole, at once and with one line; what
// comes after is not written. The limit is lowered here to a point inside a block and
// between frames.
TEST(WaveFileRecorder, AFileStopsWholeAtItsSizeLimit) {
    TempFolder folder;
    const auto wav = folder.path() / "out.wav";
    StdoutCapture capture;
    FailureReports reports;
    auto recorder = openRecorder(wav, reports, kRate * 4, 10 * 4096 + 100);
    RampBlocks ramp(512);
    pushWaiting(*recorder, ramp, 11);
    const sf_count_t kept = (10 * 4096 + 96) / 8;
    const std::string said = "AVAudioEngine: " + wav.string() + " holds as much sound as a WAV file can (" +
                             std::to_string(kept * 8) + " bytes); it is finished there and the rest is not written.\n";
    // Finished without a pause.
    EXPECT_TRUE(waitUntil([&] { return !capture.text().empty(); }));
    EXPECT_EQ(declaredFrames(wav), kept);
    EXPECT_EQ(capture.take(), said);

    pushWaiting(*recorder, ramp, 5);
    EXPECT_TRUE(recorder->waitUntilWritten(60s, 60s));
    pushWaiting(*recorder, ramp, 5);
    EXPECT_EQ(recorder->failure(), "");
    recorder.reset();
    EXPECT_EQ(capture.take(), "");
    EXPECT_EQ(reports.count(), 0u);
    expectWholeRamp(wav, kept);
}

// While sound comes the file is whole as far as it has been written: the header follows
// the sound without a pause, so a reader during the take, or after a process that was
// killed, finds what was pushed.
TEST(WaveFileRecorder, AReaderDuringATakeFindsTheFileWholeAndGrowing) {
    TempFolder folder;
    const auto wav = folder.path() / "out.wav";
    FailureReports reports;
    auto recorder = openRecorder(wav, reports);
    RampBlocks ramp(512);
    int done = 0;
    for (int blocks : {4, 10}) {
        SCOPED_TRACE(blocks);
        pushWaiting(*recorder, ramp, blocks - done);
        done = blocks;
        EXPECT_TRUE(waitUntil([&] { return declaredFrames(wav) == blocks * 512; })) << declaredFrames(wav);
        expectWholeRamp(wav, blocks * 512);
    }
}

// A push that may not wait (the rendering side's) and finds the ring full, while the
// writer is held in its first write: the block is lost to the file, which is reported
// once, by another thread, however many blocks follow; once the disk answers the file is
// removed.
TEST(WaveFileRecorder, APushThatFindsTheRingFullGivesOneReport) {
    TempFolder folder;
    const auto wav = folder.path() / "out.wav";
    StdoutCapture capture;
    FailureReports reports;
    HeldDisk disk;
    auto recorder = openRecorder(wav, reports, 4 * 256);
    ASSERT_TRUE(SlowDisk::awaitWaiting(1, 60s));
    RampBlocks ramp(256);
    for (int block = 0; block < 4; ++block) recorder->push(ramp.next(), 256);  // fills the ring
    for (int block = 0; block < 3; ++block) recorder->push(ramp.next(), 256);
    ASSERT_TRUE(waitUntil([&] { return reports.count() > 0; }));
    const std::string reason = "the sound came faster than the disk took it";
    EXPECT_EQ(recorder->failure(), reason);
    EXPECT_EQ(reports.lines[0], wav.string() + ": " + reason);
    EXPECT_EQ(reports.outcomes[0],
              "the file is removed once the disk answers, or left unfinished if the app ends first");
    EXPECT_NE(reports.threads[0], std::this_thread::get_id());
    EXPECT_EQ(capture.take(),
              "AVAudioEngine: could not write " + wav.string() + ": " + reason +
                  "; the file is removed once the disk answers, or left unfinished if the app ends first.\n");
    for (int block = 0; block < 20; ++block) recorder->push(ramp.next(), 256);
    EXPECT_EQ(SlowDisk::waiting(), 1);

    disk.release();
    EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(wav); }));
    recorder.reset();
    EXPECT_EQ(reports.count(), 1u);
    EXPECT_EQ(capture.take(), "");
}

// A push that waits for room (a block rendered by hand) fills the ring while the writer is
// held in its first write, then waits; once the disk answers it goes on where it stopped,
// and the file holds every block, in order.
TEST(WaveFileRecorder, APushWaitingForRoomResumesWhenTheWriterTakes) {
    TempFolder folder;
    const auto wav = folder.path() / "out.wav";
    FailureReports reports;
    HeldDisk disk;
    auto recorder = openRecorder(wav, reports, 4 * 256);
    ASSERT_TRUE(SlowDisk::awaitWaiting(1, 60s));
    RampBlocks ramp(256);
    std::atomic<int> pushed{0};
    std::thread pusher([&] {
        for (int block = 0; block < 8; ++block, ++pushed) recorder->pushWaitingForRoom(ramp.next(), 256);
    });
    // The fifth block finds no room while the disk holds the writer.
    ASSERT_TRUE(waitUntil([&] { return pushed >= 4; }));
    EXPECT_EQ(pushed, 4);
    disk.release();
    EXPECT_TRUE(waitUntil([&] { return pushed == 8; }));
    pusher.join();
    recorder->waitUntilWritten();
    expectWholeRamp(wav, 8 * 256);
    EXPECT_EQ(recorder->failure(), "");
    recorder.reset();
    EXPECT_EQ(reports.count(), 0u);
}

// Where no file could be made, the end's wait has nothing to wait for: it answers at once,
// without a look at the writer (which a loaded machine may keep from its turn for a while,
// and the app would then say that it waits for the disk).
TEST(WaveFileRecorder, AWaitWhereNoFileCouldBeMadeEndsAtOnce) {
    TempFolder folder;
    const auto wav = folder.path() / "out.wav";
    std::filesystem::create_directory(wav);
    StdoutCapture capture;
    FailureReports reports;
    auto recorder = openRecorder(wav, reports);
    ASSERT_TRUE(waitUntil([&] { return !recorder->failure().empty(); }));
    int asked = 0;
    const auto watch = [&](std::chrono::milliseconds) {
        ++asked;
        return std::string();
    };
    EXPECT_TRUE(recorder->waitUntilWritten(WaveFileRecorder::kStall, WaveFileRecorder::kBound, watch));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(recorder->failure(), "Is a directory");
}

// A wait for the file lasts only while the writer makes progress and its watch lets it: a
// slow disk that answers is waited for and the file comes out whole; one that answers
// nothing is given up on after the stall, or as soon as the watch gives a reason, with a
// line that the file is left unfinished, said once: a later wait and the recorder's end do
// not wait for it again. The file stays taken until its writer lets go. Time in which the
// wait did not run at all (the process stopped and continued) is not time the disk took.
TEST(WaveFileRecorder, AWaitForTheFileGivesUpAfterItsStall) {
    struct Case {
        const char* name;
        bool held;
        std::chrono::milliseconds stall;
        const char* failure;
        bool watched = false;  // the watch ends the wait once it has waited a while
        bool stopped = false;  // the wait does not run for longer than its stall, then the disk answers
    };
    // The wait that did not run has a stall shorter than the time it does not run, and long
    // enough for the writer of a busy machine to answer once the disk does.
    for (const Case& c : {Case{"a slow disk", false, 2000ms, ""},
                          Case{"a disk that stopped answering", true, 300ms, "the disk answered nothing for 0.3 s"},
                          Case{"a watch that ends the wait", true, 60000ms, "asked to end", true},
                          Case{"a wait that did not run", true, 1000ms, "", false, true}}) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto wav = folder.path() / "out.wav";
        StdoutCapture capture;
        FailureReports reports;  // outlives the recorder, which may still report as it ends
        auto recorder = openRecorder(wav, reports);
        RampBlocks ramp(512);
        pushWaiting(*recorder, ramp, 20);
        recorder->waitUntilWritten();
        std::unique_ptr<HeldDisk> disk;
        if (c.held) disk = std::make_unique<HeldDisk>();
        else SlowDisk::delay(30ms);
        pushWaiting(*recorder, ramp, 20);
        int asked = 0;
        AVAudioOutputDriver::WaitWatch watch;
        if (c.watched) {
            watch = [&](std::chrono::milliseconds waited) {
                ++asked;
                return std::string(waited >= 200ms ? "asked to end" : "");
            };
        }
        if (c.stopped) {
            // The disk answers at the wait's next look after it runs again.
            watch = [&](std::chrono::milliseconds) {
                if (asked++ == 0) std::this_thread::sleep_for(1500ms);
                else disk->release();
                return std::string();
            };
        }
        const bool written = recorder->waitUntilWritten(c.stall, 60s, watch);
        SlowDisk::delay(0ms);
        if (c.watched) {
            EXPECT_GT(asked, 1);
        }
        EXPECT_EQ(written, !c.held || c.stopped);
        EXPECT_EQ(recorder->failure(), c.failure);
        if (!c.held || c.stopped) {
            recorder.reset();
            EXPECT_EQ(capture.take(), "");
            expectWholeRamp(wav, ramp.frames());
            continue;
        }
        EXPECT_EQ(capture.take(), "AVAudioEngine: could not finish " + wav.string() + ": " + c.failure +
                                      "; the file is left unfinished.\n");
        ASSERT_EQ(reports.count(), 1u);
        EXPECT_EQ(reports.outcomes[0], "the file is left unfinished");
        EXPECT_LT(took([&] { EXPECT_FALSE(recorder->waitUntilWritten(c.stall, 60s)); }), WaveFileRecorder::kStall / 2);
        EXPECT_LT(took([&] { recorder.reset(); }), WaveFileRecorder::kStall / 2);
        EXPECT_EQ(capture.take(), "");
        EXPECT_EQ(reports.count(), 1u);
        // Another recorder cannot have the file while the writer is in its write.
        WaveFileRecorder next(wav.string(), kRate, 2);
        NSErrorPtr error;
        EXPECT_FALSE(next.open(kRate, &error));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), EBUSY);
        disk->release();
        EXPECT_TRUE(waitUntil([&] { return next.open(kRate, nullptr); }));
    }
}
