/*
 * Drives a MIDISequencer against an AVAudioEngine whose output goes to an offline driver, so time
 * moves only when a test renders blocks by hand. Each test writes a small song to a temp folder
 * and connects the player to the engine, and sometimes to a unit. It then loads the file, with or
 * without parsing, and checks transport state, positions in beats, times in seconds and the text
 * the player prints. capturedText collects that printed text and returns it, and many checks
 * compare it word for word. Parsing is what fills the channel patches and, once a unit is
 * connected, the length.
 */
#include <gtest/gtest.h>

#include "avfaudio/AVAudioOutputDriver.h"
#include "midi/SequenceTestSupport.h"
#include "midi/sequence/MIDISequencer.h"
#include "support/MIDIRecordingUnit.h"
#include "support/TempFolder.h"

namespace {

// Owns the temp folder, engine, driver and player, so every test starts from a fresh engine and a
// fresh sequencer.
class FilePlayerTest : public SequenceTest {
protected:
    void SetUp() override {
        SequenceTest::SetUp();
        engine = AVAudioEngine::make();
        driver = AVAudioOfflineDriver::make();
        engine->setOutputDriver(driver);
        engine->mainMixerNode();
        // The assert ends the test at once if the engine does not start, since no later render
        // could move time.
        ASSERT_TRUE(engine->start(nullptr));
        player = std::make_shared<MIDISequencer>();
    }
    void TearDown() override {
        engine->stop();
        SequenceTest::TearDown();
    }
    // Writes a song through `fill` and returns its location.
    URL song(const std::function<void(MIDISequence16&)>& fill) {
        // Every call writes the same song.mid, so a second call in one test would overwrite the
        // first file.
        const auto url = URL::fileURLWithPath((folder.path() / "song.mid").string());
        // The writer's printed output is swallowed so it never mixes into text a test compares.
        capturedText([&] {
            auto writer = MIDISequence16::make();
            fill(*writer);
            writer->saveToFile(url);
        });
        return url;
    }
    void renderSeconds(double seconds) {
        // Each render is 4800 frames and ten of them count as one second, so the driver's format
        // is taken as 48,000 frames per second; 4.0 seconds means 40 blocks, and any part of a
        // tenth is dropped by the int cast.
        auto buffer = AVAudioPCMBuffer::make(driver->format(), 4800);
        for (int i = 0; i < int(seconds * 10); ++i) ASSERT_TRUE(driver->render(*buffer, 4800));
    }
    // An AVAudioUnit wrapping no unit, used where a test needs a destination but never listens to
    // it.
    static AVAudioUnitPtr placeholderUnit() { return std::make_shared<AVAudioUnit>(nullptr); }

