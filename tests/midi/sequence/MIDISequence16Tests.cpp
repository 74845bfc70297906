#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "avfaudio/AVAudioOutputChoice.h"
#include "avfaudio/AVAudioOutputDriver.h"
#include "dispatch/Dispatch.h"
#include "midi/SequenceTestSupport.h"
#include "midi/sequence/MIDISequence16.h"
#include "music/MusicSynthesizer.h"
#include "support/AudioOutputScope.h"
#include "support/HeapCount.h"
#include "support/ProcessUsage.h"
#include "support/TempFolder.h"

namespace {

// Waits until `path` holds some sound past its header; false after ten seconds.
bool waitForSound(const std::filesystem::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::error_code ec;
    while (std::filesystem::file_size(path, ec) < 16384 || ec) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A WAV file whose RIFF and data chunk sizes agree with its length, with sound in it.
testing::AssertionResult wholeWave(const std::filesystem::path& path) {
    const std::string bytes = readFile(path);
    auto word = [&](std::size_t at) {
        uint32_t value = 0;
        std::memcpy(&value, bytes.data() + at, 4);
        return std::size_t(value);
    };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return testing::AssertionFailure() << path << " has no WAVE header";
    if (word(4) != bytes.size() - 8)
        return testing::AssertionFailure() << path << " declares " << word(4) + 8 << " bytes and has " << bytes.size();
    for (std::size_t at = 12; at + 8 <= bytes.size(); at += 8 + word(at + 4) + (word(at + 4) & 1)) {
        if (bytes.compare(at, 4, "data") != 0) continue;
        if (at + 8 + word(at + 4) != bytes.size())
            return testing::AssertionFailure()
                   << path << " declares " << word(at + 4) << " bytes of sound and has " << bytes.size() - at - 8;
        if (word(at + 4) == 0) return testing::AssertionFailure() << path << " has no sound";
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << path << " has no data chunk";
}

// The threads of the process but the global queue's pool, which grows with the work
// queued at once (up to its width) and keeps its threads.
long threadsOutsideThePool() { return liveThreads() - long(DispatchQueue::global().threadCount()); }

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

// Playing a sequence again stops and releases the player of the previous play, whose
// output then finishes its file; the last player goes with the sequence. The heap and
// the threads stay as after the first play, whether each output writes a file of its own
// or all write the one file the output choice names. (The heap is what the allocator
// holds for the program: whether it hands freed pages back to the system, which the
// resident size would show, is the allocator's business.)
TEST_F(Sequence16Test, PlayingAgainReleasesThePreviousPlayerAndEveryFileIsWhole) {
    struct Case {
        const char* name;
        bool sharedFile;
    };
    for (const Case c : {Case{"a file for each output", false}, Case{"one file for every output", true}}) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::vector<std::filesystem::path> files;
        AudioOutputScope outputs;
        if (c.sharedFile) {
            files.push_back(folder.path() / "shared.wav");
            AVAudioOutputChoose(AVAudioOutputChoice::wavFile(files[0].string()));
        } else {
            for (const char* name : {"first.wav", "second.wav", "third.wav"}) files.push_back(folder.path() / name);
            MusicSynthesizerSetDriverMaker([&files, made = std::size_t(0)]() mutable {
                return AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::realTime, files.at(made++).string());
            });
        }
        auto sequence = MIDISequence16::make();
        MusicTrack track = nullptr;
        ASSERT_EQ(MusicSequenceGetIndTrack(sequence->musicSequence, 0, &track), noErr);
        MIDINoteMessage note{0, 69, 100, 0, 16.0f};
        ASSERT_EQ(MusicTrackNewMIDINoteEvent(track, 0, &note), noErr);

        int64_t heldAfterFirst = 0;
        long threadsAfterFirst = 0;
        for (int play = 1; play <= 3; ++play) {
            EXPECT_TRUE(capturedText([&] { sequence->play(); }).empty());
            ASSERT_TRUE(waitForSound(files[c.sharedFile ? 0 : std::size_t(play - 1)]));
            if (play > 1) continue;
            heldAfterFirst = heapBytesHeld();
            threadsAfterFirst = threadsOutsideThePool();
        }
        EXPECT_LE(threadsOutsideThePool(), threadsAfterFirst);
        // A player left behind would hold its output's ring of about 1.5 MB.
        EXPECT_LT(heapBytesHeld() - heldAfterFirst, 512 << 10);
        sequence.reset();
        EXPECT_LT(threadsOutsideThePool(), threadsAfterFirst);  // the last player's output thread ended
        for (const auto& file : files) EXPECT_TRUE(wholeWave(file));
    }
}

}  // namespace
