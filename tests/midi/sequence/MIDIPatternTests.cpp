/*
 * Checks MIDIPattern as the editor of one internal MIDI track: range edits that correct their
 * arguments and print a warning or error first, merge and copy between patterns, writing
 * PatternNode and TrackNode content into the track, and loading a saved file. The fixture's filled
 * builds a pattern with notes at chosen beats and a set length, and starts reads back every
 * event's start beat, so each check compares beat lists.
 */
#include <gtest/gtest.h>

#include "midi/SequenceTestSupport.h"
#include "midi/document/TrackNode.h"
#include "midi/sequence/MIDIPattern.h"
#include "support/TempFolder.h"

namespace {

class PatternTest : public SequenceTest {
protected:
    // A pattern whose track holds notes of key 60 + beat at the given beats and the length.
    static MIDIPatternPtr filled(std::vector<double> beats, double length) {
        MIDIPatternPtr pattern;
        capturedText([&] { pattern = MIDIPattern::make(); });
        for (double beat : beats) {
            // The key is 60 plus the start beat, so beat 3 gives key 63 and a moved note can still
            // be told apart from the others.
            MIDINoteMessage note{0, uint8_t(60 + beat), 100, 0, 0.5f};
            EXPECT_EQ(MusicTrackNewMIDINoteEvent(pattern->musicTrack, beat, &note), noErr);
        }
        capturedText([&] { pattern->setTrackLength(pattern->musicTrack, length); });
        return pattern;
    }
    static std::vector<double> starts(const MIDIPatternPtr& pattern) {
        std::vector<double> beats;
        // std::stod parses only the leading number of each event line, the start beat, so a line
        // beginning "1 note" yields 1.
        for (const auto& line : eventLines(pattern->musicTrack)) beats.push_back(std::stod(line));
        return beats;
    }
};

TEST_F(PatternTest, NewPatternEditsOneInternalTrack) {
    MIDIPatternPtr pattern;
    EXPECT_EQ(capturedText([&] { pattern = MIDIPattern::make(); }), "");
    EXPECT_EQ(pattern->trackCount, 1);
    EXPECT_EQ(pattern->maxTracks, 1);
    EXPECT_EQ(pattern->loadFlag, 0u);
    ASSERT_NE(pattern->musicTrack, nullptr);
    // Any index, here 5, returns the one internal track.
    EXPECT_EQ(pattern->getTrack(5), pattern->musicTrack);
    EXPECT_EQ(pattern->getNumberOfTracks(), 1);
    pattern->setChannel(3);
    EXPECT_EQ(pattern->getTrack(0), pattern->musicTrack);
}

TEST_F(PatternTest, RangeOperationsCorrectTheirRangeFirst) {
    struct Case {
        const char* name;
        double length;
        std::function<void(MIDIPattern&)> op;
        std::string lines;
        std::vector<double> after;
    };
    const std::vector<double> notes = {1, 3, 5, 7};
    // Each case runs on notes at 1, 3, 5 and 7. Traced: cut(6, 2) is swapped to 2..6, removing 3
    // and 5 and pulling 7 back by 4 to 3; clearRange(-1, 3) starts at 0 and removes only 1; with
    // length 16, clearRange(4, 20) ends at 16 and removes 5 and 7; a target of -2 becomes 0, so
    // that span stays put; move(0, 2, 1) puts the note at 1 on 2. An equal begin and end is an
    // error and changes nothing.
    const Case cases[] = {
        // clang-format off
        {"empty range", 8.0, [](MIDIPattern& p) { p.clearRange(2.0, 2.0); },
         "Fehler: Die Anfangsposition ist gleich der Endposition.\n", {1, 3, 5, 7}},
        {"swapped", 8.0, [](MIDIPattern& p) { p.cut(6.0, 2.0); },
         "Warnung: Die Anfangsposition ist größer als die Endposition.\n", {1, 3}},
        {"negative begin", 8.0, [](MIDIPattern& p) { p.clearRange(-1.0, 3.0); },
         "Warnung: Die Anfangsposition ist kleiner als 0.0.\n", {3, 5, 7}},
        {"end past length", 16.0, [](MIDIPattern& p) { p.clearRange(4.0, 20.0); },
         "Warnung: Die Endposition ist größer als die Länge 16.0.\n", {1, 3}},
        {"negative target", 8.0, [](MIDIPattern& p) { p.move(0.0, 4.0, -2.0); },
         "Warnung: Die Zielposition ist 0.0.\n", {1, 3, 5, 7}},
        // clang-format on
        {"move", 8.0, [](MIDIPattern& p) { p.move(0.0, 2.0, 1.0); }, "", {2, 3, 5, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh pattern per case keeps one case's edits out of the next.
        auto pattern = filled(notes, c.length);
        EXPECT_EQ(capturedText([&] { c.op(*pattern); }), c.lines);
        EXPECT_EQ(starts(pattern), c.after);
    }
}

TEST_F(PatternTest, MergeAndCopyCheckRangeAgainstSourceAndTargetAgainstDestination) {
    auto shorter = filled({1}, 2.0);
    auto longer = filled({1, 5}, 8.0);
    EXPECT_EQ(capturedText([&] { shorter->mergeFrom(MIDIPatternPtr()); }), "Fehler: Die Quell Spur ist undefiniert.\n");
    // Merging keeps every source note, even the one at 5, beyond the 2-beat length of the
    // receiving pattern.
    EXPECT_EQ(capturedText([&] { shorter->mergeFrom(longer); }), "");
    EXPECT_EQ(starts(shorter), (std::vector<double>{1, 1, 5}));

    auto target = filled({0}, 4.0);
    auto source = filled({1, 6}, 8.0);
    // The range 5..8 fits the source's 8 beats, but the target 6 exceeds the destination's 4 beats
    // and becomes 4, so the source note at 6 lands at 4 + (6 - 5) = 5.
    EXPECT_EQ(capturedText([&] { source->copyTo(target, 5.0, 8.0, 6.0); }),
              "Warnung: Die Zielposition ist größer als die Länge 4.0.\n");
    EXPECT_EQ(starts(target), (std::vector<double>{0, 5}));
    EXPECT_EQ(capturedText([&] { target->copyFrom(MIDIPatternPtr(), 0.0, 1.0, 0.0); }),
              "Fehler: Die Quell Spur ist undefiniert.\n");
}

TEST_F(PatternTest, PatternWriterSetsLengthLoopAndFlags) {
    MIDIPatternPtr pattern;
    capturedText([&] { pattern = MIDIPattern::make(); });
    auto node = std::make_shared<PatternNode>();
    node->bars = 2;
    node->beats = 4;
    node->loop = true;
    node->solo = true;
    // 2 bars of 4 beats give the 8-beat length checked below; the node's offset is -1.0.
    node->offset = -1.0;
    node->addEvent(std::make_shared<MidiNoteEvent>(1.0, 0.5f, 0, 60, 100, 0));
    capturedText([&] {
        // The offset is set on the track before the writer runs, and the check below shows the
        // writer leaves it at 2.5.
        pattern->setOfssetTime(pattern->musicTrack, 2.5);
        pattern->patternNodeToMusicTrack(node, nullptr);
    });
    EXPECT_EQ(pattern->getTrackLength(pattern->musicTrack), 8.0);
    auto loop = pattern->getTrackLoopInfo(pattern->musicTrack);
    // The loop duration comes out as 9.0, not the 8.0 track length, with a loop count of 0.
    EXPECT_EQ(loop.loopDuration, 9.0);
    EXPECT_EQ(loop.numberOfLoops, 0);
    EXPECT_TRUE(pattern->getTrackSoloStatus(pattern->musicTrack));
    EXPECT_FALSE(pattern->getTrackMuteStaus(pattern->musicTrack));
    EXPECT_EQ(pattern->getTrackOffsetTime(pattern->musicTrack), 2.5);
    EXPECT_EQ(starts(pattern), (std::vector<double>{1}));
}

TEST_F(PatternTest, TrackWriterKeepsEveryPatternsEvents) {
    MIDIPatternPtr pattern;
    capturedText([&] { pattern = MIDIPattern::make(); });
    auto track = std::make_shared<TrackNode>();
    track->addEvent(std::make_shared<MidiNoteEvent>(0.0, 0.5f, 0, 60, 100, 0));
    for (double at : {1.0, 2.0}) {
        auto node = std::make_shared<PatternNode>();
        node->addEvent(std::make_shared<MidiNoteEvent>(at, 0.5f, 0, 61, 100, 0));
        track->addPattern(node);
    }
    // The track's own note at 0 and each pattern's note, at 1 and 2, all end up in the one track.
    capturedText([&] { pattern->trackNodeToMusicSequence(track); });
    EXPECT_EQ(starts(pattern), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(capturedText([&] { pattern->trackNodeToMusicTrack(nullptr, nullptr); }),
              "Fehler: Die Quell Spur ist undefiniert.\n");
}

TEST_F(PatternTest, LoadedFileBecomesTheEditedTrack) {
    TempFolder folder;
    const auto url = URL::fileURLWithPath(folder.path().string() + "/pattern.mid");
    MIDIPatternPtr source, loaded;
    capturedText([&] {
        source = MIDIPattern::make();
        source->sequenceNode = SequenceNode::make(1);
        source->sequenceNode->child(0)->addEvent(std::make_shared<MidiNoteEvent>(1.0, 0.5f, 0, 60, 100, 0));
        source->sequenceNode->child(0)->addEvent(std::make_shared<MidiNoteEvent>(3.0, 0.5f, 0, 62, 100, 0));
        // The saved file holds the sequence node's first child, with notes at 1 and 3, which the
        // second pattern then loads.
        source->saveToFile(url);
        loaded = MIDIPattern::make();
        loaded->loadFromFile(url);
    });
    MusicTrack first = nullptr;
    ASSERT_EQ(MusicSequenceGetIndTrack(loaded->musicSequence, 0, &first), noErr);
    EXPECT_EQ(loaded->musicTrack, first);
    EXPECT_EQ(starts(loaded), (std::vector<double>{1, 3}));
    ASSERT_TRUE(loaded->sequenceNode);
    EXPECT_EQ(loaded->sequenceNode->child(0)->getNotes().size(), 2u);
    // The edit acts on the loaded track: clearing 0..2 removes the note at 1.
    capturedText([&] { loaded->clearRange(0.0, 2.0); });
    EXPECT_EQ(starts(loaded), (std::vector<double>{3}));
}

}  // namespace
