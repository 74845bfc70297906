/*
 * Checks the demo loops under QBP_DEMO_AUDIO_DIR. All eighty numbered .m4a files must exist and
 * most must differ in size. Four of them, opened through AVAudioFile, must decode to 48 kHz stereo
 * that lasts two to about four seconds, with a left-channel level inside a set range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>

#include "avfaudio/AVAudioFile.h"

// The demo loops the build encodes: eighty distinct short AAC files at 48 kHz stereo.
TEST(DemoLoops, EightyDistinctShortStereoLoops) {
    std::set<std::uintmax_t> sizes;
    for (int n = 1; n <= 80; ++n) {
        const std::filesystem::path path = std::string(QBP_DEMO_AUDIO_DIR) + "/" + std::to_string(n) + ".m4a";
        ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
        sizes.insert(std::filesystem::file_size(path));
    }
    EXPECT_GT(sizes.size(), 60u);  // sizes alone already tell most of them apart

    for (int n : {1, 2, 33, 80}) {
        SCOPED_TRACE(n);
        NSErrorPtr error;
        auto file = AVAudioFile::forReading(
            URL::fileURLWithPath(std::string(QBP_DEMO_AUDIO_DIR) + "/" + std::to_string(n) + ".m4a"), &error);
        ASSERT_TRUE(file) << error->localizedDescription();
        EXPECT_EQ(file->processingFormat()->sampleRate(), 48000);
        EXPECT_EQ(file->processingFormat()->channelCount(), 2u);
        // Length is in frames at the asserted 48 kHz, so 144000 frames gives 3.0 seconds.
        const double seconds = double(file->length()) / 48000;
        EXPECT_GE(seconds, 2.0);
        EXPECT_LE(seconds, 4.1);
        double sum = 0;
        for (float s : file->samples()->channels[0]) sum += double(s) * s;
        // Root mean square of the left channel: the sum of squares divided by the frame count,
        // then its square root.
        const double rms = std::sqrt(sum / double(file->length()));
        EXPECT_GT(rms, 0.05);
        EXPECT_LT(rms, 0.6);
    }
}
