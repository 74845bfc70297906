/*
 * Tests the standard MIDI file writer and reader of the music sequence layer. Each test either
 * builds a file image byte by byte and compares it, as hex text, with what
 * MusicSequenceFileCreateData writes, or loads a hand-built image and checks the events as text
 * lines from the support helpers. The helpers in the anonymous namespace build chunks with
 * big-endian lengths, so every expected file is spelled out event by event. The writer tests cover
 * event encodings, the tick resolution and round trips. The reader tests cover note pairing,
 * running status, load flags, damaged input and long payloads, and the storage test covers files
 * on disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "foundation/Print.h"
#include "music/MusicSequence.h"
#include "support/MusicTracks.h"
#include "support/TempFolder.h"

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

namespace {

// Builds one chunk: the four id bytes, the body length as a 32-bit big-endian number, then the
// body. A body of 6 bytes gives 00 00 00 06 at offsets 4 to 7. The id must point at four or more
// characters.
Bytes chunk(const char* id, const Bytes& body) {
    Bytes out(8 + body.size());
    std::copy(id, id + 4, out.begin());
    const uint32_t n = static_cast<uint32_t>(body.size());
    // The shifts are 24, 16, 8 and 0, so the most significant byte comes first.
    for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(n >> (24 - 8 * i));
    std::copy(body.begin(), body.end(), out.begin() + 8);
    return out;
}

// Builds a whole file image: an MThd chunk whose six-byte body holds the format, the track count
// and the division as 16-bit big-endian numbers, then one MTrk chunk per body. Only the low byte
// of the format and of the track count is filled in, so both must stay under 256.
Bytes smf(uint16_t format, uint16_t division, const std::vector<Bytes>& tracks) {
    Bytes out =
        chunk("MThd", {0, uint8_t(format), 0, uint8_t(tracks.size()), uint8_t(division >> 8), uint8_t(division)});
    for (const auto& body : tracks) {
        Bytes c = chunk("MTrk", body);
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

// The left operand is taken by value and appended to, so joining two byte lists changes neither
// argument.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A delta time of zero followed by the end-of-track meta event FF 2F of length 0, which closes
// every expected track body.
const Bytes kEnd{0x00, 0xFF, 0x2F, 0x00};

// Reads the track-length property in beats. The -1 start value is what comes back if the property
// call leaves it untouched.
MusicTimeStamp trackLength(MusicTrack track) {
    MusicTimeStamp length = -1;
    UInt32 size = sizeof length;
    MusicTrackGetProperty(track, kSequenceTrackProperty_TrackLength, &length, &size);
    return length;
}

}  // namespace

// At 120 BPM the FF 51 tempo holds 500000 microseconds per quarter note, 07 A1 20. A resolution of
// 0 passed to create yields 480 ticks per quarter note, so beat 0.5 is 240 ticks, written as the
// variable-length delta 81 70 (1 * 128 + 112).
TEST(MIDIFileWriter, WritesFormatOneWithTheTempoTrackFirstAndNoteOffsBeforeNoteOns) {
    SequenceHolder s;
    MusicTrack t = s.newTrack();
    MusicTrackNewExtendedTempoEvent(s.tempo(), 0, 120);
    // This note ends at tick 480, where the next one starts. The expected bytes put its note-off
    // ahead of the new note-on at that tick.
    addNote(t, 0, 0, 60, 100, 1);
    addNote(t, 1, 0, 60, 100, 1);
    addChannel(t, 0.5, 0xF8, 0, 0);  // a real-time message travels as an escape
    addMeta(t, 0.25, 0x2F, {});      // the chunk's one end-of-track is written at its end

    Bytes data;
    ASSERT_EQ(MusicSequenceFileCreateData(s.sequence, kMusicSequenceFile_MIDIType, 0, 0, &data), noErr);
    // The last delta, 83 60, is 3 * 128 + 96 = 480 ticks, from 480 to 960.
    Bytes expected = smf(1, 480,
                         {Bytes{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20} + kEnd,
                          Bytes{0x00, 0x90, 0x3C, 0x64,          // note-on at 0
                                0x81, 0x70, 0xF7, 0x01, 0xF8,    // 240: F8 as an escape
                                0x81, 0x70, 0x80, 0x3C, 0x00,    // 480: the note-off first
                                0x00, 0x90, 0x3C, 0x64,          //      then the next note-on
                                0x83, 0x60, 0x80, 0x3C, 0x00} +  // 960
                              kEnd});
    EXPECT_EQ(hexText(data.data(), data.size()), hexText(expected.data(), expected.size()));

    // The resolution given is the one written.
    ASSERT_EQ(MusicSequenceFileCreateData(s.sequence, kMusicSequenceFile_MIDIType, 0, 96, &data), noErr);
    // Bytes 12 and 13 are the division field: 8 bytes of chunk header, then 2 bytes of format and
    // 2 of track count.
    EXPECT_EQ(data[12] * 256 + data[13], 96);
    // A file type other than the MIDI one is refused with the invalid sequence type status.
    EXPECT_EQ(MusicSequenceFileCreateData(s.sequence, 0x696D656C, 0, 0, &data), kAudioToolboxErr_InvalidSequenceType);
}

// Worked encodings from the cases: pitch bend FF, C0 keeps seven bits as 7F, 40; time code has one
// data byte, so its escape length is 2; a silent note leaves only an end-of-track 83 60 (480
// ticks) later, at the note's end.
TEST(MIDIFileWriter, WritesEachEventKindInItsFileForm) {
    // One event at beat 0 of a track of its own; `body` is the track chunk's body as written
    // at 480 ticks per quarter note, end-of-track included.
    struct Case {
        const char* name;
        std::function<void(MusicTrack)> add;
        Bytes body;
    } cases[] = {
        {"note with its release velocity",
         [](MusicTrack t) { addNote(t, 0, 3, 60, 100, 1, 0x45); },
         {0x00, 0x93, 0x3C, 0x64, 0x83, 0x60, 0x83, 0x3C, 0x45, 0x00, 0xFF, 0x2F, 0x00}},
        {"note of no length ends after its note-on",
         [](MusicTrack t) { addNote(t, 0, 0, 60, 100, 0); },
         {0x00, 0x90, 0x3C, 0x64, 0x00, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}},
        {"silent note is left out", [](MusicTrack t) { addNote(t, 0, 0, 60, 0, 1); }, {0x83, 0x60, 0xFF, 0x2F, 0x00}},
        {"controller",
         [](MusicTrack t) { addChannel(t, 0, 0xB2, 7, 100); },
         {0x00, 0xB2, 0x07, 0x64, 0x00, 0xFF, 0x2F, 0x00}},
        {"program change has one data byte",
         [](MusicTrack t) { addChannel(t, 0, 0xC1, 5, 9); },
         {0x00, 0xC1, 0x05, 0x00, 0xFF, 0x2F, 0x00}},
        {"data bytes keep seven bits",
         [](MusicTrack t) { addChannel(t, 0, 0xE0, 0xFF, 0xC0); },
         {0x00, 0xE0, 0x7F, 0x40, 0x00, 0xFF, 0x2F, 0x00}},
        {"song position as an escape",
         [](MusicTrack t) { addChannel(t, 0, 0xF2, 0x10, 0x20); },
         {0x00, 0xF7, 0x03, 0xF2, 0x10, 0x20, 0x00, 0xFF, 0x2F, 0x00}},
        {"time code as an escape",
         [](MusicTrack t) { addChannel(t, 0, 0xF1, 0x33, 0x44); },
         {0x00, 0xF7, 0x02, 0xF1, 0x33, 0x00, 0xFF, 0x2F, 0x00}},
        {"channel message with status F0 is left out",
         [](MusicTrack t) { addChannel(t, 0, 0xF0, 1, 2); },
         {0x00, 0xFF, 0x2F, 0x00}},
        {"channel message with a data byte for status is left out",
         [](MusicTrack t) { addChannel(t, 0, 0x40, 1, 2); },
         {0x00, 0xFF, 0x2F, 0x00}},
        {"raw data from F0 as system exclusive",
         [](MusicTrack t) {
             // Raw data that starts with F0 is written as a system exclusive event whose length,
             // 3, counts the bytes after the F0.
             addRaw(t, 0, {0xF0, 0x7E, 0x09, 0xF7});
         },
         {0x00, 0xF0, 0x03, 0x7E, 0x09, 0xF7, 0x00, 0xFF, 0x2F, 0x00}},
        {"other raw data as an escape",
         [](MusicTrack t) {
             // Raw data not starting with F0 goes out as an F7 escape whose length, 3, counts
             // every byte.
             addRaw(t, 0, {0x01, 0x02, 0xF7});
         },
         {0x00, 0xF7, 0x03, 0x01, 0x02, 0xF7, 0x00, 0xFF, 0x2F, 0x00}},
        {"meta text",
         [](MusicTrack t) {
             addMeta(t, 0, 0x03, {'L', 'e', 'a', 'd'});
         },
         {0x00, 0xFF, 0x03, 0x04, 'L', 'e', 'a', 'd', 0x00, 0xFF, 0x2F, 0x00}},
        {"meta type above 7F is left out", [](MusicTrack t) { addMeta(t, 0, 0xF1, {1}); }, {0x00, 0xFF, 0x2F, 0x00}},
        {"tempo in microseconds per quarter note",
         [](MusicTrack t) { MusicTrackNewExtendedTempoEvent(t, 0, 100); },
         {0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0, 0x00, 0xFF, 0x2F, 0x00}},
        {"user data has no form in a file",
         [](MusicTrack t) {
             // A user event is dropped on writing, leaving only the end-of-track.
             MusicEventUserData user{1, {9}};
             MusicTrackNewUserEvent(t, 0, &user);
         },
         {0x00, 0xFF, 0x2F, 0x00}},
    };
    // Each case gets a fresh sequence so no events carry over, and SCOPED_TRACE names the case
    // that fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SequenceHolder s;
        c.add(s.newTrack());
        Bytes data;
        ASSERT_EQ(MusicSequenceFileCreateData(s.sequence, kMusicSequenceFile_MIDIType, 0, 480, &data), noErr);
        // The tempo track comes first and, holding nothing, is just kEnd.
        const Bytes expected = smf(1, 480, {kEnd, c.body});
        EXPECT_EQ(hexText(data.data(), data.size()), hexText(expected.data(), expected.size()));
    }
}

// Writes a sequence with many event kinds, then loads the bytes into a new sequence and checks
// that every event that has a file form comes back unchanged.
TEST(MIDIFileWriter, WhatItWritesReadsBackAlike) {
    SequenceHolder s;
    MusicTrack a = s.newTrack(), b = s.newTrack();
    s.newTrack();  // an empty track stays a track
    MusicTrackNewExtendedTempoEvent(s.tempo(), 0, 100);
    MusicTrackNewExtendedTempoEvent(s.tempo(), 4, 150);
    // A time signature meta of type 0x58. The text lines print meta types in decimal, so it reads
    // back as "meta 88".
    addMeta(s.tempo(), 0, 0x58, {4, 2, 24, 8});
    addMeta(a, 0, 0x03, {'L', 'e', 'a', 'd'});
    addChannel(a, 0, 0xB0, 7, 100);
    // The last argument is the release velocity. It reappears as the fourth number of the note
    // line, "0 note 0 60 100 64 1.5".
    addNote(a, 0, 0, 60, 100, 1.5f, 64);
    addNote(a, 0.5, 0, 60, 0, 0.25f);  // silent, and left out rather than ending the note above
    addChannel(a, 0.5, 0xC0, 5, 0);
    addChannel(a, 0.75, 0xE0, 0x00, 0x40);
    addNote(b, 2, 9, 36, 127, 0.25f);
    addNote(b, 2.5, 9, 38, 100, 0);  // no length: its note-off follows its note-on
    addRaw(b, 1, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    addRaw(b, 1.5, {0x01, 0x02, 0xF7});  // a continuation packet, escaped
    addChannel(b, 3, 0xF2, 0x10, 0x20);
    MusicEventUserData user{1, {9}};
    MusicTrackNewUserEvent(b, 3.5, &user);  // has no form in a file

    Bytes data;
    ASSERT_EQ(MusicSequenceFileCreateData(s.sequence, kMusicSequenceFile_MIDIType, 0, 0, &data), noErr);
    SequenceHolder loaded;
    // PreserveTracks keeps the three track chunks after the tempo chunk as three tracks, in file
    // order, including the empty one.
    ASSERT_EQ(MusicSequenceFileLoadData(loaded.sequence, data, kMusicSequenceFile_MIDIType,
                                        kMusicSequenceLoadSMF_PreserveTracks),
              noErr);
    EXPECT_EQ(trackCount(loaded.sequence), 3u);
    EXPECT_EQ(tempoLines(loaded.sequence), (Lines{"0 tempo 100", "0 meta 88 04 02 18 08", "4 tempo 150"}));
    EXPECT_EQ(trackLines(loaded.sequence, 0),
              (Lines{"0 meta 3 4C 65 61 64", "0 chan B0 07 64", "0 note 0 60 100 64 1.5", "0.5 chan C0 05 00",
                     "0.75 chan E0 00 40"}));
    EXPECT_EQ(trackLines(loaded.sequence, 1),
              (Lines{"1 raw F0 7E 7F 09 01 F7", "1.5 raw 01 02 F7", "2 note 9 36 127 0 0.25", "2.5 note 9 38 100 0 0",
                     "3 chan F2 10 20"}));
    EXPECT_EQ(trackLines(loaded.sequence, 2), Lines{});
    MusicTrack loadedB;
    MusicSequenceGetIndTrack(loaded.sequence, 1, &loadedB);
    // The last written event of track b is at beat 3, yet it loads with a length of 3.5. The
    // written end-of-track therefore keeps the track's length, which reached the dropped user
    // event.
    EXPECT_EQ(trackLength(loadedB), 3.5);
}

// At 96 ticks per quarter note a delta of 0x60 is one beat.
TEST(MIDIFileReader, PairsNotesFirstInFirstOutWithRunningStatusAndEndsOpenNotesAtTheTrackEnd) {
    Bytes body{0x00, 0x90, 0x3C, 0x40,         // note-on 60
               0x00, 0x3C, 0x50,               // running status: a second note-on 60
               0x60, 0x3C, 0x00,               // 96: velocity 0 ends the first
               0x60, 0x80, 0x3C, 0x10,         // 192: note-off ends the second
               0x60, 0x80, 0x3C, 0x10,         // an unpaired note-off is dropped
               0x00, 0x91, 0x3E, 0x30,         // a note that never ends
               0x82, 0x40, 0xFF, 0x2F, 0x00};  // end of track at 288 + 320 = 608
    SequenceHolder s;
    ASSERT_EQ(MusicSequenceFileLoadData(s.sequence, smf(0, 96, {body}), 0, kMusicSequenceLoadSMF_PreserveTracks),
              noErr);
    ASSERT_EQ(trackCount(s.sequence), 1u);
    // Notes pair first in, first out. The velocity-0 note-on at 96 ends the first note (length 1),
    // and the note-off at 192 ends the second (length 2, release velocity 16). The open note on
    // channel 1 runs from 288 to the end at 608: 320 ticks, or 3.33333 beats.
    EXPECT_EQ(trackLines(s.sequence, 0),
              (Lines{"0 note 0 60 64 0 1", "0 note 0 60 80 16 2", "3 note 1 62 48 0 3.33333"}));
    MusicTrack track;
    MusicSequenceGetIndTrack(s.sequence, 0, &track);
    EXPECT_NEAR(trackLength(track), 608.0 / 96, 1e-9);
    int16_t resolution = 0;
    UInt32 size = sizeof resolution;
    // The file's division is kept as the tempo track's time resolution.
    MusicTrackGetProperty(s.tempo(), kSequenceTrackProperty_TimeResolution, &resolution, &size);
    EXPECT_EQ(resolution, 96);
}

// The second chunk holds a tempo of 0F 42 40, 1000000 microseconds per quarter note or 60 BPM. The
// expected lines show that it moves to the tempo track under both flags.
TEST(MIDIFileReader, LoadFlagsKeepTheFileTracksOrMakeOneTrackPerChannel) {
    Bytes conductor = Bytes{0x00, 0xFF, 0x03, 0x01, 'S', 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20} + kEnd;
    // A note-on on channel 1, a channel 0 controller and a text meta at 0. After 83 60 (480 ticks,
    // beat 1) come a note-off that ends the note, then a system exclusive event.
    Bytes first = Bytes{0x00, 0x91, 0x40, 0x64, 0x00, 0xB0, 0x07, 0x50, 0x00, 0xFF, 0x01, 0x01,
                        'x',  0x83, 0x60, 0x81, 0x40, 0x00, 0x00, 0xF0, 0x02, 0x7D, 0xF7} +
                  kEnd;
    Bytes second = Bytes{0x00, 0xC1, 0x05, 0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40} + kEnd;
    Bytes file = smf(1, 480, {conductor, first, second});

    SequenceHolder kept;
    ASSERT_EQ(MusicSequenceFileLoadData(kept.sequence, file, 0, kMusicSequenceLoadSMF_PreserveTracks), noErr);
    EXPECT_EQ(tempoLines(kept.sequence), (Lines{"0 meta 3 53", "0 tempo 120", "0 tempo 60"}));
    // The first chunk becomes the tempo track, so three chunks leave two tracks.
    ASSERT_EQ(trackCount(kept.sequence), 2u);
    EXPECT_EQ(trackLines(kept.sequence, 0),
              (Lines{"0 note 1 64 100 0 1", "0 chan B0 07 50", "0 meta 1 78", "1 raw F0 7D F7"}));
    EXPECT_EQ(trackLines(kept.sequence, 1), (Lines{"0 chan C1 05 00"}));

    SequenceHolder split;
    // With ChannelsToTracks the expected lines put channel 0 events in track 0 and channel 1
    // events from both chunks in track 1. The meta and system exclusive events, which have no
    // channel, go to track 2.
    ASSERT_EQ(MusicSequenceFileLoadData(split.sequence, file, 0, kMusicSequenceLoadSMF_ChannelsToTracks), noErr);
    EXPECT_EQ(tempoLines(split.sequence), (Lines{"0 meta 3 53", "0 tempo 120", "0 tempo 60"}));
    ASSERT_EQ(trackCount(split.sequence), 3u);
    EXPECT_EQ(trackLines(split.sequence, 0), (Lines{"0 chan B0 07 50"}));
    EXPECT_EQ(trackLines(split.sequence, 1), (Lines{"0 note 1 64 100 0 1", "0 chan C1 05 00"}));
    EXPECT_EQ(trackLines(split.sequence, 2), (Lines{"0 meta 1 78", "1 raw F0 7D F7"}));

    // Format 0: the one chunk is a track of its own; its tempo goes to the tempo track.
    SequenceHolder single;
    // In format 0 with no flags, the single chunk still gives its tempo to the tempo track and
    // keeps its channel event.
    ASSERT_EQ(MusicSequenceFileLoadData(single.sequence, smf(0, 480, {second}), 0, 0), noErr);
    EXPECT_EQ(tempoLines(single.sequence), (Lines{"0 tempo 60"}));
    EXPECT_EQ(trackLines(single.sequence, 0), (Lines{"0 chan C1 05 00"}));
}

// Header faults fail with the invalid sequence type status and body faults with the invalid file
// error. Examples: a header length of 60 with 6 bytes present, a division with its top bit set, an
// MTrk length of 256 with 2 bytes present, and a five-byte variable-length number.
TEST(MIDIFileReader, RefusesDamagedFilesWithAStatusAndALineAndKeepsTheSequence) {
    // A format 0 header declaring one track at 96 ticks per quarter note, joined to hand-made
    // track chunks.
    Bytes header = chunk("MThd", {0, 0, 0, 1, 0, 96});
    struct Case {
        const char* name;
        Bytes data;
        OSStatus status;
    } cases[] = {
        {"empty", {}, kAudioToolboxErr_InvalidSequenceType},
        {"no header", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, kAudioToolboxErr_InvalidSequenceType},
        {"short header", chunk("MThd", {0, 0, 0, 1, 0}) + Bytes{0, 0}, kAudioToolboxErr_InvalidSequenceType},
        {"header past the end", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 60, 0, 0, 0, 1, 0, 96},
         kAudioToolboxErr_InvalidSequenceType},
        {"format 2", smf(2, 96, {kEnd}), kAudioToolboxErr_InvalidSequenceType},
        {"SMPTE division", smf(0, 0xE728, {kEnd}), kAudioToolboxErr_InvalidSequenceType},
        {"chunk past the end", header + Bytes{'M', 'T', 'r', 'k', 0, 0, 1, 0, 0, 0xFF}, kAudioFileInvalidFileError},
        {"endless number", smf(0, 96, {{0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x40}}), kAudioFileInvalidFileError},
        {"number past the end", smf(0, 96, {{0x81}}), kAudioFileInvalidFileError},
        {"running status with no status", smf(0, 96, {{0x00, 0x3C, 0x40}}), kAudioFileInvalidFileError},
        {"truncated message", smf(0, 96, {{0x00, 0x90, 0x3C}}), kAudioFileInvalidFileError},
        {"status for data", smf(0, 96, {{0x00, 0x90, 0x3C, 0x90}}), kAudioFileInvalidFileError},
        {"meta past the end", smf(0, 96, {{0x00, 0xFF, 0x01, 0x7F, 'a'}}), kAudioFileInvalidFileError},
        {"sysex past the end", smf(0, 96, {{0x00, 0xF0, 0x88, 0x00, 0x01, 0xF7}}), kAudioFileInvalidFileError},
        {"real-time byte as event", smf(0, 96, {{0x00, 0xF8}}), kAudioFileInvalidFileError},
    };
    // More worked cases: a meta length of 7F (127) with one byte after it, and a system exclusive
    // length of 88 00 (1024) with three bytes after it. A status byte where a data byte belongs,
    // and a real-time byte F8 used as an event, are also refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SequenceHolder s;
        MusicTrack kept = s.newTrack();
        // The note placed before loading must survive every failed load.
        addNote(kept, 0, 0, 60, 100, 1);
        StdoutCapture capture;
        EXPECT_EQ(MusicSequenceFileLoadData(s.sequence, c.data, 0, 0), c.status);
        // rfind with position 0 only matches at the start, so this checks that the printed text
        // begins with the prefix.
        EXPECT_EQ(capture.take().rfind("MusicSequenceFileLoad: ", 0), 0u);
        EXPECT_EQ(trackLines(s.sequence, 0), (Lines{"0 note 0 60 100 0 1"}));
    }
}

// Loads one long meta or system exclusive event, checks that the stored event holds every byte,
// then writes the sequence again and looks for the same encoded event. For 70000 the length 84 A2
// 6F is 4 * 16384 + 34 * 128 + 111 = 69999: the 69998 body bytes plus the F7. With the F0 added,
// the stored event holds 70000 bytes.
TEST(MIDIFileReader, KeepsLongPayloadsWholeAndWritesThemBack) {
    // Lengths as variable-length numbers: 1024 and 1025 take two bytes, 70000 three.
    struct Case {
        const char* name;
        Bytes event;     // after the delta time
        uint8_t kind;    // first byte of the event: 0xF0 or 0xFF
        size_t payload;  // bytes the stored event holds
    } cases[] = {
        {"meta of 1024 bytes", Bytes{0xFF, 0x01, 0x88, 0x00} + Bytes(1024, 'a'), 0xFF, 1024},
        {"meta of 1025 bytes", Bytes{0xFF, 0x01, 0x88, 0x01} + Bytes(1025, 'b'), 0xFF, 1025},
        {"sysex of 1025 bytes", Bytes{0xF0, 0x88, 0x00} + Bytes(1023, 0x11) + Bytes{0xF7}, 0xF0, 1025},
        {"sysex of 70000 bytes", Bytes{0xF0, 0x84, 0xA2, 0x6F} + Bytes(69998, 0x22) + Bytes{0xF7}, 0xF0, 70000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SequenceHolder s;
        ASSERT_EQ(MusicSequenceFileLoadData(s.sequence, smf(0, 96, {Bytes{0x00} + c.event + kEnd}), 0, 0), noErr);
        ASSERT_EQ(trackCount(s.sequence), 1u);
        MusicTrack track = nullptr;
        ASSERT_EQ(MusicSequenceGetIndTrack(s.sequence, 0, &track), noErr);
        MusicEventIterator it = nullptr;
        ASSERT_EQ(NewMusicEventIterator(track, &it), noErr);
        MusicEventType type = 0;
        const void* data = nullptr;
        UInt32 size = 0;
        ASSERT_EQ(MusicEventIteratorGetEventInfo(it, nullptr, &type, &data, &size), noErr);
        DisposeMusicEventIterator(it);
        const auto* bytes = static_cast<const uint8_t*>(data);
        // The payload of a meta event starts at its data field. A raw event keeps its length at
        // offset 0 and its bytes at its own data field.
        const size_t head = c.kind == 0xFF ? offsetof(MIDIMetaEvent, data) : offsetof(MIDIRawData, data);
        uint32_t length = 0;
        // memcpy reads the 32-bit length whatever the alignment of the event bytes.
        std::memcpy(&length, bytes + (c.kind == 0xFF ? offsetof(MIDIMetaEvent, dataLength) : 0), sizeof length);
        EXPECT_EQ(type, c.kind == 0xFF ? kMusicEventType_Meta : kMusicEventType_MIDIRawData);
        ASSERT_EQ(length, c.payload);
        // The event size must cover the header plus the whole payload before the bytes are copied
        // out.
        ASSERT_GE(size, head + length);
        const Bytes stored(bytes + head, bytes + head + length);
        // A meta payload is the last `payload` bytes of the event. The stored system exclusive
        // payload is F0 followed by the last payload - 1 bytes, since the file form drops the F0
        // from the counted bytes.
        const Bytes expected = c.kind == 0xFF ? Bytes(c.event.end() - long(c.payload), c.event.end())
                                              : Bytes{0xF0} + Bytes(c.event.end() - long(c.payload) + 1, c.event.end());
        EXPECT_EQ(stored, expected);

        // Written back, the file holds the same event.
        Bytes written;
        ASSERT_EQ(MusicSequenceFileCreateData(s.sequence, kMusicSequenceFile_MIDIType, 0, 96, &written), noErr);
        // The written file must hold the event exactly as it was read, length bytes included.
        EXPECT_NE(std::search(written.begin(), written.end(), c.event.begin(), c.event.end()), written.end());
    }
}

TEST(MIDIFileStorage, SavesReplacesOnlyWhenAskedAndLoadsFiles) {
    TempFolder folder;
    URL url = URL::fileURLWithPath((folder.path() / "song.mid").string());
    SequenceHolder s;
    addNote(s.newTrack(), 0, 0, 60, 100, 1);
    ASSERT_EQ(MusicSequenceFileCreate(s.sequence, url, kMusicSequenceFile_MIDIType, 0, 0), noErr);
    // Without the erase flag an existing file is not replaced, and the call returns dupFNErr.
    EXPECT_EQ(MusicSequenceFileCreate(s.sequence, url, kMusicSequenceFile_MIDIType, 0, 0), dupFNErr);
    addNote(s.newTrack(), 1, 1, 61, 100, 1);
    // With kMusicSequenceFileFlags_EraseFile the file is replaced. It now holds two tracks, and
    // the note at beat 1 on channel 1 is in the second.
    ASSERT_EQ(
        MusicSequenceFileCreate(s.sequence, url, kMusicSequenceFile_MIDIType, kMusicSequenceFileFlags_EraseFile, 0),
        noErr);

    SequenceHolder loaded;
    // A track made before loading lets the test check what the load does to existing tracks.
    MusicTrack old = loaded.newTrack();
    ASSERT_EQ(MusicSequenceFileLoad(loaded.sequence, url, kMusicSequenceFile_MIDIType, 0), noErr);
    EXPECT_EQ(trackCount(loaded.sequence), 2u);
    EXPECT_EQ(trackLines(loaded.sequence, 1), (Lines{"1 note 1 61 100 0 1"}));
    // After loading, the old track handle is refused with kAudioToolboxErr_TrackNotFound.
    EXPECT_EQ(addNote(old, 0, 0, 1, 1, 1), kAudioToolboxErr_TrackNotFound);  // replaced by the file's

    StdoutCapture capture;
    URL missing = URL::fileURLWithPath((folder.path() / "missing.mid").string());
    // A missing file gives fnfErr, and the printed message names the file.
    EXPECT_EQ(MusicSequenceFileLoad(loaded.sequence, missing, 0, 0), fnfErr);
    EXPECT_NE(capture.take().find("missing.mid"), std::string::npos);
    // A folder path is refused with fnfErr as well.
    EXPECT_EQ(MusicSequenceFileLoad(loaded.sequence, URL::fileURLWithPath(folder.path().string()), 0, 0), fnfErr);
    // The failed loads leave the two loaded tracks in place.
    EXPECT_EQ(trackCount(loaded.sequence), 2u);
}
