/*
 * Checks that MIDI files written here and files written by the Python mido library agree, by
 * running an external script through the shell. pythonWithMido looks for an interpreter that can
 * import mido, and each test skips when it finds none. runScript runs the script named by
 * QBP_MIDO_SCRIPT in one of two modes: "dump" prints a header line and then one line per message,
 * as track index, absolute tick and hex bytes, and "make" writes test files into a folder. The
 * tests compare a dump with expected lines, or load the made files and compare their events.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "music/MusicSequence.h"
#include "support/MusicTracks.h"
#include "support/TempFolder.h"
#include "support/TextLines.h"

using Lines = std::vector<std::string>;

namespace {

// A Python that can import mido, or empty.
std::string pythonWithMido() {
    // Tries python3 from the search path first, then the fixed path.
    for (const char* python : {"python3", "/usr/bin/python3"}) {
        // Output is discarded, and only the exit status tells whether the import worked.
        std::string command = std::string(python) + " -c 'import mido' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) return python;
    }
    return {};
}

// Runs the interop script; its standard output as lines, or "failed" when it failed.
Lines runScript(const std::string& python, const std::string& mode, const std::string& path) {
    // QBP_MIDO_SCRIPT must be a string literal, because it is joined to the quotes around it at
    // compile time.
    std::string command = python + " '" QBP_MIDO_SCRIPT "' " + mode + " '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {"failed"};
    std::string text;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
    // A nonzero exit status turns the whole result into the single line "failed", so partial
    // output never passes a comparison.
    if (pclose(pipe) != 0) return {"failed"};
    return splitLines(text);
}

}  // namespace

// Writes a sequence here and has mido dump it. Ticks are absolute at 480 per quarter note, so beat
// 4 is 1920. Tempo 90 becomes 60000000 / 90 = 666666.7, written rounded as 666667, 0A 2C 2B.
TEST(MidoInterop, FilesWeWriteReadTheSameInMido) {
    std::string python = pythonWithMido();
    if (python.empty()) GTEST_SKIP() << "mido is not installed for python3; interop not checked";

    SequenceHolder s;
    MusicTrackNewExtendedTempoEvent(s.tempo(), 0, 120);
    addMeta(s.tempo(), 0, 0x58, {4, 2, 24, 8});
    MusicTrackNewExtendedTempoEvent(s.tempo(), 4, 90);
    MusicTrack a = s.newTrack(), b = s.newTrack();
    addMeta(a, 0, 0x03, {'P', 'i', 'a', 'n', 'o'});
    addChannel(a, 0, 0xB0, 7, 100);
    // Two notes at beat 0 on channel 0. The expected dump shows both note-offs at 480 ahead of the
    // new note-on at that tick.
    addNote(a, 0, 0, 60, 100, 1);
    addNote(a, 0, 0, 64, 90, 1);
    addNote(a, 1, 0, 60, 80, 0.5f);
    addChannel(a, 2, 0xE0, 0x00, 0x40);
    // A quarter-beat drum note on channel 9 gives 99 24 7F at tick 0 and 89 24 00 at tick 120.
    addNote(b, 0, 9, 36, 127, 0.25f);
    addRaw(b, 0.5, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    addMeta(b, 1, 0x06, {'A'});

    TempFolder folder;
    std::string path = (folder.path() / "ours.mid").string();
    ASSERT_EQ(MusicSequenceFileCreate(s.sequence, URL::fileURLWithPath(path), kMusicSequenceFile_MIDIType,
                                      kMusicSequenceFileFlags_EraseFile, 0),
              noErr);
    // clang-format off
    EXPECT_EQ(runScript(python, "dump", path),
              (Lines{"format 1 ticks 480 tracks 3",
                     "0 0 FF 51 03 07 A1 20", "0 0 FF 58 04 04 02 18 08", "0 1920 FF 51 03 0A 2C 2B", "0 1920 FF 2F 00",
                     "1 0 FF 03 05 50 69 61 6E 6F", "1 0 B0 07 64", "1 0 90 3C 64", "1 0 90 40 5A", "1 480 80 3C 00",
                     "1 480 80 40 00", "1 480 90 3C 50", "1 720 80 3C 00", "1 960 E0 00 40", "1 960 FF 2F 00",
                     "2 0 99 24 7F", "2 120 89 24 00", "2 240 F0 7E 7F 09 01 F7", "2 480 FF 06 01 41",
                     "2 480 FF 2F 00"}));
    // clang-format on
}

// Has mido make format 1 and format 0 files, then loads them here and compares their events.
TEST(MidoInterop, FilesMidoWritesLoadWithTheSameEvents) {
    std::string python = pythonWithMido();
    if (python.empty()) GTEST_SKIP() << "mido is not installed for python3; interop not checked";
    TempFolder folder;
    // The "make" mode prints nothing when it succeeds.
    ASSERT_EQ(runScript(python, "make", folder.path().string()), Lines{});

    SequenceHolder one;
    ASSERT_EQ(MusicSequenceFileLoad(one.sequence, URL::fileURLWithPath((folder.path() / "format1.mid").string()),
                                    kMusicSequenceFile_MIDIType, kMusicSequenceLoadSMF_PreserveTracks),
              noErr);
    // The time signature meta (type 0x58) shows as "meta 88", since the type prints in decimal.
    EXPECT_EQ(tempoLines(one.sequence), (Lines{"0 tempo 120", "0 meta 88 03 02 18 08", "4 tempo 150"}));
    ASSERT_EQ(trackCount(one.sequence), 2u);
    EXPECT_EQ(trackLines(one.sequence, 0), (Lines{"0 meta 3 42 61 73 73", "0 chan C0 21 00", "0 note 0 40 100 0 1",
                                                  "0 note 0 43 100 0 1", "1.5 chan B0 0A 40"}));
    EXPECT_EQ(trackLines(one.sequence, 1), (Lines{"0 note 1 60 70 20 2", "2 raw F0 7D 01 02 F7"}));

    SequenceHolder zero;
    ASSERT_EQ(MusicSequenceFileLoad(zero.sequence, URL::fileURLWithPath((folder.path() / "format0.mid").string()),
                                    kMusicSequenceFile_MIDIType, kMusicSequenceLoadSMF_PreserveTracks),
              noErr);
    EXPECT_EQ(tempoLines(zero.sequence), (Lines{"0 tempo 100"}));
    ASSERT_EQ(trackCount(zero.sequence), 1u);
    EXPECT_EQ(trackLines(zero.sequence, 0), (Lines{"0 note 2 50 60 0 1", "0.5 note 2 52 61 0 0.5", "1 chan E2 00 40"}));
}

// Loads a long system exclusive event made by mido, then writes it back and checks that mido reads
// it as one message.
TEST(MidoInterop, ALongSystemExclusiveMessageFromMidoLoadsWholeAndReadsBackTheSame) {
    std::string python = pythonWithMido();
    if (python.empty()) GTEST_SKIP() << "mido is not installed for python3; interop not checked";
    TempFolder folder;
    ASSERT_EQ(runScript(python, "make", folder.path().string()), Lines{});

    SequenceHolder s;
    ASSERT_EQ(MusicSequenceFileLoad(s.sequence, URL::fileURLWithPath((folder.path() / "long-sysex.mid").string()),
                                    kMusicSequenceFile_MIDIType, kMusicSequenceLoadSMF_PreserveTracks),
              noErr);
    ASSERT_EQ(trackCount(s.sequence), 1u);
    std::vector<uint8_t> message{0xF0, 0x7D};
    // F0 7D, then 2999 bytes counting 0 to 127 and wrapping, then F7: 3002 bytes in all.
    for (int i = 0; i < 2999; ++i) message.push_back(uint8_t(i % 128));
    message.push_back(0xF7);
    // The system exclusive event at beat 1 comes ahead of the controller at the same beat.
    EXPECT_EQ(trackLines(s.sequence, 0),
              (Lines{"1 raw " + hexText(message.data(), message.size()), "1 chan B0 07 64"}));

    std::string path = (folder.path() / "again.mid").string();
    ASSERT_EQ(MusicSequenceFileCreate(s.sequence, URL::fileURLWithPath(path), kMusicSequenceFile_MIDIType,
                                      kMusicSequenceFileFlags_EraseFile, 0),
              noErr);
    const Lines lines = runScript(python, "dump", path);
    // In the dump of the rewritten file the whole message appears as one line, on track 1 at tick
    // 480 (beat 1).
    EXPECT_NE(std::find(lines.begin(), lines.end(), "1 480 " + hexText(message.data(), message.size())), lines.end());
}
