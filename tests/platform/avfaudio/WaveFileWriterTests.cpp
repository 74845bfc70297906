// The WAV file as it is written: the float layout every reader takes, the format's size
// limit, what stands at the file's name, and a failed file's removal.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "WaveFileChecks.h"
#include "avfaudio/WaveFileWriter.h"
#include "support/ReadLease.h"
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

// Whatever stands at the name, only a regular file is written, opened as any program
// opens one, so that its permissions decide: a file the user may not write is refused with
// the reason, and anything else that is not a regular file is refused before it is opened,
// so opening never blocks on a FIFO; each is left byte for byte. A file the user may write
// is written in place, keeping its owner, mode and other link; a link is followed to the
// file it names (made when missing) and kept.
TEST(WaveFileWriter, WritesARegularFileInPlaceAndLeavesAnythingElseAsItIs) {
    UnusableName::sayWhatIsLeftOut();
    for (const auto& row : UnusableName::rows()) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        const auto out = folder.path() / "out";
        ASSERT_TRUE(UnusableName::makeUsersFolder(folder, "out"));
        const auto wav = out / "out.wav";
        UnusableName there(row.kind, wav);
        const auto run = UnusableName::asUser([&] {
            WaveFileWriter writer;
            const int error = writer.create(wav.string(), 48000, 2);
            // Refused, it holds nothing to discard.
            if (writer.isOpen() || writer.discard() != WaveFileWriter::Discarded::nothing) return 254;
            return error;
        });
        EXPECT_EQ(run.unexpectedEnd, "");
        EXPECT_EQ(WaveFileWriter::describeError(run.result), row.reason);
        EXPECT_EQ(there.changed(), "");
    }

    struct Case {
        const char* name;
        std::optional<WritableName::Kind> there;  // else a link to nothing
    };
    for (const Case& c :
         {Case{"a writable file", WritableName::Kind::file},
          Case{"a link to a writable file", WritableName::Kind::linkToFile}, Case{"a link to nothing", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto out = folder.path() / "out";
        ASSERT_TRUE(UnusableName::makeUsersFolder(folder, "out"));
        const auto wav = out / "out.wav";
        std::optional<WritableName> there;
        if (c.there) there.emplace(*c.there, wav);
        else std::filesystem::create_symlink("made.wav", wav);
        const auto run = UnusableName::asUser([&] {
            WaveFileWriter writer;
            const float frame[2] = {0.5f, -0.5f};
            if (const int error = writer.create(wav.string(), 48000, 2)) return error;
            if (writer.inPlace() != bool(c.there)) return 254;
            if (const int error = writer.append(frame, 1)) return error;
            return writer.finish();
        });
        EXPECT_EQ(run.unexpectedEnd, "");
        ASSERT_EQ(run.result, 0) << WaveFileWriter::describeError(run.result);
        EXPECT_EQ(declaredFrames((there ? there->file() : out / "made.wav").string()), 1);
        if (there) {
            EXPECT_EQ(there->changed(), "");
        } else {
            EXPECT_TRUE(std::filesystem::is_symlink(wav));
        }
    }
}

// A file another writer holds (another run of the app) is refused, at its name or through
// a link, before anything is cut: the first writer's file goes on whole. Once that writer
// is done, the file may be written again.
TEST(WaveFileWriter, AFileAnotherWriterHoldsIsRefusedBeforeAnythingIsCut) {
    for (const bool throughALink : {false, true}) {
        SCOPED_TRACE(throughALink ? "through a link" : "at its name");
        TempFolder folder;
        const auto wav = folder.path() / "out.wav";
        const auto name = throughALink ? folder.path() / "link.wav" : wav;
        if (throughALink) std::filesystem::create_symlink("out.wav", name);
        const float frame[2] = {0.5f, -0.5f};
        std::optional<WaveFileWriter> first(std::in_place);
        ASSERT_EQ(first->create(wav.string(), 48000, 2), 0);
        ASSERT_EQ(first->append(frame, 1), 0);
        ASSERT_EQ(first->update(), 0);
        const std::string held = readFile(wav);

        WaveFileWriter second;
        const int error = second.create(name.string(), 48000, 2);
        EXPECT_EQ(WaveFileWriter::describeError(error), "another run of the app is writing it");
        EXPECT_FALSE(second.isOpen());
        EXPECT_EQ(second.discard(), WaveFileWriter::Discarded::nothing);
        EXPECT_EQ(readFile(wav), held);
        ASSERT_EQ(first->append(frame, 1), 0);
        ASSERT_EQ(first->finish(), 0);
        EXPECT_EQ(declaredFrames(wav.string()), 2);

        first.reset();
        ASSERT_EQ(second.create(name.string(), 48000, 2), 0);
        EXPECT_TRUE(second.inPlace());
        ASSERT_EQ(second.finish(), 0);
        EXPECT_EQ(declaredFrames(wav.string()), 0);
    }
}

// A lease another process holds on the file (as a file server does) is not another
// writer's lock: the file is refused at once in the system's words and left as it is.
TEST(WaveFileWriter, AFileAnotherProcessHoldsALeaseOnIsNamedInTheSystemsWords) {
    TempFolder folder;
    const auto wav = folder.write("out.wav", "an earlier take");
    ReadLease lease(wav);
    ASSERT_TRUE(lease.held());
    WaveFileWriter writer;
    const int error = writer.create(wav.string(), 48000, 2);
    EXPECT_EQ(WaveFileWriter::describeError(error), std::strerror(EWOULDBLOCK));
    EXPECT_FALSE(writer.isOpen());
    EXPECT_EQ(readFile(wav), "an earlier take");
}

// A writer removes only a file it made, and only while that file still stands at its
// name: one put there since is left. A file it wrote in place is emptied, and stays with
// its owner, mode and other link.
TEST(WaveFileWriter, DiscardRemovesOnlyAFileItMadeAndEmptiesOneWrittenInPlace) {
    using Discarded = WaveFileWriter::Discarded;
    TempFolder folder;
    const auto wav = folder.path() / "out.wav";
    {
        WaveFileWriter writer;
        ASSERT_EQ(writer.create(wav.string(), 48000, 2), 0);
        EXPECT_EQ(writer.discard(), Discarded::removed);
        EXPECT_FALSE(std::filesystem::exists(wav));
        EXPECT_EQ(writer.discard(), Discarded::nothing);
    }
    {
        WaveFileWriter writer;
        ASSERT_EQ(writer.create(wav.string(), 48000, 2), 0);
        ASSERT_EQ(writer.finish(), 0);
        std::filesystem::remove(wav);
        folder.write("out.wav", "someone else's");
        EXPECT_EQ(writer.discard(), Discarded::nothing);
        EXPECT_EQ(readFile(wav), "someone else's");
    }
    std::filesystem::remove(wav);
    for (const auto& row : WritableName::rows()) {
        SCOPED_TRACE(row.name);
        WritableName there(row.kind, folder.path() / row.name);
        WaveFileWriter writer;
        ASSERT_EQ(writer.create((folder.path() / row.name).string(), 48000, 2), 0);
        EXPECT_EQ(writer.discard(), Discarded::emptied);
        EXPECT_EQ(readFile(there.file()), "");
        EXPECT_EQ(there.changed(), "");
        EXPECT_EQ(writer.discard(), Discarded::nothing);
    }
}
