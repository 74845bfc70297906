/*
 * Checks MIDIPhrase, which turns notes and controllers into numbered PhraseEvent records limited
 * to sixteen beats; MIDIChordPhrase, which finds chords among those records and regenerates their
 * notes from a base octave; a master chord phrase transposing another phrase's chords; and
 * MIDIPhraseArranger, which renders and saves its tracks' records. PhraseTest feeds notes with
 * velocity 90 and a second value of 5, and play records notes, sorts them by position, then builds
 * chords. ArrangerTest builds records by hand and renders them as hex bytes.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "midi/SequenceTestSupport.h"
#include "midi/sequence/MIDIPhrases.h"
#include "support/TempFolder.h"

namespace {

class PhraseTest : public SequenceTest {
protected:
    static void note(MIDIPhrase& phrase, double position, float duration, uint8_t key, uint8_t channel = 0) {
        phrase.foundNoteEvent(std::make_shared<MidiNoteEvent>(position, duration, channel, key, 90, 5));
    }
    // The chords of a chord phrase as "position:rule entries".
    static std::vector<std::string> chordTexts(const MIDIChordPhrase& phrase) {
        std::vector<std::string> texts;
        for (const auto& chord : phrase.getChords()) {
            std::string text = formatBeats(chord->position) + ":";
            for (auto x : chord->nrule->rule) {
                text += ' ';
                text += std::to_string(x);
            }
            texts.push_back(text);
        }
        return texts;
    }
    // "number@position/duration" of each regenerated record.
    static std::vector<std::string> regenerated(const MIDIChordPhrase& phrase) {
        std::vector<std::string> texts;
        for (const auto& e : phrase.events1)
            texts.push_back(std::to_string(e->number) + "@" + formatBeats(e->position) + "/" +
                            formatBeats(e->duration));
        return texts;
    }
    // Records the notes (each a position and keys played together), then builds chords.
    static void play(MIDIChordPhrase& phrase, const std::vector<std::pair<double, std::vector<uint8_t>>>& notes,
                     float duration = 1.0f) {
        for (const auto& [position, keys] : notes)
            for (auto key : keys) note(phrase, position, duration, key);
        // Records stay in the order they were fed, so every test here sorts them by position
        // before chord building.
        sortByPosition(phrase.events);
        phrase.buildChords();
    }
    TempFolder folder;
};

TEST_F(PhraseTest, NotesAndControllersBecomeRecordsWithinSixteenBeats) {
    auto phrase = std::make_shared<MIDIPhrase>();
    phrase->channel = 9;
    auto text = capturedText([&] {
        note(*phrase, 16.0, 2.0f, 60);
        note(*phrase, 16.5, 1.0f, 61);
        note(*phrase, 15.5, 1.0f, 62);
        phrase->foundControllerEvent(std::make_shared<MidiControllerEvent>(0.5, 5, 7, 99));
        phrase->foundControllerEvent(std::make_shared<MidiControllerEvent>(17.0, 5, 7, 99));
    });
    EXPECT_EQ(text, "");
    // Note 61 at 16.5 and the controller at 17.0 start past sixteen beats and are dropped, while
    // note 60, starting exactly at 16.0, is kept.
    ASSERT_EQ(phrase->events.size(), 5u);
    struct Expected {
        int64_t id, type;
        uint8_t channel, number;
        double position, duration;
        uint8_t value;
    };
    // Each kept note becomes a note-on record, type 1, and a note-off record, type 2, sharing one
    // id; the off sits at the note's end clamped to 16, so 15.5 + 1.0 and 16.0 + 2.0 both end at
    // 16.0. Notes take the phrase channel 9, while the controller, type 3, keeps its own channel
    // 5.
    const Expected expected[] = {
        {0, 1, 9, 60, 16.0, 2.0, 90}, {0, 2, 9, 60, 16.0, 2.0, 90}, {1, 1, 9, 62, 15.5, 1.0, 90},
        {1, 2, 9, 62, 16.0, 1.0, 90}, {2, 3, 5, 7, 0.5, 0.0, 99},
    };
    for (size_t i = 0; i < 5; ++i) {
        const auto& e = *phrase->events[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(e.id, expected[i].id);
        EXPECT_EQ(e.type, expected[i].type);
        EXPECT_EQ(e.channel, expected[i].channel);
        EXPECT_EQ(e.number, expected[i].number);
        EXPECT_EQ(e.position, expected[i].position);
        EXPECT_EQ(e.duration, expected[i].duration);
        EXPECT_EQ(e.value, expected[i].value);
        EXPECT_EQ(e.value2, e.type == 3 ? 0 : 5);
    }
    // Ids 0 and 1 went to the notes and 2 to the controller; dropped events used none, so the next
    // id is 3.
    EXPECT_EQ(phrase->currentID, 3);
    sortByPosition(phrase->events);
    EXPECT_EQ(phrase->events[0]->type, 3);
    EXPECT_EQ(phrase->events[1]->number, 62);
}

TEST_F(PhraseTest, DropsOnlyNotesThatRepeatANoteOnAtTheSamePositionAndKey) {
    auto phrase = std::make_shared<MIDIPhrase>();
    auto text = capturedText([&] {
        note(*phrase, 0.0, 1.0f, 60);
        note(*phrase, 1.0, 1.0f, 60);  // legato repeat: kept
        note(*phrase, 0.0, 1.0f, 64);
        note(*phrase, 0.0, 0.5f, 60);  // same start and key as the first: dropped
    });
    // Only the second key-60 note at 0.0 is refused; key 64 at the same position and key 60 at 1.0
    // stay, giving three notes, six records and next id 3.
    EXPECT_EQ(text, "Warning: Duplicated note event (60) at position 0.0.\n");
    EXPECT_EQ(phrase->events.size(), 6u);
    EXPECT_EQ(phrase->currentID, 3);
}

TEST_F(PhraseTest, MissingFileKeepsThePhraseAndSavingWithoutSequenceWritesNothing) {
    auto phrase = std::make_shared<MIDIPhrase>();
    note(*phrase, 0.0, 1.0f, 60);
    const auto missing = URL::fileURLWithPath(folder.path().string() + "/none.mid");
    auto text = capturedText([&] {
        // The missing file only prints an error; the note recorded before keeps its two records
        // and no URL is stored.
        phrase->loadPhrase(missing);
        phrase->savePhrase(URL::fileURLWithPath(folder.path().string() + "/out.mid"));
        // With no sequence loaded, saving creates no file, and a marker only prints its position.
        phrase->foundMetaMarkerEvent(std::make_shared<MetaMarkerEvent>(4.0, "m"));
    });
    EXPECT_EQ(text, "MIDIPhrase: Error: The pattern file does not exist.\nmarker: 4.0\n");
    EXPECT_EQ(phrase->events.size(), 2u);
    EXPECT_FALSE(phrase->currentURL.has_value());
    EXPECT_FALSE(std::filesystem::exists(folder.path().string() + "/out.mid"));
}

TEST_F(PhraseTest, LoadsNotesAndControllersFromAFile) {
    const auto url = URL::fileURLWithPath(folder.path().string() + "/phrase.mid");
    capturedText([&] {
        auto song = MIDISequence16::make();
        // The file holds notes on channel 0 at 0 and 1, a controller on channel 5, a note at 17
        // and a program change, added out of order.
        song->createNoteEvent(1.0, 0, 62, 90, 0, 1.0f);
        song->createNoteEvent(0.0, 0, 60, 80, 0, 1.0f);
        song->createControllerEvent(0.5, 5, 7, 99);
        song->createNoteEvent(17.0, 0, 64, 80, 0, 1.0f);
        song->createProgramChangeEvent(0.0, 1, 4);
        song->saveToFile(url);
    });
    auto phrase = std::make_shared<MIDIPhrase>();
    phrase->channel = 9;
    auto text = capturedText([&] { phrase->loadPhrase(url); });
    // The sequence reports 17 beats but the phrase length stays 16; the note at 17 and the program
    // change give no records.
    EXPECT_NE(text.find("MIDIPhrase: Sequence length is: 17.0\n"), std::string::npos) << text;
    EXPECT_EQ(phrase->currentLength, 16);
    ASSERT_TRUE(phrase->currentURL.has_value());
    std::vector<std::string> records;
    for (const auto& e : phrase->events)
        records.push_back(std::to_string(e->type) + ":" + std::to_string(e->channel) + ":" + std::to_string(e->number) +
                          "@" + formatBeats(e->position));
    // Notes take channel 9 while the controller keeps 5; records come out by position, the off of
    // note 60 at 1 before the on of note 62.
    EXPECT_EQ(records, (std::vector<std::string>{"1:9:60@0", "3:5:7@0.5", "2:9:60@1", "1:9:62@1", "2:9:62@2"}));
    EXPECT_EQ(phrase->currentID, 3);

    // A second load starts the running numbers again.
    capturedText([&] { phrase->loadPhrase(url); });
    // Reloading restarts the numbering, so ids begin at 0 again and end at 3 rather than going on
    // to 6.
    EXPECT_EQ(phrase->currentID, 3);
    EXPECT_EQ(phrase->events.front()->id, 0);
    const auto copy = URL::fileURLWithPath(folder.path().string() + "/copy.mid");
    phrase->events.clear();
    // The records were cleared, yet the saved copy reloads as five records, so savePhrase writes
    // the loaded sequence, not the record list.
    capturedText([&] { phrase->savePhrase(copy); });
    capturedText([&] { phrase->loadPhrase(copy); });
    EXPECT_EQ(phrase->events.size(), 5u);
}

TEST_F(PhraseTest, ChordPhraseLoadingAMissingFileRebuildsFromNothing) {
    auto phrase = std::make_shared<MIDIChordPhrase>();
    auto text = capturedText([&] { phrase->loadPhrase(URL::fileURLWithPath(folder.path().string() + "/none.mid")); });
    // Chord building still runs on no records: the lowest note stays 255, and its octave start,
    // rounded down to a multiple of 12, is 252.
    EXPECT_EQ(text,
              "MIDIPhrase: Error: The pattern file does not exist.\n"
              "MIDIChordPhrase: Following chord sequence was detected: \n"
              "lowest note is: 255\nlowest octave start is: 252\n"
              "Following events on channel 0 were (re)generated: \n");
    EXPECT_EQ(phrase->baseC, 252);
    EXPECT_TRUE(phrase->events1.empty());
}

TEST_F(PhraseTest, ChordPositionsAreRoundedToEighths) {
    struct Case {
        bool quantize;
        double position;
        double placed;
    };
    // With quantizing, positions snap to the nearest eighth: 1.06 * 8 = 8.48 rounds to 8, giving
    // 1.0, and 1.0625 * 8 = 8.5 rounds up to 9, giving 1.125; without it the position is kept.
    for (const auto& c :
         {Case{true, 1.06, 1.0}, Case{true, 1.0625, 1.125}, Case{false, 1.06, 1.06}, Case{false, 1.0625, 1.0625}}) {
        auto phrase = std::make_shared<MIDIChordPhrase>();
        phrase->quantizeEvents = c.quantize;
        capturedText([&] { play(*phrase, {{c.position, {60, 64, 67}}}); });
        ASSERT_EQ(phrase->getChords().size(), 1u);
        EXPECT_EQ(phrase->getChords()[0]->position, c.placed) << c.position;
    }
}

TEST_F(PhraseTest, DetectsChordsWithDoublingsAndRegeneratesNotes) {
    auto phrase = std::make_shared<MIDIChordPhrase>();
    auto text = capturedText([&] { play(*phrase, {{2.0, {48, 60, 64, 67}}, {4.0, {36, 48, 60, 64, 67}}}, 1.5f); });
    // Two notes give no chord; the third makes one whose notes hold only that note-on.
    EXPECT_NE(text.find("MIDIChordPhrase: Warning: No exact chord match"), std::string::npos) << text;
    EXPECT_EQ(chordTexts(*phrase), (std::vector<std::string>{"2: 0 4 7 12", "4: 0 4 7 12 24"}));
    // Each richer chord at a position took over the notes of the one it replaced.
    const auto& notes = phrase->getChords()[0]->notes;
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0]->number, 67);
    EXPECT_EQ(phrase->baseC, 36);  // the lowest chord note, 36, starts its octave
    // Each note is regenerated as baseC plus a rule entry: at 2.0 the rule 0 4 7 12 gives 36, 40,
    // 43, 48, and at 4.0 the extra 24 adds 60, all keeping the chord's position and 1.5 duration.
    EXPECT_EQ(regenerated(*phrase),
              (std::vector<std::string>{"36@2/1.5", "40@2/1.5", "43@2/1.5", "48@2/1.5", "36@4/1.5", "40@4/1.5",
                                        "43@4/1.5", "48@4/1.5", "60@4/1.5"}));
    const auto& first = *phrase->events1[0];
    // Regenerated records are note-ons with velocity 100 and value2 0, not the 90 and 5 played.
    EXPECT_EQ(first.value, 100);
    EXPECT_EQ(first.value2, 0);
    EXPECT_EQ(first.type, 1);
    EXPECT_NE(text.find("0 : C Major at 2.0 (1.5)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("0 (36) position: 2.0, duration: 1.5\n"), std::string::npos) << text;

    // Keys above 127 come down by octaves and keep their pitch class.
    phrase->baseC = 120;
    capturedText([&] { phrase->regenerateEvents(); });
    std::vector<int> numbers;
    for (const auto& e : phrase->events1) numbers.push_back(e->number);
    // From baseC 120, entries 0, 4, 7 give 120, 124, 127; 12 gives 132, one octave too high, so
    // 120; 24 gives 144, two octaves down, so 120 again.
    EXPECT_EQ(numbers, (std::vector<int>{120, 124, 127, 120, 120, 124, 127, 120, 120}));
}

TEST_F(PhraseTest, ARicherChordReplacesTheOneAtItsPositionAndAPoorerOneIsDropped) {
    auto phrase = std::make_shared<MIDIChordPhrase>();
    auto text = capturedText([&] {
        for (uint8_t key : {60, 64, 67, 72}) note(*phrase, 0.0, 1.0f, key);
        note(*phrase, 2.0, 0.005f, 60);
        note(*phrase, 2.01, 1.0f, 62);  // rounded to 2.0, as many entries as the chord there
        sortByPosition(phrase->events);
        phrase->buildChords();
    });
    EXPECT_EQ(chordTexts(*phrase), (std::vector<std::string>{"0: 0 4 7 12", "2: 0"}));
    std::vector<int> numbers;
    for (const auto& e : phrase->getChords()[0]->notes) numbers.push_back(e->number);
    // The chord at 0 keeps the notes 72, 67 and 60, in that order.
    EXPECT_EQ(numbers, (std::vector<int>{72, 67, 60}));
    EXPECT_EQ(phrase->getChords()[1]->notes.size(), 1u);
    EXPECT_NE(text.find("Warning: Multiple chords at position 2.0 were filtered out.\n"), std::string::npos) << text;
}

TEST_F(PhraseTest, MasterGivesNotesTheSpanToTheNextChord) {
    auto master = std::make_shared<MIDIChordPhrase>();
    master->isMasterTrack = true;
    capturedText([&] { play(*master, {{0.0, {60, 64, 67}}, {2.0, {62, 65, 69}}}); });
    ASSERT_EQ(master->events1.size(), 6u);
    // In a master track each regenerated note lasts until the next chord less 0.0001: the chord at
    // 0 runs to 2, and the last chord, at 2, runs to 16, giving 14 - 0.0001.
    EXPECT_EQ(master->events1[0]->duration, 2.0 - 0.0001);
    EXPECT_EQ(master->events1[5]->duration, 14.0 - 0.0001);

    auto tight = std::make_shared<MIDIChordPhrase>();
    tight->isMasterTrack = true;
    tight->quantizeEvents = false;
    auto text = capturedText([&] {
        play(*tight, {{1.0, {60, 64, 67}}, {1.03, {62, 65, 69}}, {16.0, {60, 64, 67}}}, 0.01f);
    });
    // Unquantized chords at 1.0 and 1.03 are 0.03 apart; less 0.0001 that leaves about 0.0299, too
    // short, so each of the first chord's three notes is warned about and dropped.
    const std::string tooShort = "Warning: A chord event is too short 0.029900000000000027 and filtered out.\n";
    size_t count = 0;
    for (size_t at = text.find(tooShort); at != std::string::npos; at = text.find(tooShort, at + 1)) ++count;
    EXPECT_EQ(count, 3u) << text;
    ASSERT_EQ(tight->events1.size(), 3u);  // the chord at 16.0 gives none
    EXPECT_EQ(tight->events1[0]->id, 3);
    EXPECT_EQ(tight->events1[0]->position, 1.03);
}

TEST_F(PhraseTest, MasterKeepsOnlyChordChanges) {
    auto master = std::make_shared<MIDIChordPhrase>();
    master->isMasterTrack = true;
    capturedText([&] {
        play(*master, {{0.0, {60, 64, 67}}, {1.0, {60, 64, 67}}, {2.0, {62, 65, 69}}, {3.0, {60, 64, 67}}});
    });
    // Only changes stay: the repeated chord at 1.0 goes, but the one at 3.0 stays because a
    // different chord precedes it.
    EXPECT_EQ(chordTexts(*master), (std::vector<std::string>{"0: 0 4 7", "2: 2 5 9", "3: 0 4 7"}));
}

TEST_F(PhraseTest, MasterTransposesFollowerChordsInItsSpans) {
    auto master = std::make_shared<MIDIChordPhrase>();
    master->isMasterTrack = true;
    auto follower = std::make_shared<MIDIChordPhrase>();
    capturedText([&] {
        play(*master, {{1.0, {62, 65, 69}}, {3.0, {67, 71, 74}}});
        play(*follower, {{0.5, {60, 64, 67}}, {2.0, {60, 64, 67}}, {3.0, {60, 64, 67}}});
    });
    const auto before = follower->getChords()[0]->nrule;
    auto text = capturedText([&] {
        // A follower cannot transpose; the call only prints an error and leaves the master's two
        // chords.
        follower->transposeTrack(master);
        EXPECT_EQ(chordTexts(*master).size(), 2u);
    });
    EXPECT_EQ(text, "Error: Only a master track can transpose other tracks.\n");
    // Master chords at 1.0 and 3.0 each cover up to the next master chord, and follower chords
    // inside a span take that chord's rule: 2.0 gets 2 5 9 and 3.0 gets 2 7 11, while 0.5, before
    // the first master chord, keeps its own rule object. Transposing again changes nothing.
    capturedText([&] { master->transposeTrack(follower); });
    const auto& chords = follower->getChords();
    EXPECT_EQ(chords[0]->nrule, before);
    EXPECT_EQ(chordTexts(*follower), (std::vector<std::string>{"0.5: 0 4 7", "2: 2 5 9", "3: 2 7 11"}));
    EXPECT_EQ(chords[1]->nrule->longName, master->getChords()[0]->nrule->longName + " (*)");
    EXPECT_EQ(chords[2]->nrule->shortName, master->getChords()[1]->nrule->shortName + " (*)");
    const auto again = chordTexts(*follower);
    capturedText([&] { master->transposeTrack(follower); });
    EXPECT_EQ(chordTexts(*follower), again);
}

class ArrangerTest : public PhraseTest {
protected:
    static PhraseEventPtr record(int64_t type, double position, uint8_t channel, uint8_t number, uint8_t value,
                                 double duration = 0.0) {
        auto e = std::make_shared<PhraseEvent>();
        e->type = type;
        e->position = position;
        e->channel = channel;
        e->number = number;
        e->value = value;
        e->duration = duration;
        return e;
    }
    static std::vector<std::string> renderTexts(MIDIPhraseArranger& arranger) {
        std::vector<std::string> texts;
        std::vector<AUMIDIEvent> records;
        capturedText([&] { records = arranger.phraseEventsToAUMIDIEvents(); });
        for (const auto& r : records) {
            EXPECT_EQ(r.eventType, AURenderEventMIDI);
            EXPECT_EQ(r.next, nullptr);
            // Each rendered record becomes its sample time and bytes in hex, e.g. "36000 90 3C
            // 64".
            texts.push_back(std::to_string(r.eventSampleTime) + " " + hexText(r.data, r.length));
        }
        return texts;
    }
};

TEST_F(ArrangerTest, NewArrangerSetsChannelsAndMaster) {
    MIDIPhraseArranger arranger;
    // Chord is channel 0 and the only master here; pad 13 down to drums 9 fill the rest, with
    // drums unquantized and pads quantized.
    EXPECT_EQ(arranger.chordTrack->channel, 0);
    EXPECT_TRUE(arranger.chordTrack->isMasterTrack);
    EXPECT_EQ(arranger.padTrack->channel, 13);
    EXPECT_EQ(arranger.sequenceTrack->channel, 12);
    EXPECT_EQ(arranger.leadTrack->channel, 11);
    EXPECT_EQ(arranger.bassTrack->channel, 10);
    EXPECT_EQ(arranger.drumTrack->channel, 9);
    EXPECT_FALSE(arranger.drumTrack->quantizeEvents);
    EXPECT_FALSE(arranger.padTrack->isMasterTrack);
    EXPECT_TRUE(arranger.padTrack->quantizeEvents);
    arranger.loadTrack(0, URL::fileURLWithPath(""));
    EXPECT_TRUE(renderTexts(arranger).empty());
}

TEST_F(ArrangerTest, RenderListRecordsPerType) {
    MIDIPhraseArranger arranger;
    arranger.drumTrack->events = {
        record(1, 1.5, 0, 60, 100, 0.5), record(2, 2.0, 0, 60, 100, 0.5), record(1, 2.0, 0, 60, 80, 1.0),
        record(1, 3.0, 1, 40, 70, 0.0),  record(3, 0.00001, 2, 7, 99),    record(4, 4.0, 3, 5, 100),
        record(5, 4.0, 4, 1, 2),         record(6, 4.0, 5, 33, 44),       record(0, 4.0, 5, 1, 1),
        record(7, 4.0, 5, 1, 1),
    };
    // Sample times are 24000 per beat, so 1.5 gives 36000. A type-1 record renders a note-on (0x90
    // plus channel, key, velocity) and a velocity-0 note-on at position plus duration, so 1.5 +
    // 0.5 ends at 48000 and zero duration ends at once; the type-2 record adds nothing. The
    // controller at 0.00001 lands at 0; types 4, 5, 6 give C, E and D messages; types 0 and 7 give
    // nothing.
    EXPECT_EQ(renderTexts(arranger), (std::vector<std::string>{
                                         "0 B2 07 63",
                                         "36000 90 3C 64",
                                         "48000 90 3C 00",
                                         "48000 90 3C 50",
                                         "72000 90 3C 00",
                                         "72000 91 28 46",
                                         "72000 91 28 00",
                                         "96000 C3 05",
                                         "96000 E4 01 02",
                                         "96000 D5 21",
                                     }));
}

TEST_F(ArrangerTest, ChordTrackComesBeforeDrumsAtTheSamePosition) {
    MIDIPhraseArranger arranger;
    arranger.chordTrack->events1 = {record(1, 1.0, 0, 48, 100, 1.0)};
    arranger.drumTrack->events = {record(3, 1.0, 9, 1, 2)};
    // At 24000 the chord track's note-on, rendered from events1, comes before the drum controller,
    // whose channel 9 gives status B9.
    EXPECT_EQ(renderTexts(arranger), (std::vector<std::string>{"24000 90 30 64", "24000 B9 01 02", "48000 90 30 00"}));
}

TEST_F(ArrangerTest, SaveWritesTheMixedRecordsIntoAFreshSequence) {
    MIDIPhraseArranger arranger;
    const auto empty = URL::fileURLWithPath(folder.path().string() + "/empty.mid");
    // Even with no records a file is written, and each later save builds a new sequence.
    capturedText([&] { arranger.save(empty); });
    EXPECT_TRUE(std::filesystem::exists(empty.path()));
    const auto first = arranger.lastSequence();

    arranger.drumTrack->events = {record(1, 1.0, 3, 60, 90, 0.5), record(2, 1.5, 3, 60, 90, 0.5),
                                  record(4, 2.0, 3, 5, 100)};
    const auto url = URL::fileURLWithPath(folder.path().string() + "/song.mid");
    capturedText([&] { arranger.save(url); });
    EXPECT_NE(arranger.lastSequence(), first);
    // The channel-3 records land in track 3 as one 0.5-beat note and a program change; after
    // reloading they appear in track 0.
    EXPECT_EQ(eventLines(arranger.lastSequence()->getTrack(3)),
              (std::vector<std::string>{"1 note 3 60 90 0 0.5", "2 chan C3 05 00"}));
    auto loaded = MIDISequence16::make();
    capturedText([&] { loaded->loadFromFile(url); });
    EXPECT_EQ(eventLines(loaded->getTrack(0)), (std::vector<std::string>{"1 note 3 60 90 0 0.5", "2 chan C3 05 00"}));
}

}  // namespace
