// The pattern grid: editing, the grid writer, the grid reader and its cursor.

#include <fstream>
#include <iterator>

#include "midi/SequenceTestSupport.h"
#include "midi/sequence/MIDIPatternSequence.h"
#include "support/TempFolder.h"

namespace {

// Records each delegate call as text, such as "created 2" or "deleted 1", so tests can compare the
// whole order of growth and removal.
class SectionRecorder : public PatternSequenceDelegate {
public:
    std::vector<std::string> calls;
    void onSectionCreated(uint16_t count) override { calls.push_back("created " + std::to_string(count)); }
    void onSectionDeleted(uint16_t index) override { calls.push_back("deleted " + std::to_string(index)); }
};

// Lists a pattern's events by class name in stored order.
std::vector<std::string> classNames(const PatternNodePtr& pattern) {
    std::vector<std::string> names;
    for (const auto& event : pattern->events) names.push_back(event->className());
    return names;
}

// Reads the whole file as raw bytes for exact comparison.
std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PatternSequence : public SequenceTest {
protected:
    MIDIPatternSequencePtr grid;
    std::shared_ptr<SectionRecorder> recorder = std::make_shared<SectionRecorder>();
    // Created on first use by newSourceTrack and disposed in TearDown.
    MusicSequence source = nullptr;  // a platform sequence made by a test

    void SetUp() override {
        SequenceTest::SetUp();
        // Any output printed while the grid is built is captured and dropped.
        capturedText([&] { grid = MIDIPatternSequence::make<MIDIPatternSequence>(); });
    }
    void TearDown() override {
        // The grid goes first because, after readSource, it refers to the source sequence, which
        // is disposed next.
        grid.reset();
        if (source) DisposeMusicSequence(source);
        SequenceTest::TearDown();
    }
    MusicTrack newSourceTrack() {
        // All tracks made in one test share a single source sequence.
        if (!source) {
            EXPECT_EQ(NewMusicSequence(&source), noErr);
        }
        MusicTrack track = nullptr;
        EXPECT_EQ(MusicSequenceNewTrack(source, &track), noErr);
        return track;
    }
    // Reads `source` into the emptied grid; returns what was printed.
    std::string readSource() {
        return capturedText([&] {
            // The grid takes the source sequence before musicTrackToPatterns reads its tracks into
            // sections.
            grid->setMusicSequence(source);
            grid->musicTrackToPatterns();
        });
    }
};

TEST_F(PatternSequence, NewSequenceHoldsOneWrittenSection) {
    // A new grid allows 10000 tracks and starts with one section of 16 patterns; only the
    // channel-0 pattern holds events and a linked track.
    EXPECT_EQ(grid->maxTracks, 10000);
    EXPECT_EQ(grid->loadFlag, 0u);
    ASSERT_EQ(grid->sections.size(), 1u);
    const auto& patterns = grid->sections[0]->patterns;
    ASSERT_EQ(patterns.size(), 16u);
    EXPECT_EQ(classNames(patterns[0]),
              (std::vector<std::string>{"MetaChannelPrefixEvent", "MetaSequenceNumberEvent", "MetaTrackNameEvent"}));
    EXPECT_TRUE(patterns[0]->link);
    for (std::size_t i = 1; i < 16; ++i) {
        EXPECT_TRUE(patterns[i]->isEmpty());
        EXPECT_FALSE(patterns[i]->link);
    }
    EXPECT_EQ(grid->getNumberOfTracks(), 1);
    // Each track event line gives time, kind and bytes. Meta type 32 is the channel prefix, here
    // channel 0, and meta type 0 is the sequence number, here for section 0.
    EXPECT_EQ(eventLines(grid->getTrack(0)), (std::vector<std::string>{"0 meta 32 00", "0 meta 0 00 00",
                                                                       "0 meta 3 4E 65 77 20 50 61 74 74 65 72 6E"}));
}

TEST_F(PatternSequence, SavingKeepsOneMarkerPairAndOneTrackPerPattern) {
    TempFolder folder;
    const URL url = URL::fileURLWithPath((folder.path() / "grid.mid").string());
    // Asking for section 2 on a one-section grid adds sections 1 and 2 first.
    auto column3 = grid->getPattern(2, 3);
    capturedText([&] {
        column3->addEvent(std::make_shared<MidiNoteEvent>(1.0, 0.5f, 3, 60, 100, 0));
        grid->saveToFile(url);
        // Saving twice must neither add a second pair of channel-prefix and sequence-number events
        // to any pattern nor leave the first save's tracks behind.
        grid->saveToFile(url);
    });
    EXPECT_EQ(classNames(grid->sections[0]->patterns[0]).size(), 3u);
    EXPECT_EQ(classNames(column3),
              (std::vector<std::string>{"MetaChannelPrefixEvent", "MetaSequenceNumberEvent", "MidiNoteEvent"}));
    EXPECT_EQ(column3->channel, 3);
    // The pattern takes its cell's channel 3 and the section's offset, which is 8.0 for section 2.
    EXPECT_EQ(column3->offset, 8.0);
    // The tracks of earlier writes are gone: one per written pattern (the channel-0
    // patterns of the three sections and this one).
    ASSERT_EQ(grid->getNumberOfTracks(), 4);
    EXPECT_EQ(eventLines(column3->link),
              (std::vector<std::string>{"0 meta 32 03", "0 meta 0 02 00", "1 note 3 60 100 0 0.5"}));
}

TEST_F(PatternSequence, GridDoesNotKeepItsDelegateAlive) {
    grid->pattern_delegate = recorder;
    const std::weak_ptr<SectionRecorder> watched = recorder;
    recorder.reset();
    // The grid holds its delegate weakly, so dropping the test's reference frees it.
    EXPECT_TRUE(watched.expired());
    // With its delegate gone the grid still grows and shrinks, telling no one.
    capturedText([&] { grid->getPattern(2, 0); });
    grid->deleteSection(1);
    EXPECT_EQ(grid->sections.size(), 2u);
}

TEST_F(PatternSequence, GridGrowsAndShrinksAndTellsItsDelegate) {
    grid->pattern_delegate = recorder;
    // Asking for section 3 on a one-section grid warns once and creates sections until index 3
    // exists, telling the delegate the new count each time.
    std::string output = capturedText([&] { EXPECT_TRUE(grid->getPattern(3, 0)); });
    EXPECT_EQ(output, "Warnung: Der Index ist größer als die Anzahl der verfügbaren Sektionen.\n");
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"created 2", "created 3", "created 4"}));
    // The section request grows the grid to five, but channel 16 lies past channels 0 to 15, so
    // the call fails and returns nothing.
    output = capturedText([&] { EXPECT_FALSE(grid->getPattern(4, 16)); });
    EXPECT_EQ(output,
              "Warnung: Der Index ist größer als die Anzahl der verfügbaren Sektionen.\n"
              "Fehler: Der Index ist größer als die Anzahl der verfügbaren Kanäle.\n");
    EXPECT_EQ(grid->sections.size(), 5u);

    recorder->calls.clear();
    auto third = grid->sections[2];
    // With five sections, index 5 is out of range and nothing is deleted.
    EXPECT_EQ(capturedText([&] { grid->deleteSection(5); }),
              "Fehler: Die Anzahl der Sektionen ist kleiner als der Index.\n");
    grid->deleteSection(1);
    // Deleting section 1 shifts the later sections down, so the old third section is now at index
    // 1.
    EXPECT_EQ(grid->sections[1], third);
    EXPECT_EQ(recorder->calls, std::vector<std::string>{"deleted 1"});

    recorder->calls.clear();
    const MusicTrack written = grid->sections[0]->patterns[0]->link;
    // clearAllSections deletes from the last section to the first, then creates a fresh one. No
    // track remains, so disposing the old channel-0 track finds nothing.
    capturedText([&] { grid->clearAllSections(); });
    EXPECT_EQ(recorder->calls,
              (std::vector<std::string>{"deleted 3", "deleted 2", "deleted 1", "deleted 0", "created 1"}));
    EXPECT_EQ(grid->sections.size(), 1u);
    EXPECT_EQ(grid->getNumberOfTracks(), 0);
    EXPECT_EQ(MusicSequenceDisposeTrack(grid->musicSequence, written), kAudioToolboxErr_TrackNotFound);
}

