// The offline driver's WAV file: opened by the preparation, whole at each stop and while
// it is written, closed with the driver, written by one driver at a time, and whole or
// reported and removed as soon as it fails.
#include <gtest/gtest.h>
#include <sndfile.h>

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
#include "avfaudio/WaveFileWriter.h"
#include "foundation/Print.h"
#include "support/CommandOutput.h"
#include "support/FileSizeLimit.h"
#include "support/TempFolder.h"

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

// The failures a driver reported through its handler, and the threads they came on.
struct FailureReports {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::thread::id> threads;

    AVAudioOfflineDriver::WriteFailureHandler handler() {
        return [this](const std::string& path, const std::string& reason) {
            std::lock_guard lock(mutex);
            lines.push_back(path + ": " + reason);
            threads.push_back(std::this_thread::get_id());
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
        auto driver = AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::manual, wav.string());
        FailureReports reports;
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
    auto driver = AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::realTime, wav.string(), nullptr, 256);
    FailureReports reports;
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