    TempFolder folder;
    AVAudioEnginePtr engine;
    std::shared_ptr<AVAudioOfflineDriver> driver;
    MIDISequencerPtr player;
};

// After connect, the last program change on a channel wins, so channel 0 reads 7 (5, then 7) and
// channel 2 reads 5, and the melodic list holds 0 plus each program heard, sorted and without
// duplicates.
TEST_F(FilePlayerTest, LearnsChannelProgramsWhileParsing) {
    EXPECT_TRUE(player->getMelodicPatches().empty());
    EXPECT_TRUE(player->getRhythmicPatches().empty());
    // With nothing loaded, length and beats both read 1.0 rather than 0.
    EXPECT_EQ(player->getLength(), 1.0);
    EXPECT_EQ(player->getBeats(), 1.0);

    const auto url = song([](MIDISequence16& s) {
        s.createProgramChangeEvent(0.0, 0, 5);
        s.createProgramChangeEvent(1.0, 0, 7);
        s.createProgramChangeEvent(2.0, 2, 5);
    });
    EXPECT_EQ(capturedText([&] { player->loadMIDIFileAndParse(url); }),
              "MIDISequencer::loadMIDIFileAndParse() : ERROR: sequencer is nil\n");
    // Even the failed load leaves the melodic list as {0}.
    EXPECT_EQ(player->getMelodicPatches(), (std::vector<uint8_t>{0}));

    player->connect(engine);
    auto text = capturedText([&] { player->loadMIDIFileAndParse(url); });
    EXPECT_EQ(text, "MIDISequencer::loadMIDIFileAndParse() : The external sequencer was loaded with data.\n");
    EXPECT_EQ(player->getPatch(0), 7);
    EXPECT_EQ(player->getPatch(2), 5);
    // Channels outside 0 to 15 report patch 0 instead of failing.
    for (int64_t channel : {-1, 16, 99}) EXPECT_EQ(player->getPatch(channel), 0);
    EXPECT_EQ(player->getMelodicPatches(), (std::vector<uint8_t>{0, 5, 7}));
    EXPECT_EQ(player->getRhythmicPatches(), (std::vector<uint8_t>{0}));
    EXPECT_EQ(player->getCurrentMIDIFile(), url);
    // No unit: nothing measured.
    EXPECT_EQ(player->getLength(), 1.0);

    // Loading without parsing resets the learned patches to {0} and channel 0 back to patch 0.
    capturedText([&] { player->loadMIDIFile(url); });
    EXPECT_EQ(player->getMelodicPatches(), (std::vector<uint8_t>{0}));
    EXPECT_EQ(player->getPatch(0), 0);
}

// A missing file prints the load error with the system's reason appended, keeps no current file,
// and start then fails with its own message.
TEST_F(FilePlayerTest, FailedLoadsLeaveTheFileAndReportTheError) {
    player->connect(engine);
    const auto missing = URL::fileURLWithPath((folder.path() / "none.mid").string());
    auto text = capturedText([&] { player->loadMIDIFile(missing); });
    EXPECT_NE(text.find("MIDISequencer::loadMIDIFile() : ERROR: The MIDI file could not be loaded: "),
              std::string::npos)
        << text;
    EXPECT_FALSE(player->getCurrentMIDIFile().has_value());
    EXPECT_EQ(
        capturedText([&] { EXPECT_FALSE(player->start()); }).rfind("Error: The sequencer could not be started: ", 0),
        0u);
}

TEST_F(FilePlayerTest, TransportAndEndDetection) {
    const auto url = song([](MIDISequence16& s) { s.createNoteEvent(0.0, 0, 60, 100, 0, 20.0f); });
    player->connect(engine);
    auto first = player->getSequencer();
    // Connecting a second engine keeps the sequencer made on the first connect.
    player->connect(AVAudioEngine::make());
    EXPECT_EQ(player->getSequencer(), first);
    // With a unit connected, parsing measures the 20-beat note as 10 s at 120 bpm.
    player->connect(placeholderUnit());
    capturedText([&] { player->loadMIDIFileAndParse(url); });
    EXPECT_EQ(player->getBeats(), 20.0);
    EXPECT_DOUBLE_EQ(player->getLength(), 10.0);

    // stop before any start returns false and prints nothing.
    EXPECT_EQ(capturedText([&] { EXPECT_FALSE(player->stop()); }), "");
    EXPECT_EQ(capturedText([&] { EXPECT_TRUE(player->start()); }), "The sequencer is playing.\n");
    renderSeconds(4.0);
    EXPECT_EQ(capturedText([&] { EXPECT_TRUE(player->pause()); }), "The sequencer was paused.\n");
    // Four seconds at 120 bpm is 4 × 2 = 8 beats.
    EXPECT_NEAR(player->getPosition(), 8.0, 1e-9);
    EXPECT_EQ(capturedText([&] { EXPECT_FALSE(player->stop()); }), "");
    // A position set while paused is not used: play resumes at the paused 8 beats, not at 2.
    player->setPosition(2.0f);
    EXPECT_EQ(capturedText([&] { EXPECT_TRUE(player->play()); }), "The sequencer is playing / continuing.\n");
    EXPECT_NEAR(player->getPosition(), 8.0, 1e-9);
    // start while playing stops first and plays again from the beginning, which is why 14 s of
    // rendering next reaches 28 beats.
    EXPECT_EQ(capturedText([&] { EXPECT_TRUE(player->start()); }),
              "The sequencer was stopped.\nThe sequencer is playing.\n");

    renderSeconds(14.0);
    // End detection runs inside getPosition: at 28 beats, past the 20-beat song, the call still
    // prints nothing, but after half a second more the same call stops the player, reports the
    // finish and returns 0.
    std::string text = capturedText([&] { EXPECT_NEAR(player->getPosition(), 28.0, 1e-9); });
    EXPECT_EQ(text, "");
    renderSeconds(0.5);
    text = capturedText([&] { EXPECT_EQ(player->getPosition(), 0.0); });
    EXPECT_EQ(text, "The sequencer was stopped.\nThe sequencer has been finished.\n");
    EXPECT_FALSE(player->isPlaying());
    // The paused position stays for the next play.
    capturedText([&] { player->play(); });
    EXPECT_NEAR(player->getPosition(), 8.0, 1e-9);
}

// Without parsing no length is known, so playing far past the 2-beat note never stops. setTempo(2)
// doubles the rate: 8 s × 2 beats per second × 2 = 32 beats, and getTime turns those back into 16
// s at 120 bpm.
TEST_F(FilePlayerTest, UnknownLengthSkipsEndDetectionAndTempoScalesTime) {
    const auto url = song([](MIDISequence16& s) { s.createNoteEvent(0.0, 0, 60, 100, 0, 2.0f); });
    player->connect(engine);
    capturedText([&] {
        player->loadMIDIFile(url);
        player->start();
    });
    player->setTempo(2.0f);
    renderSeconds(8.0);
    EXPECT_EQ(capturedText([&] { EXPECT_NEAR(player->getPosition(), 32.0, 1e-9); }), "");
    EXPECT_NEAR(player->getTime(), 16.0, 1e-9);
    EXPECT_TRUE(player->isPlaying());
    // The file names nothing and sets no tempo; its one note lasts 2 beats at 120 bpm.
    const auto info = player->getInfo();
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(std::any_cast<double>(info.at("approximate duration in seconds")), 1.0);
}

TEST_F(FilePlayerTest, PlayedBackwardsThePositionStopsAtTheStartAndPlaysOnInTime) {
    // Notes at 0.25 s, 1 s and 1.5 s (120 bpm).
    const auto url = song([](MIDISequence16& s) {
        for (double beat : {0.5, 2.0, 3.0}) s.createNoteEvent(beat, 0, 60, 100, 0, 0.25f);
    });
    // Each case starts at startBeats and renders `seconds` at `rate`. Back part of the way: 3.5
    // beats is 1.75 s, less 0.5 s gives 1.25 s, so only the 1.5 s note is still ahead, 0.25 s
    // later. Back past the start: 0.5 s less 2 × 1 s stops at 0, so all three notes play again.
    struct Case {
        const char* name;
        float startBeats;
        float rate;
        double seconds;             // rendered at that rate
        double position;            // in seconds, after them
        std::vector<double> notes;  // seconds after playing on at rate 1
    } cases[] = {
        {"back from the start", 0.0f, -1.0f, 0.5, 0.0, {0.25, 1.0, 1.5}},
        {"back part of the way", 3.5f, -1.0f, 0.5, 1.25, {0.25}},
        {"back past the start", 1.0f, -2.0f, 1.0, 0.0, {0.25, 1.0, 1.5}},
        {"standing", 1.0f, 0.0f, 0.5, 0.5, {0.5, 1.0}},
    };
    // Frames per second of the driver, not the playback rate of a case.
    const double rate = driver->format()->sampleRate();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh recording unit and player per case, so no events or transport state carry over
        // from the case before.
        auto unit = MIDIRecordingUnit::make();
        auto node = std::make_shared<AVAudioUnit>(unit);
        engine->attachNode(node);
        ASSERT_TRUE(engine->connect(node, engine->mainMixerNode(), driver->format()));
        player = std::make_shared<MIDISequencer>();
        player->connect(engine);
        player->connect(node);
        capturedText([&] {
            player->loadMIDIFile(url);
            ASSERT_TRUE(player->start());
        });
        player->setPosition(c.startBeats);
        player->setTempo(c.rate);
        renderSeconds(c.seconds);
        EXPECT_NEAR(player->getTime(), c.position, 1e-9);

        player->setTempo(1.0f);
        renderSeconds(2.0);
        // The unit's time started with the first of these renders.
        const double playOn = c.seconds * rate;
        std::vector<double> heard;
        // Only note-ons count: status high nibble 0x90 with nonzero velocity, since a note-on with
        // velocity 0 acts as a note-off.
        for (const auto& event : unit->events)
            if ((event.bytes[0] & 0xF0) == 0x90 && event.bytes[2] > 0)
                heard.push_back(double(event.sampleTime) - playOn);
        ASSERT_EQ(heard.size(), c.notes.size());
        // Each heard note may miss its expected frame by at most one frame.
        for (std::size_t i = 0; i < heard.size(); ++i) EXPECT_NEAR(heard[i], c.notes[i] * rate, 1.0) << i;
        capturedText([&] { player->stop(); });
        // Detached so the next case's node is the only recorder left on the mixer.
        engine->detachNode(node);
    }
}

