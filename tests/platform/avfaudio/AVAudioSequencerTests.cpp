// The sequencer's file information, read from files made through the music-sequence interface.

#include <gtest/gtest.h>

#include <functional>

#include "avfaudio/AVAudioSequencer.h"
#include "foundation/Print.h"
#include "support/MusicTracks.h"

namespace {

// The file's information as "key: value" lines, numbers to three decimals.
std::vector<std::string> infoLines(const std::map<std::string, std::any>& info) {
    // std::map iterates in key order, so each case lists its expected lines sorted by key.
    std::vector<std::string> lines;
    for (const auto& [key, value] : info) {
        if (const auto* text = std::any_cast<std::string>(&value)) {
            lines.push_back(key + ": " + *text);
        } else if (const auto* number = std::any_cast<double>(&value)) {
            char buffer[32];
            // Three decimals, e.g. 3.6666 prints as 3.667.
            std::snprintf(buffer, sizeof buffer, "%.3f", *number);
            lines.push_back(key + ": " + buffer);
        } else {
            // A value of any other type shows as ?, which makes an unexpected type fail the
            // comparison.
            lines.push_back(key + ": ?");
        }
    }
    return lines;
}

}  // namespace

TEST(AVAudioSequencer, UserInfoTellsWhatTheLoadedFileHolds) {
    struct Case {
        const char* name;
        std::function<void(SequenceHolder&)> fill;
        std::vector<std::string> info;  // in key order
    } cases[] = {
        {"every kind",
         [](SequenceHolder& s) {
             addMeta(s.tempo(), 0, 0x03, {'S', 'o', 'n', 'g'});
             addMeta(s.tempo(), 0, 0x02, {'(', 'c', ')', ' ', 'U', 's'});
             // The time signature 6, 3 reads as 6 over 2³ = 8.
             addMeta(s.tempo(), 0, 0x58, {6, 3, 24, 8});
             // The key byte 0xFD is −3, three flats, and mode 0 is major, giving Eb.
             addMeta(s.tempo(), 0, 0x59, {0xFD, 0});
             MusicTrackNewExtendedTempoEvent(s.tempo(), 0, 90);
             // Only the first tempo, 90, is reported, but the change at beat 4 shapes the
             // duration.
             MusicTrackNewExtendedTempoEvent(s.tempo(), 4, 120);
             MusicTrack t = s.newTrack();
             addMeta(t, 0, 0x03, {'L', 'e', 'a', 'd'});
             // 4 × 60/90 = 2.667 s plus 2 × 60/120 = 1.000 s gives 3.667 s. The tempo track's
             // title wins over this track's name.
             addNote(t, 0, 0, 60, 100, 6);  // 4 beats at 90, 2 at 120
         },
         {"approximate duration in seconds: 3.667", "copyright: (c) Us", "key signature: Eb", "tempo: 90.000",
          "time signature: 6/8", "title: Song"}},
        {"only notes",
         [](SequenceHolder& s) { addNote(s.newTrack(), 0, 0, 60, 100, 2); },
         {"approximate duration in seconds: 1.000"}},
        {"a track's name, a minor key, the first of two signatures",
         [](SequenceHolder& s) {
             // Three sharps in minor give F#m. With no tempo event, the 4-beat note lasts 2 s at
             // 120 beats a minute.
             addMeta(s.tempo(), 0, 0x59, {3, 1});
             addMeta(s.tempo(), 0, 0x58, {3, 2, 24, 8});
             // This later signature at beat 2 is not reported.
             addMeta(s.tempo(), 2, 0x58, {4, 2, 24, 8});
             MusicTrack t = s.newTrack();
             addNote(t, 0, 0, 60, 100, 4);
             // With no title on the tempo track, this track's name becomes the title.
             addMeta(t, 1, 0x03, {'L', 'e', 'a', 'd'});
         },
         {"approximate duration in seconds: 2.000", "key signature: F#m", "time signature: 3/4", "title: Lead"}},
        {"key signatures that name no key",
         [](SequenceHolder& s) {
             // Nine sharps, a mode of 2 and a one-byte event each name no key, so no key line
             // appears.
             addMeta(s.tempo(), 0, 0x59, {9, 0});
             addMeta(s.tempo(), 0, 0x59, {0, 2});
             addMeta(s.tempo(), 0, 0x59, {0});
             addNote(s.newTrack(), 0, 0, 60, 100, 1);
         },
         {"approximate duration in seconds: 0.500"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SequenceHolder s;
        c.fill(s);
        std::vector<uint8_t> data;
        ASSERT_EQ(MusicSequenceFileCreateData(s.sequence, kMusicSequenceFile_MIDIType, 0, 480, &data), noErr);
        // Both load options must give the same information.
        for (auto options : {AVAudioSequencer::AVMusicSequenceLoadSMF_PreserveTracks,
                             AVAudioSequencer::AVMusicSequenceLoadSMF_ChannelsToTracks}) {
            AVAudioSequencer sequencer(AVAudioEngine::make());
            EXPECT_TRUE(sequencer.userInfo().empty());
            ASSERT_TRUE(sequencer.loadFromData(data, options, nullptr));
            EXPECT_EQ(infoLines(sequencer.userInfo()), c.info);
        }
    }
}

TEST(AVAudioSequencer, AFailedLoadKeepsTheInformationOfTheLoadedFile) {
    SequenceHolder s;
    addMeta(s.tempo(), 0, 0x03, {'A'});
    addNote(s.newTrack(), 0, 0, 60, 100, 1);
    std::vector<uint8_t> data;
    ASSERT_EQ(MusicSequenceFileCreateData(s.sequence, kMusicSequenceFile_MIDIType, 0, 480, &data), noErr);
    AVAudioSequencer sequencer(AVAudioEngine::make());
    ASSERT_TRUE(sequencer.loadFromData(data, 1, nullptr));
    NSErrorPtr error;
    StdoutCapture quiet;
    // Two bytes that are not a MIDI file fail to load, and the capture keeps anything the failure
    // prints off the output.
    EXPECT_FALSE(sequencer.loadFromData({'n', 'o'}, 1, &error));
    EXPECT_TRUE(error);
    // The earlier file's title and its one-beat note at 120 beats a minute, 0.5 s, remain.
    EXPECT_EQ(infoLines(sequencer.userInfo()),
              (std::vector<std::string>{"approximate duration in seconds: 0.500", "title: A"}));
}
