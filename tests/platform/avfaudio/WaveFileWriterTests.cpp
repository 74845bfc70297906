// The WAV file as it is written: the float layout every reader takes, the format's size
// limit, what stands at the file's name, and a failed file's removal.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "WaveFileChecks.h"
#include "avfaudio/WaveFileWriter.h"
#include "foundation/FileIO.h"
#include "support/TempFolder.h"
#include "support/UnusableName.h"

// Float samples as the WAV rules ask: an 18-byte "fmt " chunk with an extension size of 0
// and a "fact" chunk with the frame count, before the data; appended in pieces, the file
// holds them in order.
TEST(WaveFileWriter, TheFileHasTheFloatLayoutEveryReaderTakes) {
    TempFolder folder;
    const auto wav = folder.path() / "out.wav";
    WaveFileWriter writer;
    ASSERT_EQ(writer.create(wav.string(), 48000, 2), 0);
    std::vector<float> ramp;
    for (sf_count_t i = 0; i < 5120; ++i) ramp.insert(ramp.end(), {rampAt(i), -rampAt(i)});
    for (int piece = 0; piece < 10; ++piece) ASSERT_EQ(writer.append(ramp.data() + piece * 512 * 2, 512), 0);
    EXPECT_EQ(writer.framesWritten(), 5120u);
    ASSERT_EQ(writer.finish(), 0);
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
