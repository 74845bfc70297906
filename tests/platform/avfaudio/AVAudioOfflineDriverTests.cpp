// The offline driver's WAV file: opened by the preparation, whole at each stop and while
// it is written, closed with the driver, written by one driver at a time, and whole or
// reported and removed as soon as it fails; a name where no file can be written is
// reported and left as it is; a disk that falls behind never holds up the driver.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "avfaudio/AVAudioOutputDriver.h"
#include "avfaudio/AVAudioPCMBuffer.h"
#include "avfaudio/WaveFileRecorder.h"
#include "avfaudio/WaveFileWriter.h"
#include "foundation/FileIO.h"
#include "foundation/Print.h"
#include "support/CommandOutput.h"
#include "support/FileSizeLimit.h"
#include "support/SlowDisk.h"
#include "support/TempFolder.h"
#include "support/UnusableName.h"

namespace {

// Frames of the WAV file at `path` as its header declares them; -1 when unreadable.
sf_count_t declaredFrames(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return -1;
    sf_close(file);
    return info.frames;
}

// Whether `condition` came true within a generous bound, which only keeps a broken driver
// from hanging the test.
bool waitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 6000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// The failures a driver reported through its handler, what became of each file, and the
// threads and times they came at.
struct FailureReports {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::string> outcomes;
    std::vector<std::thread::id> threads;
    std::vector<std::chrono::steady_clock::time_point> times;