TEST_F(PatternSequence, SetAndClearPatternOnlyTouchLinkedPatterns) {
    auto linked = grid->sections[0]->patterns[0];
    auto unlinked = grid->sections[0]->patterns[1];
    unlinked->addEvent(std::make_shared<MetaMarkerEvent>());
    struct Case {
        std::function<void()> call;
        const char* output;
    };
    // Each failing call prints at most one line, and a section error is reported before a channel
    // error, as clearPattern(1, 16) shows. Clearing the unlinked pattern at (0, 1) prints nothing
    // and keeps its event.
    const Case failures[] = {
        {[&] { grid->setPattern(std::make_shared<PatternNode>(), 1, 0); },
         "Fehler: Der Index ist größer als die Anzahl der verfügbaren Sektionen.\n"},
        {[&] { grid->setPattern(std::make_shared<PatternNode>(), 0, 16); },
         "Fehler: Der Index ist größer als die Anzahl der verfügbaren Kanäle.\n"},
        {[&] { grid->setPattern(nullptr, 0, 0); }, "Warnung: Das Pattern ist undefiniert.\n"},
        {[&] { grid->clearPattern(1, 16); },
         "Fehler: Der Index ist größer als die Anzahl der verfügbaren Sektionen.\n"},
        {[&] { grid->clearPattern(0, 1); }, ""},
        {[&] {
             // Out-of-range move, mute and copy calls fail without printing.
             grid->moveSection(9, 9);
             grid->muteTrack(200);
             grid->copyPattern(nullptr, 9, 99);
         },
         ""},
    };
    for (const Case& c : failures) EXPECT_EQ(capturedText(c.call), c.output);
    EXPECT_EQ(unlinked->events.size(), 1u);
    EXPECT_EQ(linked->events.size(), 3u);
    EXPECT_EQ(grid->getNumberOfTracks(), 1);

    auto replacement = std::make_shared<PatternNode>();
    // Replacing a linked pattern empties and unlinks the old one and removes its track, leaving
    // none.
    grid->setPattern(replacement, 0, 0);
    EXPECT_EQ(grid->getPattern(0, 0), replacement);
    EXPECT_TRUE(linked->isEmpty());
    EXPECT_FALSE(linked->link);
    EXPECT_EQ(grid->getNumberOfTracks(), 0);
    // Replacing an unlinked pattern leaves the old pattern's events alone.
    grid->setPattern(std::make_shared<PatternNode>(), 0, 1);
    EXPECT_EQ(unlinked->events.size(), 1u);  // it had no track
}

