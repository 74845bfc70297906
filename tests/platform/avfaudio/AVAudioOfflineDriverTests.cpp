#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <filesystem>

#include "avfaudio/AVAudioOutputDriver.h"
#include "avfaudio/AVAudioPCMBuffer.h"
#include "foundation/Print.h"
#include "support/FileSizeLimit.h"
#include "support/TempFolder.h"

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