// Two units for three channels: the call reports the shortfall, yet tracks 0 and 1 still get a and
// b, track 2 gets none, and the tempo track gets the first unit.
TEST_F(FilePlayerTest, TracksGoToTheUnitOfTheirChannel) {
    const auto url = song([](MIDISequence16& s) {
        for (uint8_t channel : {0, 1, 2}) s.createNoteEvent(0.0, channel, 60, 100, 0, 1.0f);
    });
    player->connect(engine);
    capturedText([&] { player->loadMIDIFileAndParse(url); });
    const auto tracks = player->getSequencer()->tracks();
    // The song has one note on each of three channels, so at least three tracks; any extra tracks
    // are allowed.
    ASSERT_GE(tracks.size(), 3u);
    auto a = placeholderUnit(), b = placeholderUnit();

    EXPECT_EQ(capturedText([&] { player->setTrackPorts({}); }),
              "MIDISequencer::setTrackPorts() : ERROR: The unit list is empty.\n");
    auto text = capturedText([&] { player->setTrackPorts({a, b}); });
    EXPECT_NE(text.find("MIDISequencer::setTrackPorts() : ERROR: The unit count is smaller than the channel number.\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(tracks[0]->destinationAudioUnit(), a);
    EXPECT_EQ(tracks[1]->destinationAudioUnit(), b);
    EXPECT_EQ(tracks[2]->destinationAudioUnit(), nullptr);
    EXPECT_EQ(player->getSequencer()->tempoTrack()->destinationAudioUnit(), a);
    EXPECT_EQ(player->getBeats(), 1.0);  // the length of every track measured so far
}

// checkStatus prints the code, the system's description for it and then a constant's name; a code
// it has no name for prints unknown error.
TEST_F(FilePlayerTest, CheckStatusNamesTheStatus) {
    const auto description = NSError::osStatus(-10852)->localizedDescription();
    EXPECT_EQ(capturedText([&] { player->checkStatus(-10852); }),
              "Error: -10852\n" + description + "\nkAudioToolboxErr_InvalidPlayerState\n");
    EXPECT_NE(capturedText([&] { player->checkStatus(-1); }).find("unknown error\n"), std::string::npos);
}

}  // namespace