TEST_F(PatternSequence, MarkersMoveTheCursorAndNodesLandInTheirCells) {
    MusicTrack first = newSourceTrack();
    // Channel prefix 3 at time 0 selects column 3 before any section is chosen, so it lands in
    // section 0.
    ASSERT_EQ(MusicTestInsertEvent(first, 0.0, kMusicEventType_Meta, metaRecord(0x20, {3})), noErr);
    // The sequence-number event with bytes 2, 0 moves the cursor to section 2, growing the grid
    // with a warning; the event itself is filed there.
    ASSERT_EQ(MusicTestInsertEvent(first, 0.0, kMusicEventType_Meta, metaRecord(0x00, {2, 0})), noErr);
    // The marker, note and clock events all land in the cell that the sequence number chose.
    ASSERT_EQ(MusicTestInsertEvent(first, 1.0, kMusicEventType_Meta, metaRecord(0x06, {'A'})), noErr);
    MIDINoteMessage note{9, 60, 100, 0, 1.0f};
    ASSERT_EQ(MusicTrackNewMIDINoteEvent(first, 2.0, &note), noErr);
    MIDIChannelMessage clock{0xF8, 0, 0, 0};
    ASSERT_EQ(MusicTrackNewMIDIChannelEvent(first, 3.0, &clock), noErr);
    const uint32_t userLength = 1;
    // A user event record is a native 4-byte length, here 1, followed by its payload byte 7.
    std::vector<uint8_t> user(reinterpret_cast<const uint8_t*>(&userLength),
                              reinterpret_cast<const uint8_t*>(&userLength) + 4);
    user.push_back(7);
    ASSERT_EQ(MusicTestInsertEvent(first, 4.0, kMusicEventType_User, user), noErr);
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(first, 5.0, 80.0), noErr);
    // The second track has no markers: its nodes stay in the same cell.
    MusicTrack second = newSourceTrack();
    ASSERT_EQ(MusicTestInsertEvent(second, 0.0, kMusicEventType_Meta, metaRecord(0x01, {'b'})), noErr);
    // Channel prefix 16 is past the last channel and prints the channel error. The cursor keeps
    // index 16 with no current pattern, so 'c' joins no cell and the cell ends with the single
    // text event 'b'.
    ASSERT_EQ(MusicTestInsertEvent(second, 1.0, kMusicEventType_Meta, metaRecord(0x20, {16})), noErr);
    ASSERT_EQ(MusicTestInsertEvent(second, 2.0, kMusicEventType_Meta, metaRecord(0x01, {'c'})), noErr);

    const std::string output = readSource();
    EXPECT_NE(output.find("Warnung: Der Index ist größer als die Anzahl der verfügbaren Sektionen.\n"),
              std::string::npos);
    EXPECT_NE(output.find("Fehler: Der Index ist größer als die Anzahl der verfügbaren Kanäle.\n"), std::string::npos);
    ASSERT_EQ(grid->sections.size(), 3u);
    EXPECT_EQ(classNames(grid->sections[0]->patterns[3]), std::vector<std::string>{"MetaChannelPrefixEvent"});
    auto cell = grid->sections[2]->patterns[3];
    EXPECT_EQ(classNames(cell), (std::vector<std::string>{"MetaSequenceNumberEvent", "MetaMarkerEvent", "MidiNoteEvent",
                                                          "SystemClockEvent", "MetaTextEvent"}));
    // Filed nodes point back to their cell through a weak reference.
    EXPECT_EQ(cell->events[1]->pattern.lock(), cell);
    EXPECT_EQ(grid->currentPatternIndex, 2);
    EXPECT_EQ(grid->currentChannelIndex, 16);
    EXPECT_FALSE(grid->currentPattern);
    // User events go to the walked track's node, tempo events to the tempo track node.
    auto tree = grid->getSequenceNode();
    EXPECT_EQ(tree->getTrack(0)->getElementsOfClass<UserEvent>().size(), 1u);
    EXPECT_EQ(tree->getTempoTrack()->events.size(), 1u);
    // The length is the time of the last event, the tempo change at 5.0.
    EXPECT_EQ(grid->getLength(), 5.0);
}

