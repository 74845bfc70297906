// The offline driver's WAV file: opened by the preparation, finished by the stop, and
// written by one driver at a time.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cerrno>

#include "avfaudio/AVAudioOutputDriver.h"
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
