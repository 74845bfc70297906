/*
 * Checks MIDIRecorder, which while started turns incoming MIDI into events on the track of each
 * message's channel: render records carry sample times, while noteOn and noteOff calls are timed
 * by the recorder's clock. The fixture swaps that clock for the member now, so wall-clock
 * positions are exact.
 */
#include <gtest/gtest.h>

#include "midi/SequenceTestSupport.h"
#include "midi/sequence/MIDIRecorder.h"

namespace {

class RecorderTest : public SequenceTest {
protected:
    void SetUp() override {
        SequenceTest::SetUp();
        capturedText([&] { recorder = MIDIRecorder::make(); });
        // now starts at 1000.0; advancing it by 0.25 moves the position half a beat at tempo 120.
        recorder->clock = [this] { return now; };
    }
    void TearDown() override {
        capturedText([&] { recorder.reset(); });
        SequenceTest::TearDown();
    }
    static AUMIDIEventExPtr record(std::vector<uint8_t> bytes, int64_t time) {
        const auto count = static_cast<uint32_t>(bytes.size());
        return std::make_shared<AUMIDIEventEx>(AURenderEventMIDI, bytes.data(), count, time);
    }
    std::string add(std::vector<AUMIDIEventExPtr> records) {
        return capturedText([&] { recorder->addAUMIDIEvents(records); });
    }
    std::vector<std::string> track(int64_t index) {
        std::vector<std::string> lines;
        capturedText([&] { lines = eventLines(recorder->getTrack(index)); });
        return lines;
    }
    MIDIRecorderPtr recorder;
    double now = 1000.0;
};

TEST_F(RecorderTest, NewRecorderIsStoppedAtTempo120WithSixteenTracks) {
    EXPECT_FALSE(recorder->isStarted);
    EXPECT_EQ(recorder->getTempoValue(), 120.0);
    EXPECT_EQ(recorder->getTempoFactor(), 1.0);
    EXPECT_EQ(recorder->getNumberOfTracks(), 16);
    EXPECT_EQ(recorder->maxTracks, 16);
}

TEST_F(RecorderTest, SamplePathPairsNotesAndWritesThem) {
    recorder->start();
    // At 24000 samples per beat, the off at 24000 closes the earlier key-60 note as one beat with
    // release velocity 7; the velocity-0 on for key 62 acts as an off, release 64. Status low
    // nibbles 2 and 3 pick tracks 2 and 3.
    auto text = add({record({0x92, 60, 100}, 0), record({0x92, 60, 30}, 12000), record({0x82, 60, 7}, 24000),
                     record({0x93, 62, 90}, 24000), record({0x93, 62, 0}, 48000)});
    EXPECT_EQ(text, "");
    EXPECT_EQ(track(2), (std::vector<std::string>{"0 note 2 60 100 7 1"}));
    EXPECT_EQ(track(3), (std::vector<std::string>{"1 note 3 62 90 64 1"}));
    EXPECT_EQ(recorder->openNotes(), 1u);  // the later note of key 60 stays open
    recorder->stop();
    EXPECT_EQ(recorder->openNotes(), 0u);
}

TEST_F(RecorderTest, RefusedAndUnmatchedEventsAreReported) {
    EXPECT_EQ(add({record({0x90, 60, 100}, 0)}),
              "Warnung: Der MIDI Recorder wurde angehalten, empfängt aber Ereignisse.\n");
    recorder->start();
    // An on and off at the same sample make a zero-length note, which is dropped.
    EXPECT_EQ(add({record({0x90, 60, 100}, 100), record({0x80, 60, 0}, 100)}),
              "Warnung: MIDI Note mit der Länge 0 oder negativ wurde entfernt.\n");
    EXPECT_EQ(add({record({0x81, 61, 0}, 500)}),
              "Warnung: Eine OFF Note 61 auf Kanal 1 konnte nicht zugeordnet werden, an position 500.\n");
    // These three records print only "240" and add no events.
    EXPECT_EQ(add({record({0xF8, 0}, 10), record({0xF8}, 10), record({0x10, 1, 2}, 10)}), "240\n");
    EXPECT_EQ(recorder->openNotes(), 0u);
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(track(i).empty()) << i;
}

TEST_F(RecorderTest, OtherKindsGoToTheirCreateOperations) {
    // A tempo factor of 2 makes 48000 samples one beat, so the program change lands at beat 1.
    recorder->setTempofactor(2.0);
    recorder->start();
    add({record({0xC5, 7}, 48000), record({0xB5, 7, 99}, 0), record({0xE5, 1, 2}, 0), record({0xD5, 33}, 0),
         record({0xA5, 60, 9}, 0)});
    // Every kind becomes a channel event on track 5; one-data-byte messages are padded with 00.
    EXPECT_EQ(track(5), (std::vector<std::string>{"0 chan B5 07 63", "0 chan E5 01 02", "0 chan D5 21 00",
                                                  "0 chan A5 3C 09", "1 chan C5 07 00"}));
    // A complete system-exclusive message goes raw to track 0; the lone F7 record adds nothing.
    add({record({0xF0, 1, 2, 3, 0xF7}, 0), record({0xF7, 1}, 0)});
    EXPECT_EQ(track(0), (std::vector<std::string>{"0 raw F0 01 02 03 F7"}));
}

TEST_F(RecorderTest, WallClockPathClosesEveryOpenNoteOfTheKey) {
    recorder->start();
    std::string text = capturedText([&] {
        recorder->noteOn(4, 60, 100);
        now += 0.25;
        recorder->noteOn(4, 60, 80);
        now += 0.25;
        recorder->noteOff(4, 60, 3);
        recorder->noteOff(4, 61, 3);
    });
    EXPECT_NE(text.find("Info: Momentane Position ist: 0.5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Warnung: Eine OFF Note konnte nicht zugeordnet werden.\n"), std::string::npos) << text;
    // The key-60 off closes both open notes with release 3, giving durations 1 and 0.5; key 61 had
    // none open.
    EXPECT_EQ(track(4), (std::vector<std::string>{"0 note 4 60 100 3 1", "0.5 note 4 60 80 3 0.5"}));
}

TEST_F(RecorderTest, TempoAndFactorAreClamped) {
    struct Case {
        double tempo, clamped, factor;
    };
    // Tempo is clamped to 12..1200 and the factor is tempo / 120: 5 becomes 12, factor 0.1; 2000
    // becomes 1200, factor 10; 240 gives 2.
    for (const auto& c : {Case{5.0, 12.0, 0.1}, Case{2000.0, 1200.0, 10.0}, Case{240.0, 240.0, 2.0}}) {
        capturedText([&] { recorder->setTempo(c.tempo); });
        EXPECT_EQ(recorder->getTempoValue(), c.clamped);
        EXPECT_DOUBLE_EQ(recorder->getTempoFactor(), c.factor);
    }
    // Only the last tempo, 240, remains, as one entry at beat 0.
    EXPECT_EQ(tempoLines(recorder), (std::vector<std::string>{"0 tempo 240"}));
    recorder->setTempofactor(0.05);
    EXPECT_EQ(recorder->getTempoFactor(), 0.1);
    recorder->setTempofactor(50.0);
    EXPECT_EQ(recorder->getTempoFactor(), 10.0);
}

}  // namespace