TEST_F(PatternSequence, ObserverHearsOfFiledNodesOnly) {
    auto observer = std::make_shared<RecordingObserver>();
    grid->delegate = observer;
    MusicTrack track = newSourceTrack();
    // Channel 16 leaves no current cell, so text 'x' is not filed and the observer is not told.
    ASSERT_EQ(MusicTestInsertEvent(track, 0.0, kMusicEventType_Meta, metaRecord(0x20, {16})), noErr);
    ASSERT_EQ(MusicTestInsertEvent(track, 1.0, kMusicEventType_Meta, metaRecord(0x01, {'x'})), noErr);
    // Channel prefix 1 selects section 0, column 1, where 'y' is filed.
    ASSERT_EQ(MusicTestInsertEvent(track, 2.0, kMusicEventType_Meta, metaRecord(0x20, {1})), noErr);
    ASSERT_EQ(MusicTestInsertEvent(track, 3.0, kMusicEventType_Meta, metaRecord(0x01, {'y'})), noErr);
    // A raw-data event with no payload prints the nil sysex error.
    ASSERT_EQ(MusicTestInsertEvent(track, 4.0, kMusicEventType_MIDIRawData, {}), noErr);
    const std::string output = readSource();
    EXPECT_NE(output.find("MIDISequence::Error: Sysex event pointer is nil.\n"), std::string::npos);
    // Only the filed text event is reported; the channel prefix is filed without a call.
    EXPECT_EQ(observer->calls, std::vector<std::string>{"foundMetaTextEvent"});
    auto cell = grid->sections[0]->patterns[1];
    EXPECT_EQ(classNames(cell), (std::vector<std::string>{"MetaChannelPrefixEvent", "MetaTextEvent"}));
    EXPECT_EQ(observer->nodes[0], cell->events[1]);
    EXPECT_EQ(grid->currentPattern, cell);
}