    AVAudioOutputDriver::WriteFailureHandler handler() {
        return [this](const std::string& path, const std::string& reason, const std::string& outcome) {
            std::lock_guard lock(mutex);
            lines.push_back(path + ": " + reason);
            outcomes.push_back(outcome);
            threads.push_back(std::this_thread::get_id());
            times.push_back(std::chrono::steady_clock::now());
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return lines.size();
    }
};

// Frame i of the ramp: exact in float, so what is read back must equal it.
float rampAt(sf_count_t frame) { return float(frame) / 1048576.0f; }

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

// The file is whole (its sizes agree with its length), libsndfile reads it as float with
// exactly the ramp's first `frames` frames, and sox reads it without a word.
void expectWholeRamp(const std::filesystem::path& wav, sf_count_t frames) {
    const std::string bytes = readFile(wav);
    ASSERT_GE(bytes.size(), 12u);
    auto u32 = [&](std::size_t at) {
        uint32_t value = 0;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    EXPECT_EQ(u32(4), bytes.size() - 8);

    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_TRUE(file) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(info.frames, frames);
    std::vector<float> samples(std::size_t(frames) * 2 + 2);
    EXPECT_EQ(sf_readf_float(file, samples.data(), frames + 1), frames);
    sf_close(file);
    for (sf_count_t i = 0; i < frames; ++i) {
        ASSERT_EQ(samples[std::size_t(i) * 2], rampAt(i)) << i;
        ASSERT_EQ(samples[std::size_t(i) * 2 + 1], -rampAt(i)) << i;
    }

    if (!haveCommand("sox")) return;
    // sox warns on standard error about any header it has to guess around.
    EXPECT_EQ(commandOutput("sox '" + wav.string() + "' -n 2>&1"), "");
    EXPECT_EQ(commandOutput("soxi -s '" + wav.string() + "' 2>&1"), std::to_string(frames) + "\n");
    EXPECT_EQ(commandOutput("soxi -e '" + wav.string() + "' 2>&1"), "Floating Point PCM\n");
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

// A sound file that does not fit on the disk is reported as soon as the write fails, with
// its name and the reason, and removed rather than left cut short, while the driver still
// runs; one that fits is kept whole.
TEST(AVAudioOfflineDriver, AWaveFileIsWrittenWholeOrReportedAndRemoved) {
    struct Case {
        const char* name;
        int blocks;  // of 512 stereo frames, 4 KB each
        std::string failure;
    };
    for (const Case& c : {Case{"fits", 4, ""}, Case{"disk full", 40, "File too large"}}) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto wav = folder.path() / "out.wav";
        StdoutCapture capture;
        FailureReports reports;  // outlives the driver, which may still report as it ends
        auto driver = AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::manual, wav.string());
        driver->setWriteFailureHandler(reports.handler());
        auto buffer = AVAudioPCMBuffer::make(driver->format(), 512);
        const std::string line =
            "AVAudioEngine: could not write " + wav.string() + ": " + c.failure + "; the file is removed.\n";
        {
            FileSizeLimit full(64 << 10);
            ASSERT_TRUE(driver->start(
                [](AUAudioFrameCount frames, float* const* out) {
                    std::fill(out[0], out[0] + frames, 0.25f);
                    std::fill(out[1], out[1] + frames, -0.25f);
                },
                nullptr));
            for (int i = 0; i < c.blocks; ++i) ASSERT_TRUE(driver->render(*buffer, 512));
            if (!c.failure.empty()) {
                // Before any stop: reported once, by the thread that writes the file.
                ASSERT_TRUE(waitUntil([&] { return reports.count() > 0; }));
                EXPECT_EQ(driver->writeFailure(), c.failure);
                EXPECT_FALSE(std::filesystem::exists(wav));
                EXPECT_EQ(capture.take(), line);
                ASSERT_EQ(reports.lines, std::vector<std::string>{wav.string() + ": " + c.failure});
                EXPECT_EQ(reports.outcomes, std::vector<std::string>{"the file is removed"});
                EXPECT_NE(reports.threads[0], std::this_thread::get_id());
            }
            driver->stop();
        }
        EXPECT_EQ(driver->writeFailure(), c.failure);
        if (c.failure.empty()) {
            SF_INFO info{};
            SNDFILE* written = sf_open(wav.c_str(), SFM_READ, &info);
            ASSERT_TRUE(written);
            EXPECT_EQ(info.frames, c.blocks * 512);
            sf_close(written);
            EXPECT_EQ(capture.take(), "");
        } else {
            EXPECT_FALSE(std::filesystem::exists(wav));
            EXPECT_EQ(capture.take(), "");
            // Later takes of the run do not bring back a file that lost sound.
            ASSERT_TRUE(driver->start([](AUAudioFrameCount, float* const*) {}, nullptr));
            ASSERT_TRUE(driver->render(*buffer, 512));
            driver.reset();
            EXPECT_FALSE(std::filesystem::exists(wav));
            EXPECT_EQ(capture.take(), "");
        }
        EXPECT_EQ(reports.count(), c.failure.empty() ? 0u : 1u);
    }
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
    EXPECT_FALSE(std::filesystem::exists(wav));
    EXPECT_EQ(capture.take(),
              "AVAudioEngine: could not write " + wav.string() + ": File too large; the file is removed.\n");
    const int before = rendered;
    EXPECT_TRUE(waitUntil([&] { return rendered > before + 2; }));
    driver->stop();
    EXPECT_EQ(reports.count(), 1u);
    EXPECT_EQ(driver->writeFailure(), "File too large");
}

// Float samples as the WAV rules ask: an 18-byte "fmt " chunk with an extension size of 0
// and a "fact" chunk with the frame count, before the data.
TEST(AVAudioOfflineDriver, TheWaveFileHasTheFloatLayoutEveryReaderTakes) {
    TempFolder folder;
    const auto wav = folder.path() / "out.wav";
    auto [driver, rendered] = startRamp(wav);
    renderBlocks(*driver, 10);
    driver->stop();
    expectWholeRamp(wav, 5120);

    const std::string bytes = readFile(wav);
    ASSERT_EQ(bytes.size(), 58u + 5120 * 8);
    auto u16 = [&](std::size_t at) { return uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8; };
    auto u32 = [&](std::size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    EXPECT_EQ(bytes.substr(12, 4), "fmt ");
    EXPECT_EQ(u32(16), 18u);
    EXPECT_EQ(u16(20), 3);  // IEEE float
    EXPECT_EQ(u16(32), 8);  // bytes per frame
    EXPECT_EQ(u16(36), 0);  // extension size
    EXPECT_EQ(bytes.substr(38, 4), "fact");
    EXPECT_EQ(u32(42), 4u);
    EXPECT_EQ(u32(46), 5120u);
    EXPECT_EQ(bytes.substr(50, 4), "data");
    EXPECT_EQ(u32(54), 5120u * 8);
}

// At the size limit the file is finished there, whole, at once and with one line; the
// sound goes on and nothing more is written. The limit is lowered here to a point inside
// a block and between frames.
TEST(AVAudioOfflineDriver, AWaveFileStopsWholeAtItsSizeLimit) {
    TempFolder folder;
    const auto wav = folder.path() / "out.wav";
    StdoutCapture capture;
    auto [driver, rendered] = startRamp(wav, 10 * 4096 + 100);
    renderBlocks(*driver, 11);
    const sf_count_t kept = (10 * 4096 + 96) / 8;
    const std::string said = "AVAudioEngine: " + wav.string() + " holds as much sound as a WAV file can (" +
                             std::to_string(kept * 8) + " bytes); it is finished there and the rest is not written.\n";
    // Finished before the stop.
    EXPECT_TRUE(waitUntil([&] { return !capture.text().empty(); }));
    EXPECT_EQ(declaredFrames(wav), kept);
    EXPECT_EQ(capture.take(), said);

    renderBlocks(*driver, 5);
    driver->stop();
    ASSERT_TRUE(driver->start(rendered, nullptr));  // and after a stop
    renderBlocks(*driver, 5);
    EXPECT_EQ(driver->writeFailure(), "");
    driver.reset();
    EXPECT_EQ(capture.take(), "");
    expectWholeRamp(wav, kept);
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

// While a take plays the file is whole as far as it has been written: the header follows
// the sound without a stop and without another render call, so a reader during the take,
// or after a run that was killed, finds what was rendered.
TEST(AVAudioOfflineDriver, AReaderDuringATakeFindsTheFileWholeAndGrowing) {
    TempFolder folder;
    const auto wav = folder.path() / "out.wav";
    auto [driver, rendered] = startRamp(wav);
    int done = 0;
    for (int blocks : {4, 10}) {
        SCOPED_TRACE(blocks);
        renderBlocks(*driver, blocks - done);
        done = blocks;
        EXPECT_TRUE(waitUntil([&] { return declaredFrames(wav) == blocks * 512; })) << declaredFrames(wav);
        expectWholeRamp(wav, blocks * 512);
    }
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

// The format's own limit: the last whole frame whose end a 32-bit RIFF size still holds.
TEST(WaveFileWriter, TheLimitIsTheLastWholeFrameARiffSizeHolds) {
    TempFolder folder;
    for (uint16_t channels : {1, 2, 6}) {
        SCOPED_TRACE(channels);
        WaveFileWriter writer;
        ASSERT_EQ(writer.create((folder.path() / "limit.wav").string(), 48000, channels), 0);
        const uint64_t frameBytes = channels * 4u;
        const uint64_t riffBytes = writer.dataLimit() + WaveFileWriter::kHeaderBytes - 8;
        EXPECT_EQ(writer.dataLimit() % frameBytes, 0u);
        EXPECT_LE(riffBytes, 0xFFFFFFFFu);
        EXPECT_GT(riffBytes + frameBytes, 0xFFFFFFFFu);
    }
}

// Whatever stands at the name, only a regular file that the writer makes is written: a
// file there is replaced (keeping its permissions), a link is followed to the file it
// names and kept; anything else is refused before it is opened, so opening never blocks
// on a FIFO, and it is left as it is.
TEST(WaveFileWriter, WritesOnlyARegularFileItMakesAndLeavesAnythingElseAsItIs) {
    for (const auto& row : UnusableName::rows()) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        const auto wav = folder.path() / "out.wav";
        UnusableName there(row.kind, wav);
        WaveFileWriter writer;
        const int error = writer.create(wav.string(), 48000, 2);
        EXPECT_EQ(describeWriteError(error), row.reason);
        EXPECT_FALSE(writer.isOpen());
        EXPECT_FALSE(writer.discard());
        EXPECT_EQ(there.changed(), "");
    }

    struct Case {
        const char* name;
        const char* at;     // the name written through
        const char* lands;  // the file that is written
    };
    for (const Case& c : {Case{"a file", "out.wav", "out.wav"}, Case{"a link to a file", "link.wav", "out.wav"},
                          Case{"a link to nothing", "dangling.wav", "made.wav"}}) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::filesystem::path old = folder.write("out.wav", "an older file");
        ::chmod(old.c_str(), 0640);
        std::filesystem::create_symlink("out.wav", folder.path() / "link.wav");
        std::filesystem::create_symlink("made.wav", folder.path() / "dangling.wav");
        WaveFileWriter writer;
        ASSERT_EQ(writer.create((folder.path() / c.at).string(), 48000, 2), 0);
        const float frame[2] = {0.5f, -0.5f};
        ASSERT_EQ(writer.append(frame, 1), 0);
        ASSERT_EQ(writer.finish(), 0);
        EXPECT_EQ(declaredFrames((folder.path() / c.lands).string()), 1);
        EXPECT_TRUE(std::filesystem::is_symlink(folder.path() / "link.wav"));
        EXPECT_TRUE(std::filesystem::is_symlink(folder.path() / "dangling.wav"));
        if (std::string(c.lands) == "out.wav") {
            EXPECT_EQ(std::filesystem::status(old).permissions() & std::filesystem::perms::all,
                      std::filesystem::perms(0640));
        }
    }
}

// A writer removes only the file it made, and only while that file still stands at its
// name: one put there since is left.
TEST(WaveFileWriter, DiscardRemovesOnlyTheFileItMade) {
    TempFolder folder;
    const auto wav = folder.path() / "out.wav";
    {
        WaveFileWriter writer;
        ASSERT_EQ(writer.create(wav.string(), 48000, 2), 0);
        EXPECT_TRUE(writer.discard());
        EXPECT_FALSE(std::filesystem::exists(wav));
        EXPECT_FALSE(writer.discard());
    }
    {
        WaveFileWriter writer;
        ASSERT_EQ(writer.create(wav.string(), 48000, 2), 0);
        ASSERT_EQ(writer.finish(), 0);
        std::filesystem::remove(wav);
        folder.write("out.wav", "someone else's");
        EXPECT_FALSE(writer.discard());
        EXPECT_EQ(readFile(wav), "someone else's");
    }
}

// A name where no file can be written is reported as soon as the writer finds it, with
// the reason, through the same road as a file that fails; the driver starts and renders
// all the same, at once, and what stands there is left as it is.
TEST(AVAudioOfflineDriver, ANameWhereNoFileCanBeWrittenIsReportedAndLeftAsItIs) {
    for (const auto pacing : {AVAudioOfflineDriver::Pacing::manual, AVAudioOfflineDriver::Pacing::realTime}) {
        for (const auto& row : UnusableName::rows()) {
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

namespace {

// Every write of the process held while in scope, as by a disk that stopped answering.
class HeldDisk {
public:
    HeldDisk() { SlowDisk::hold(); }
    ~HeldDisk() { release(); }
    void release() { SlowDisk::release(); }
};

std::chrono::steady_clock::duration took(const std::function<void()>& call) {
    const auto begin = std::chrono::steady_clock::now();
    call();
    return std::chrono::steady_clock::now() - begin;
}

}  // namespace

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
    constexpr uint64_t kRingFrames = 4 * 48000;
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
            if ((rendered += frames) > kRingFrames && !filledAt)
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
    EXPECT_EQ(reports.outcomes[0], "the file is removed once the disk answers");
    EXPECT_EQ(capture.take(), "AVAudioEngine: could not write " + wav.string() + ": " + reason +
                                  "; the file is removed once the disk answers.\n");
    const uint64_t before = rendered;
    EXPECT_TRUE(waitUntil([&] { return rendered > before + 4 * 256; }));

    disk.release();
    EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(wav); }));
    driver.reset();
    EXPECT_EQ(reports.count(), 1u);
    EXPECT_EQ(capture.take(), "");
}

// The writer is waited for only while it makes progress: a slow disk that answers is
// waited for and the file comes out whole; one that answers nothing is given up on after
// the stall, with a line that the file is left unfinished, and the driver then ends
// without waiting for it again. The file stays taken until its writer lets go.
TEST(AVAudioOfflineDriver, AWaitForTheFileLastsOnlyWhileTheWriterMakesProgress) {
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        bool held;
        std::chrono::milliseconds stall;
        const char* failure;
    };
    for (const Case& c : {Case{"a slow disk", false, 2000ms, ""},
                          Case{"a disk that stopped answering", true, 300ms, "the disk answered nothing for 0.3 s"}}) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto wav = folder.path() / "out.wav";
        StdoutCapture capture;
        FailureReports reports;  // outlives the driver, which may still report as it ends
        auto driver = AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::realTime, wav.string(), nullptr, 256);
        driver->setWriteFailureHandler(reports.handler());
        std::atomic<int> blocks{0};
        auto ramped = ramp();
        ASSERT_TRUE(driver->start(
            [&](AUAudioFrameCount frames, float* const* out) {
                ramped(frames, out);
                ++blocks;
            },
            nullptr));
        ASSERT_TRUE(waitUntil([&] { return blocks > 20; }));
        std::unique_ptr<HeldDisk> disk;
        if (c.held) disk = std::make_unique<HeldDisk>();
        else SlowDisk::delay(30ms);
        driver->stop();
        const bool written = driver->waitUntilWritten(c.stall, 60s);
        SlowDisk::delay(0ms);
        EXPECT_EQ(written, !c.held);
        EXPECT_EQ(driver->writeFailure(), c.failure);
        if (!c.held) {
            driver.reset();
            EXPECT_EQ(capture.take(), "");
            expectWholeRamp(wav, declaredFrames(wav));
            continue;
        }
        EXPECT_EQ(capture.take(), "AVAudioEngine: could not finish " + wav.string() + ": " + c.failure +
                                      "; the file is left unfinished.\n");
        ASSERT_EQ(reports.count(), 1u);
        EXPECT_EQ(reports.outcomes[0], "the file is left unfinished");
        EXPECT_LT(took([&] { driver.reset(); }), WaveFileRecorder::kStall / 2);
        EXPECT_EQ(capture.take(), "");
        // Another driver cannot have the file while the writer is in its write.
        auto next = AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::manual, wav.string());
        NSErrorPtr error;
        EXPECT_FALSE(next->prepare(&error));
        disk->release();
        EXPECT_TRUE(waitUntil([&] { return next->prepare(nullptr); }));
    }
}
