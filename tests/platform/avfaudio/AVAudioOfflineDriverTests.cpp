// The offline driver's WAV file: opened by the preparation, finished by the stop, written
// by one driver at a time, and whole or reported and removed.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "avfaudio/AVAudioOutputDriver.h"
#include "avfaudio/AVAudioPCMBuffer.h"
#include "foundation/Print.h"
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

}  // namespace

// Two drivers named the same file (spelled differently): the second is refused while the
// first writes it, so the first's file comes out whole; after its stop the file is free.
TEST(AVAudioOfflineDriver, OneWaveFileHasOneWriterAtATime) {
    TempFolder folder;
    const std::string wav = (folder.path() / "out.wav").string();
    auto first = AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::manual, wav);
    auto second = AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::manual,
                                             (folder.path() / "." / "out.wav").string());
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

    EXPECT_TRUE(second->prepare(&error));
    second->stop();
    EXPECT_EQ(declaredFrames(wav), 0);
}

// A sound file that does not fit on the disk is reported, with its name and the reason,
// and removed rather than left cut short; one that fits is kept whole.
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
        auto buffer = AVAudioPCMBuffer::make(driver->format(), 512);
        {
            FileSizeLimit full(64 << 10);
            ASSERT_TRUE(driver->start([](AUAudioFrameCount frames, float* const* out) {
                std::fill(out[0], out[0] + frames, 0.25f);
                std::fill(out[1], out[1] + frames, -0.25f);
            }, nullptr));
            for (int i = 0; i < c.blocks; ++i) ASSERT_TRUE(driver->render(*buffer, 512));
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
            EXPECT_EQ(capture.take(), "AVAudioEngine: could not write " + wav.string() + ": " + c.failure +
                                          "; the file is removed.\n");
        }
    }
}