TEST_F(PatternSequence, ReadPrintsBannersAndStopsAtMaxTracks) {
    for (int i = 0; i < 3; ++i) newSourceTrack();
    // With three tracks against a maximum of 2, the reader prints only the warning between its
    // start and stop banners.
    grid->maxTracks = 2;
    EXPECT_EQ(readSource(),
              "\nDiagnose:\n--------------------------------- Pattern Sequence "
              "------------------------------------START\n"
              "Warnung: Die Anzahl der Spuren in der Sequenz ist größer als das Maximum: 2.\n"
              "\nDiagnose:\n--------------------------------- Pattern Sequence "
              "-------------------------------------STOP\n\n");
    // With no sequence, the conversion prints an error instead of reading.
    capturedText([&] { grid->setMusicSequence(nullptr); });
    EXPECT_EQ(capturedText([&] { grid->musicSequenceToSequenceNode(); }), "Fehler: Die Sequenz ist undefiniert.\n");
}

TEST_F(PatternSequence, GridSurvivesFileRoundTripByteForByte) {
    TempFolder folder;
    const auto firstPath = folder.path() / "first.mid";
    const auto secondPath = folder.path() / "second.mid";
    capturedText([&] {
        // Events go into sections 0 and 2 on several channels, so the saved grid has three
        // sections to rebuild.
        grid->getPattern(0, 0)->addEvent(std::make_shared<MidiNoteEvent>(0.0, 1.0f, 0, 48, 90, 0));
        grid->getPattern(0, 5)->addEvent(std::make_shared<MidiNoteEvent>(0.0, 0.5f, 5, 60, 100, 0));
        grid->getPattern(0, 5)->addEvent(std::make_shared<MidiControllerEvent>(1.0, 5, 7, 99));
        grid->getPattern(2, 9)->addEvent(std::make_shared<MidiNoteEvent>(2.0, 0.25f, 9, 36, 127, 0));
        grid->getPattern(2, 9)->addEvent(std::make_shared<MetaMarkerEvent>(0.0, "Drums"));
        grid->getPattern(2, 15)->addEvent(std::make_shared<MidiProgramChangeEvent>(0.0, 15, 12));
        grid->saveToFile(URL::fileURLWithPath(firstPath.string()));
    });
    auto reloaded = MIDIPatternSequence::make<MIDIPatternSequence>();
    capturedText([&] {
        reloaded->loadFromFile(URL::fileURLWithPath(firstPath.string()));
        // Loading the same file twice must replace the first load's contents rather than add to
        // them.
        reloaded->loadFromFile(URL::fileURLWithPath(firstPath.string()));
    });
    ASSERT_EQ(reloaded->sections.size(), 3u);
    EXPECT_EQ(reloaded->sections[2]->patterns[9]->getNotes().size(), 1u);  // not doubled by the second load
    EXPECT_EQ(reloaded->sections[0]->patterns[5]->getControllers(7).size(), 1u);
    capturedText([&] { reloaded->saveToFile(URL::fileURLWithPath(secondPath.string())); });
    const std::string first = fileBytes(firstPath);
    EXPECT_FALSE(first.empty());
    // Saving the reloaded grid gives a byte-identical file, so reading and writing lose nothing in
    // between.
    EXPECT_EQ(fileBytes(secondPath), first);
}

}  // namespace
