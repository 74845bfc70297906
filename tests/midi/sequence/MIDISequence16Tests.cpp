#include <gtest/gtest.h>

#include "midi/SequenceTestSupport.h"
#include "midi/sequence/MIDISequence16.h"

namespace {

class Sequence16Test : public SequenceTest {};

TEST_F(Sequence16Test, NewSequenceHasSixteenChannelTracks) {
    MIDISequence16Ptr sequence;
    auto text = capturedText([&] { sequence = MIDISequence16::make(); });
    EXPECT_EQ(sequence->trackCount, 16);
    EXPECT_EQ(sequence->maxTracks, 16);
    EXPECT_EQ(sequence->getNumberOfTracks(), 16);
    EXPECT_EQ(sequence->getSequenceNode()->children().size(), 16u);
    text += capturedText([&] { EXPECT_TRUE(sequence->checkTracks()); });
    EXPECT_EQ(text, "");
}

TEST_F(Sequence16Test, CheckTracksRefusesSequencesWithoutSixteenTracks) {
    auto sequence = MIDISequence16::make();
    MusicSequence small = nullptr, large = nullptr;
    ASSERT_EQ(NewMusicSequence(&small), noErr);
    ASSERT_EQ(NewMusicSequence(&large), noErr);
    MusicTrack track = nullptr;
    for (int i = 0; i < 3; ++i) MusicSequenceNewTrack(small, &track);
    for (int i = 0; i < 17; ++i) MusicSequenceNewTrack(large, &track);

    sequence->setMusicSequence(small);
    std::string text = capturedText([&] { EXPECT_FALSE(sequence->checkTracks()); });
    EXPECT_EQ(text.rfind("Warnung: Die Sequenz ist nicht kompatibel. Es müssen 16 Spuren für 16 MIDI Kanäle "
                         "vorhanden sein. : -10859\n",
                         0),
              0u)
        << text;

    sequence->setMusicSequence(large);
    EXPECT_TRUE(sequence->checkTracks());

    sequence->musicSequence = nullptr;
    text = capturedText([&] {
        EXPECT_FALSE(sequence->checkTracks());
        sequence->play();
    });
    EXPECT_EQ(text, "Fehler: Die Sequenz ist undefiniert.\nFehler: Die Sequenz ist undefiniert.\n");
    DisposeMusicSequence(small);
    DisposeMusicSequence(large);
}

TEST_F(Sequence16Test, ListsTrackEventsWithFixedSizeRecords) {
    auto sequence = MIDISequence16::make();
    MusicTrack track = sequence->getTrack(3);
    EXPECT_TRUE(capturedText([&] { EXPECT_TRUE(sequence->getTrackEvents(track).empty()); }).empty());

    MIDINoteMessage note{3, 64, 90, 10, 0.75f};
    ASSERT_EQ(MusicTrackNewMIDINoteEvent(track, 1.5, &note), noErr);
    ASSERT_EQ(MusicTestInsertEvent(track, 2.0, kMusicEventType_AUPreset, std::vector<uint8_t>(16, 0)), noErr);
    std::vector<uint8_t> meta(8 + 3, 0);
    meta[0] = 0x06;  // marker
    meta[4] = 3;
    meta[8] = 'a';
    meta[9] = 'b';
    meta[10] = 'c';
    ASSERT_EQ(MusicTrackNewMetaEvent(track, 3.0, reinterpret_cast<const MIDIMetaEvent*>(meta.data())), noErr);

    std::vector<MIDISequence16::TimedMIDIEvent> list;
    auto text = capturedText([&] { list = sequence->getTrackEvents(track); });
    EXPECT_EQ(text, "Something or other 10\n");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].eventType, 6u);
    EXPECT_EQ(list[0].eventTimeStamp, 1.5);
    auto listed = std::any_cast<MIDINoteMessage>(list[0].event);
    EXPECT_EQ(listed.channel, 3);
    EXPECT_EQ(listed.note, 64);
    EXPECT_EQ(listed.velocity, 90);
    EXPECT_EQ(listed.releaseVelocity, 10);
    EXPECT_EQ(listed.duration, 0.75f);
    EXPECT_EQ(list[1].eventType, 5u);
    auto metaCopy = std::any_cast<MIDIMetaEvent>(list[1].event);
    EXPECT_EQ(metaCopy.metaEventType, 0x06);
    EXPECT_EQ(metaCopy.dataLength, 3u);
    EXPECT_EQ(metaCopy.data[0], 'a');

    std::vector<MIDISequence16::TimedMIDIEvent> byIndex;
    capturedText([&] { byIndex = sequence->getTrackEvents(int64_t(3)); });
    ASSERT_EQ(byIndex.size(), 2u);
    EXPECT_EQ(byIndex[1].eventTimeStamp, 3.0);
}

TEST_F(Sequence16Test, PlayStartsWithoutMessages) {
    auto sequence = MIDISequence16::make();
    EXPECT_TRUE(capturedText([&] { sequence->play(); }).empty());
}

}  // namespace
