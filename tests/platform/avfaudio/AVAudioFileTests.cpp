/*
 * Checks that AVAudioFile opens WAV, AIFF and FLAC tones written through libsndfile, and M4A and
 * MP3 tones encoded by FFmpeg, decoding each to standard float at the file's own rate and channel
 * count. Lossless files must match exactly, while lossy ones get tolerances. A second test reads a
 * file through a fixed-size buffer to show reads shrinking and then coming back empty at the end.
 * A third checks that each unusable URL gives a null file and an AVAudioErrorDomain error that
 * names the reason.
 */
#include <gtest/gtest.h>

#include "avfaudio/AVAudioFile.h"
#include <fstream>

#include <sys/stat.h>

#include "EngineTestSupport.h"
#include "support/Signal.h"
#include "support/TempFolder.h"

TEST(AVAudioFile, DecodesEachContainerToFloatAtTheFilesRateAndChannels) {
    TempFolder folder;
    struct Case {
        const char* name;
        int sndfileFormat;  // 0: encoded by ffmpeg from a WAV
        int rate;
        int channels;
        bool lossless;
    } cases[] = {
        {"tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, true},
        {"tone.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 48000, 1, true},
        {"tone.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 2, true},
        {"tone.m4a", 0, 48000, 2, false},
        {"tone.mp3", 0, 44100, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder.path() / c.name;
        // A nonzero format is written directly by libsndfile. Zero means a float WAV is written
        // beside it under the name plus .wav, and FFmpeg then encodes that into path.
        if (c.sndfileFormat) {
            ASSERT_TRUE(writeTone(path, c.sndfileFormat, c.rate, c.channels, 0.5));
        } else {
            const auto wav = folder.path() / (std::string(c.name) + ".wav");
            ASSERT_TRUE(writeTone(wav, SF_FORMAT_WAV | SF_FORMAT_FLOAT, c.rate, c.channels, 0.5));
            ASSERT_TRUE(encodeWithFFmpeg(wav, path));
        }
        NSErrorPtr error;
        auto file = AVAudioFile::forReading(URL::fileURLWithPath(path.string()), &error);
        ASSERT_TRUE(file) << error->localizedDescription();
        const auto& format = *file->processingFormat();
        EXPECT_TRUE(format.isStandard());
        EXPECT_EQ(format.sampleRate(), c.rate);
        EXPECT_EQ(format.channelCount(), AVAudioChannelCount(c.channels));
        // Half a second of frames, e.g. 44100 / 2 = 22050 for the WAV. Lossy encoders may add or
        // trim frames, so they get 3000 frames of slack.
        const auto expected = AVAudioFramePosition(c.rate / 2);
        if (c.lossless) EXPECT_EQ(file->length(), expected);
        else EXPECT_NEAR(double(file->length()), double(expected), 3000);
        // No padding of the encoder's: the tone goes on to the last 5 ms.
        const auto& last = file->samples()->channels[0];
        // At 48000 Hz the last 5 ms is 48000 / 200 = 240 frames, whose RMS must stay above 0.3.
        EXPECT_GT(rms(last.data() + last.size() - std::size_t(c.rate / 200), std::size_t(c.rate / 200)), 0.3);

        const auto& left = file->samples()->channels[0];
        // 0.5 / √2 ≈ 0.354 is the RMS of a sine with peak 0.5.
        EXPECT_NEAR(rms(left), 0.5 / std::sqrt(2.0), c.lossless ? 1e-3 : 0.05);
        // 1 kHz crosses zero 2000 times a second; the second channel is a fifth higher.
        const std::size_t tenth = std::size_t(c.rate / 10);
        // The window runs from 0.1 s to 0.3 s, so 2000 × 0.2 = 400 crossings on the left, and 1.5
        // kHz gives 600 on the right.
        EXPECT_NEAR(zeroCrossings(left, tenth, 3 * tenth), 400, 4);
        if (c.channels == 2) {
            EXPECT_NEAR(zeroCrossings(file->samples()->channels[1], tenth, 3 * tenth), 600, 4);
        }
    }
}

TEST(AVAudioFile, ReadsInPiecesUpToTheEnd) {
    TempFolder folder;
    const auto path = folder.path() / "short.wav";
    ASSERT_TRUE(writeTone(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 2, 0.1));
    auto file = AVAudioFile::forReading(URL::fileURLWithPath(path.string()), nullptr);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->length(), 800);
    auto buffer = AVAudioPCMBuffer::make(file->processingFormat(), 300);
    std::vector<AVAudioFrameCount> pieces;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(file->read(*buffer, nullptr));
        pieces.push_back(buffer->frameLength());
    }
    // With 800 frames and a 300-frame buffer, the third read takes the 200 that are left. Reads at
    // the end still succeed, with a length of 0.
    EXPECT_EQ(pieces, (std::vector<AVAudioFrameCount>{300, 300, 200, 0, 0}));
    // The empty reads leave the data in place, so index 199 still holds the file's frame 799.
    EXPECT_EQ(buffer->floatChannelData()[1][199], file->samples()->channels[1][799]);

    file->setFramePosition(790);
    ASSERT_TRUE(file->read(*buffer, 4, nullptr));
    EXPECT_EQ(buffer->frameLength(), 4u);
    EXPECT_EQ(file->framePosition(), 794);
    auto mono = AVAudioPCMBuffer::make(AVAudioFormat::standardFormat(8000, 1), 10);
    // A mono buffer does not match the stereo processing format, so the read is refused.
    EXPECT_FALSE(file->read(*mono, nullptr));
}

TEST(AVAudioFile, FilesThatCannotBeOpenedGiveTheReason) {
    TempFolder folder;
    const auto text = folder.path() / "notes.m4a";
    { std::ofstream(text) << "not audio at all"; }
    // Nothing ever writes to the pipe: opening it for reading would block for good.
    const auto fifo = folder.path() / "loop.m4a";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* name;
        URL url;
        const char* reason;
    } cases[] = {
        {"missing", URL::fileURLWithPath((folder.path() / "nothing.m4a").string()), "No such file or directory"},
        {"not audio", URL::fileURLWithPath(text.string()), "couldn’t be opened: "},
        {"web address", *URL::URLWithString("http://localhost/1.m4a"), "not a file URL"},
        // A path that names an FFmpeg protocol is still a path.
        {"protocol", URL::fileURLWithPath("concat:" + text.string()), "No such file or directory"},
        {"pipe", URL::fileURLWithPath(fifo.string()), "not a regular file"},
        {"folder", URL::fileURLWithPath(folder.path().string()), "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NSErrorPtr error;
        EXPECT_EQ(AVAudioFile::forReading(c.url, &error), nullptr);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), AVAudioErrorDomain);
        // Only part of the message is matched, so text around the reason is allowed.
        EXPECT_NE(error->localizedDescription().find(c.reason), std::string::npos) << error->localizedDescription();
    }
}
