// The sequence object: defaults, creation and teardown, tracks and their properties,
// files, status texts and diagnostics.

#include <filesystem>

#include "midi/SequenceTestSupport.h"
#include "support/TempFolder.h"

namespace {

using MIDISequenceCore = SequenceTest;

// Fills the reader's look-up tables as the reader would.
class FilledSequence : public MIDISequence {
public:
    // Checks the MIDISequence object itself: its defaults, creation through make running the
    // most-derived create, table look-ups, status texts, track access and properties, clearing and
    // teardown, refusals without a platform sequence, diagnostics, and saving and loading files.
    // The helper subclasses reach protected state and virtual hooks. FilledSequence fills the
    // channel and patch tables, CountingSequence counts the tracks its teardown empties, and
    // FourTrackSequence overrides the track count. fill gives track index i the channel
    // channels[i] and replaces the whole patch table with programs.
    void fill(const std::vector<uint8_t>& channels, const std::vector<uint8_t>& programs) {
        for (std::size_t i = 0; i < channels.size(); ++i) {
            auto entry = std::make_shared<ChannelAssignment>();
            entry->index = int64_t(i);
            entry->channel = channels[i];
            channelAssignments.push_back(entry);
        }
        patches = programs;
    }
};

// Counts the tracks it empties, through the base class's own teardown.
class CountingSequence : public MIDISequence {
public:
    // The counter belongs to the test and must outlive the object, because teardown writes to it.
    explicit CountingSequence(int* cleared) : cleared_(cleared) {}
    // Counts first, then calls the base version so the track is still actually emptied.
    void clear(MusicTrack track) override {
        ++*cleared_;
        MIDISequence::clear(track);
    }

private:
    int* cleared_;
};

// Makes four tracks whenever it is asked for any.
class FourTrackSequence : public MIDISequence {
public:
    // Ignores the requested count, so a result of four tracks shows that the override was the one
    // called.
    void create(uint16_t) override { MIDISequence::create(4); }
};

TEST_F(MIDISequenceCore, CreationRunsTheMostDerivedCreate) {
    auto sequence = MIDISequence::make<FourTrackSequence>();
    EXPECT_EQ(sequence->getNumberOfTracks(), 4);
    EXPECT_EQ(sequence->getSequenceNode()->numberOfTracks, 4);
}

// make prints nothing. With empty tables, every channel up to 255 looks up as 0.
TEST_F(MIDISequenceCore, NewSequenceHasItsDefaultsAndOneTrack) {
    MIDISequencePtr sequence;
    EXPECT_EQ(capturedText([&] { sequence = MIDISequence::make(); }), "");
    EXPECT_EQ(sequence->midiResolution, 480);
    EXPECT_EQ(sequence->maxTracks, 16);
    EXPECT_EQ(sequence->loadFlag, 1u);
    EXPECT_EQ(sequence->getTempo(), 120.0);
    EXPECT_EQ(sequence->getLength(), 0.0);
    EXPECT_FALSE(sequence->delegate);
    EXPECT_EQ(sequence->getNumberOfTracks(), 1);
    ASSERT_TRUE(sequence->getSequenceNode());
    EXPECT_EQ(sequence->getSequenceNode()->numberOfTracks, 1);
    for (int channel : {0, 5, 15, 16, 255}) {
        EXPECT_EQ(sequence->getChannelAssignment(uint8_t(channel)), 0);
        EXPECT_EQ(sequence->getPatchForChannel(uint8_t(channel)), 0);
    }
}

// Channels {9, 3, 1} make index 0 map to 9 and index 2 to 1, while index 3, past the end, gives 0.
// With 16 patches, channel 15 gives 42 but 16 and 255 give 0.
TEST_F(MIDISequenceCore, ChannelAndPatchLookUpsAnswerZeroOutsideTheirTables) {
    auto sequence = MIDISequence::make<FilledSequence>();
    std::vector<uint8_t> programs(16, 0);
    programs[15] = 42;
    sequence->fill({9, 3, 1}, programs);
    EXPECT_EQ(sequence->getChannelAssignment(0), 9);
    EXPECT_EQ(sequence->getChannelAssignment(2), 1);
    EXPECT_EQ(sequence->getChannelAssignment(3), 0);
    EXPECT_EQ(sequence->getPatchForChannel(15), 42);
    EXPECT_EQ(sequence->getPatchForChannel(16), 0);
    EXPECT_EQ(sequence->getPatchForChannel(255), 0);
}

// Each status prints the shared statusLines text. Codes without their own explanation, including
// 0, fall back to the generic failure sentence.
TEST_F(MIDISequenceCore, CheckStatusPrintsNumberDescriptionAndExplanation) {
    struct Case {
        OSStatus status;
        const char* explanation;
    };
    const Case cases[] = {
        {-10846, "Ungültiger Sequenztyp."},
        {-10859, "Falscher Spur Index."},
        {-10858, "Spur wurde nicht gefunden."},
        {-10857, "Ende der Spur."},
        {-10856, "Anfang der Spur."},
        {-10855, "Ungültiges Spurenziel."},
        {-10854, "Keine Sequenz."},
        {-10853, "Ungültiger Event Typ."},
        {-10852, "Ungültiger Player Status."},
        {-10863, "Aktion im momentanen Kontext nicht möglich."},
        {0, "Etwas ist fehlgeschlagen."},
        {-50, "Etwas ist fehlgeschlagen."},
    };
    auto sequence = makeSequence();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(capturedText([&] { sequence->checkStatus(c.status); }), statusLines(c.status, c.explanation));
    }
}

// With one track, index 0 succeeds silently and index 1 logs the index error and returns nullptr.
TEST_F(MIDISequenceCore, TrackPastTheLastIsRefusedWithTheIndexError) {
    auto sequence = makeSequence();
    MusicTrack track = nullptr;
    EXPECT_EQ(capturedText([&] { track = sequence->getTrack(0); }), "");
    EXPECT_NE(track, nullptr);
    EXPECT_EQ(capturedText([&] { track = sequence->getTrack(1); }),
              "MIDISequence::Fehler: -10859. \nFür den Index konnte keine Spur gefunden werden.\n" +
                  statusLines(-10859, "Falscher Spur Index."));
    EXPECT_EQ(track, nullptr);
}

// create builds a new platform sequence and tree. The first sequence is disposed, so asking it for
// its track count reports no sequence.
TEST_F(MIDISequenceCore, CreateReplacesSequenceAndTreeAndReleasesTheOneItMade) {
    auto sequence = makeSequence();
    MusicSequence first = sequence->getMusicSequence();
    auto firstTree = sequence->getSequenceNode();
    sequence->create(16);
    EXPECT_EQ(sequence->getNumberOfTracks(), 16);
    EXPECT_EQ(sequence->getSequenceNode()->numberOfTracks, 16);
    EXPECT_NE(sequence->getSequenceNode(), firstTree);
    UInt32 count = 0;
    EXPECT_EQ(MusicSequenceGetTrackCount(first, &count), kAudioToolboxErr_NoSequence);
}

// The tree limit message is printed, yet the platform sequence still gets all 1001 tracks.
TEST_F(MIDISequenceCore, CreateAboveTheTreeLimitStillMakesEveryPlatformTrack) {
    auto sequence = makeSequence();
    std::string text = capturedText([&] { sequence->create(1001); });
    EXPECT_EQ(text, "Fehler: Die Anzahl der Spuren ist auf 1000 begrenzt\n");
    EXPECT_EQ(sequence->getNumberOfTracks(), 1001);
}

// If the sequence itself cannot be made, the old one with its single track stays. If track
// creation fails, the new sequence stays with zero tracks and the old tree is kept.
TEST_F(MIDISequenceCore, FailedCreateKeepsTheTree) {
    auto sequence = makeSequence();
    auto tree = sequence->getSequenceNode();
    MusicTestFailNextCalls(MusicCall::NewMusicSequence, -50);
    EXPECT_EQ(capturedText([&] { sequence->create(4); }),
              "MIDISequence::Fehler: -50. \nEs konnte keine Sequenz erzeugt werden.\n");
    EXPECT_EQ(sequence->getNumberOfTracks(), 1);

    MusicTestFailNextCalls(MusicCall::MusicSequenceNewTrack, -50);
    EXPECT_EQ(capturedText([&] { sequence->create(4); }),
              "MIDISequence::Fehler: Die Spuren für die Aufnahme konnten nicht erzeugt werden. : -50\n" +
                  statusLines(-50, "Etwas ist fehlgeschlagen."));
    EXPECT_EQ(sequence->getSequenceNode(), tree);
    EXPECT_EQ(sequence->getNumberOfTracks(), 0);
}

// A negative length is stored as 0, and the default length is 4.0. Loop duration is the distance
// between the two points in either order, so 8 to 4 and 2 to 6 both give 4. None of these setters
// prints anything.
TEST_F(MIDISequenceCore, TrackPropertiesAreWrittenAsTheSettersSay) {
    auto sequence = makeSequence();
    MusicTrack track = sequence->getTrack(0);
    std::string text = capturedText([&] {
        sequence->setTrackLength(track, -2.0);
        EXPECT_EQ(sequence->getTrackLength(track), 0.0);
        sequence->setTrackLength(track);
        EXPECT_EQ(sequence->getTrackLength(track), 4.0);

        struct Loop {
            double from, to;
            double duration;
        };
        for (Loop loop : {Loop{8.0, 4.0, 4.0}, Loop{2.0, 6.0, 4.0}, Loop{0.0, 3.0, 3.0}}) {
            sequence->setLoopInfo(track, loop.from, loop.to);
            MusicTrackLoopInfo info = sequence->getTrackLoopInfo(track);
            EXPECT_EQ(info.loopDuration, loop.duration);
            EXPECT_EQ(info.numberOfLoops, 0);
        }
        sequence->setLoopInfo(track, 0.0, 2.0, 3);
        EXPECT_EQ(sequence->getTrackLoopInfo(track).numberOfLoops, 3);

        sequence->setOfssetTime(track, -1.5);
        EXPECT_EQ(sequence->getTrackOffsetTime(track), -1.5);
        sequence->setMuteStatus(track, true);
        sequence->setSoloStatus(track, true);
        EXPECT_TRUE(sequence->getTrackMuteStaus(track));
        EXPECT_TRUE(sequence->getTrackSoloStatus(track));
        sequence->setMuteStatus(track, false);
        EXPECT_FALSE(sequence->getTrackMuteStaus(track));
        EXPECT_FALSE(sequence->getTrackAutomatedParameters(track));
        sequence->setAutomatedParameters({track});
        sequence->setTimeResolution({track});
        EXPECT_FALSE(sequence->getTrackAutomatedParameters(track));
        EXPECT_EQ(sequence->getTrackIndex(track), 0u);
    });
    EXPECT_EQ(text, "");
}

// The fake handle makes each call fail with -10858. The offset read returns its start value of
// -1.0, and the index read returns 0.
TEST_F(MIDISequenceCore, PropertyReadOfARejectedTrackLogsAndKeepsTheStartValue) {
    auto sequence = makeSequence();
    MusicTrack bogus = reinterpret_cast<MusicTrack>(uintptr_t(0xDEAD));
    double offset = 0.0;
    EXPECT_EQ(capturedText([&] { offset = sequence->getTrackOffsetTime(bogus); }),
              "MIDISequence::Fehler: -10858. \nDer Zeitverstaz der Spur konnte nicht ermittelt werden.\n");
    EXPECT_EQ(offset, -1.0);
    EXPECT_EQ(capturedText([&] { sequence->setLoopInfo(bogus, 0, 1); }),
              "MIDISequence::Fehler: Die Loop Information konnte nicht zur Spur hinzugefügt werden: -10858\n");
    EXPECT_EQ(capturedText([&] { EXPECT_EQ(sequence->getTrackIndex(bogus), 0u); }),
              "MIDISequence::Fehler: Der Spur Index konnte nicht ermittelt werden.\n");
}

// A negative length means it is not set. Only a track with a length but no events warns; every
// case ends with no events.
TEST_F(MIDISequenceCore, ClearTrackRemovesEveryEventWheneverTheTrackHoldsEvents) {
    struct Case {
        const char* name;
        double length;                  // set after the events, when not negative
        std::vector<double> noteTimes;  // zero-length notes
        const char* output;
    };
    const Case cases[] = {
        {"empty track of length 0", -1, {}, ""},
        {"length but no events", 8.0, {}, "MIDISequence::Warnung: Die Spur ist leer.\n"},
        {"events at beat 0 and length 0", 0.0, {0.0, 0.0}, ""},
        {"zero-length event at the end", -1, {1.0, 4.0}, ""},
        {"events past a shortened length", 2.0, {1.0, 3.0, 7.5}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This drains the text printed when the previous case's sequence was destroyed.
        capturedText([] {});  // the previous case's teardown lines
        auto sequence = makeSequence();
        MusicTrack track = sequence->getTrack(0);
        for (double time : c.noteTimes) {
            MIDINoteMessage note{0, 60, 100, 0, 0.0f};
            ASSERT_EQ(MusicTrackNewMIDINoteEvent(track, time, &note), noErr);
        }
        if (c.length >= 0) sequence->setTrackLength(track, c.length);
        EXPECT_EQ(capturedText([&] { sequence->clear(track); }), c.output);
        EXPECT_TRUE(eventLines(track).empty());
    }
}

// Events are made on the tree and platform tracks, and the song length of 2.0 comes from the last
// event. Clearing empties the platform tracks and resets the length, but keeps the tempo track and
// the tree's node.
TEST_F(MIDISequenceCore, ClearEmptiesNumberedTracksButNotTheTempoTrackOrTree) {
    auto sequence = makeSequence(3);
    sequence->createNoteEvent(1.0, 2, 60, 100, 0, 1.0f);
    sequence->createControllerEvent(2.0, 0, 7, 100);
    capturedText([&] { sequence->setTempo(100.0); });
    ASSERT_EQ(sequence->getLength(), 2.0);
    capturedText([&] { sequence->clear(); });
    for (int64_t i = 0; i < 3; ++i) EXPECT_TRUE(trackLines(sequence, i).empty());
    EXPECT_EQ(tempoLines(sequence), std::vector<std::string>{"0 tempo 100"});
    EXPECT_EQ(sequence->getSequenceNode()->getTrack(2)->getEventCount(), 1);
    EXPECT_EQ(sequence->getLength(), 0.0);
    EXPECT_EQ(capturedText([&] { sequence->clear(MusicTrack(nullptr)); }),
              "MIDISequence::Fehler: Die Spur ist undefiniert.\n");
}

// A sequence the object created is cleared track by track on teardown, three calls here.
TEST_F(MIDISequenceCore, TeardownClearsOnlyTheSequenceTheObjectMade) {
    int cleared = 0;
    auto sequence = MIDISequence::make<CountingSequence>(&cleared);
    sequence->create(3);
    sequence->createNoteEvent(0.0, 1, 60, 100, 0, 1.0f);
    sequence.reset();
    EXPECT_EQ(cleared, 3);

    // A handed-in sequence is left alone on teardown: no clear calls and its note stays. Its
    // disposal stays with the caller.
    MusicSequence handedIn = nullptr;
    ASSERT_EQ(NewMusicSequence(&handedIn), noErr);
    MusicTrack track = nullptr;
    ASSERT_EQ(MusicSequenceNewTrack(handedIn, &track), noErr);
    cleared = 0;
    auto user = MIDISequence::make<CountingSequence>(&cleared);
    user->setMusicSequence(handedIn);
    user->createNoteEvent(0.5, 0, 64, 90, 0, 1.0f);
    user.reset();
    // The main queue is drained so any teardown work queued there runs before the count is
    // checked.
    DispatchQueue::main().drain();
    EXPECT_EQ(cleared, 0);
    EXPECT_EQ(eventLines(track), std::vector<std::string>{"0.5 note 0 64 90 0 1"});
    EXPECT_EQ(DisposeMusicSequence(handedIn), noErr);
}

// After the sequence is set to null, each call prints the undefined error and returns -1 or
// nullptr. saveToFile prints its own message, and diagnose prints nothing.
TEST_F(MIDISequenceCore, OperationsWithoutAPlatformSequenceRefuse) {
    auto sequence = makeSequence();
    const std::string undefined = "MIDISequence::Fehler: Die Sequenz ist undefiniert.\n";
    EXPECT_EQ(capturedText([&] { sequence->setMusicSequence(nullptr); }),
              "MIDISequence::Warnung: Die Sequenz wurde auf NULL gesetzt.\n");
    EXPECT_EQ(capturedText([&] { EXPECT_EQ(sequence->getNumberOfTracks(), -1); }), undefined);
    EXPECT_EQ(capturedText([&] { EXPECT_EQ(sequence->getTrack(0), nullptr); }), undefined);
    EXPECT_EQ(capturedText([&] { EXPECT_EQ(sequence->createTrack(), nullptr); }), undefined);
    EXPECT_EQ(capturedText([&] { EXPECT_EQ(sequence->getMusicSequence(), nullptr); }), undefined);
    EXPECT_EQ(capturedText([&] { sequence->diagnostics(); }), undefined);
    EXPECT_EQ(capturedText([&] { sequence->clear(); }), undefined);
    EXPECT_EQ(capturedText([&] { sequence->saveToFile(URL::fileURLWithPath("/nonexistent/x.mid")); }),
              "MIDISequence::Fehler: MusicSequence konnte nicht initialisiert werden.\n");
    EXPECT_EQ(capturedText([&] { sequence->diagnose("Diagnose: anything"); }), "");
}

// The added track gets index 1. Deleting it a second time fails with track not found.
TEST_F(MIDISequenceCore, TracksAreAddedAndDeleted) {
    auto sequence = makeSequence();
    MusicTrack added = sequence->createTrack();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(sequence->getTrackIndex(added), 1u);
    sequence->deleteTrack(added);
    EXPECT_EQ(sequence->getNumberOfTracks(), 1);
    EXPECT_EQ(capturedText([&] { sequence->deleteTrack(added); }),
              "MIDISequence::Fehler: Die Spur konnte nicht gelöscht werden. : -10858\n" +
                  statusLines(-10858, "Spur wurde nicht gefunden."));
}

// Diagnostics prints exactly the platform's description of the sequence.
TEST_F(MIDISequenceCore, DiagnosticsPrintsThePlatformDumpAtOnce) {
    auto sequence = makeSequence();
    std::string text = capturedText([&] { sequence->diagnostics(); });
    EXPECT_EQ(text, MusicSequenceDescription(sequence->getMusicSequence()));
}

// --- Files ---

TEST_F(MIDISequenceCore, SavedSequenceReadsBackWithEveryEvent) {
    // The same data is written to three tracks and to the tempo map, saved, and loaded with track
    // preservation. Each track must read back line for line, and both tempi survive.
    TempFolder folder;
    const URL url = URL::fileURLWithPath((folder.path() / "song.mid").string());
    auto sequence = makeSequence(3);
    capturedText([&] {
        sequence->setTempo(100.0);
        sequence->setTempo(150.0, 8.0);
        sequence->createNoteEvent(0.0, 0, 60, 100, 0, 1.5f);
        sequence->createNoteEvent(2.0, 1, 64, 90, 0, 0.5f);
        sequence->createControllerEvent(1.0, 1, 7, 100);
        sequence->createProgramChangeEvent(0.0, 2, 5);
        sequence->createPitchWheelEvent(3.0, 2, 0x40, 0x10);
        sequence->createPolyphonicPressureEvent(3.5, 2, 60, 30);
        sequence->createAfterTouchEvent(4.0, 1, 64);
        sequence->createSysExEvent(5.0, 6, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
        sequence->createMetaTrackNameEvent(0.0, "Bass");
        sequence->createMetaTimeSignatureEvent(0.0, 6, 3, 24, 8);
        sequence->createMetaMarkerEvent(4.0, "Refrain");
        sequence->createMetaKeySignatureEvent(0.0, 0xFD, 1);
        sequence->createMetaSequencerSpecificEvent(6.0, 3, {0x00, 0x20, 0x24});
        sequence->createSystemSongSelectEvent(6.5, 3);
        sequence->createSystemTimingClockEvent(7.0);
        sequence->saveToFile(url);
    });
    std::vector<std::vector<std::string>> written;
    for (int64_t i = 0; i < 3; ++i) written.push_back(trackLines(sequence, i));

    auto loaded = makeSequence();
    loaded->loadFlag = kMusicSequenceLoadSMF_PreserveTracks;
    EXPECT_EQ(capturedText([&] { loaded->loadFromFile(url); }), "");
    ASSERT_EQ(loaded->getNumberOfTracks(), 3);
    for (int64_t i = 0; i < 3; ++i) EXPECT_EQ(trackLines(loaded, i), written[std::size_t(i)]) << "track " << i;
    EXPECT_EQ(tempoLines(loaded), (std::vector<std::string>{"0 tempo 100", "8 tempo 150"}));
}

TEST_F(MIDISequenceCore, SaveReplacesAnExistingFile) {
    TempFolder folder;
    const auto path = folder.write("song.mid", "old content");
    auto sequence = makeSequence();
    sequence->createNoteEvent(0.0, 0, 60, 100, 0, 1.0f);
    EXPECT_EQ(capturedText([&] { sequence->saveToFile(URL::fileURLWithPath(path.string())); }), "");
    // The old content is overwritten; "MThd" is the standard MIDI file header.
    EXPECT_EQ(readFile(path).substr(0, 4), "MThd");
}

// Loading puts the file's note into the platform track, but the tree and the length of 6.0 from
// before loading stay.
TEST_F(MIDISequenceCore, LoadKeepsTreeAndLengthUntilTheReaderRuns) {
    TempFolder folder;
    const URL url = URL::fileURLWithPath((folder.path() / "song.mid").string());
    auto source = makeSequence();
    source->createNoteEvent(0.0, 0, 60, 100, 0, 1.0f);
    source->saveToFile(url);

    auto sequence = makeSequence();
    sequence->createNoteEvent(6.0, 0, 72, 100, 0, 1.0f);
    auto tree = sequence->getSequenceNode();
    sequence->loadFromFile(url);
    EXPECT_EQ(sequence->getSequenceNode(), tree);
    EXPECT_EQ(sequence->getLength(), 6.0);
    EXPECT_EQ(trackLines(sequence, 0), std::vector<std::string>{"0 note 0 60 100 0 1"});
}

// A non-MIDI file logs the invalid sequence type error and leaves a new tree with 16 empty tracks.
TEST_F(MIDISequenceCore, FailedLoadLeavesSixteenEmptyTracks) {
    TempFolder folder;
    const auto path = folder.write("not.mid", "this is no MIDI file at all");
    auto sequence = makeSequence();
    auto tree = sequence->getSequenceNode();
    std::string text = capturedText([&] { sequence->loadFromFile(URL::fileURLWithPath(path.string())); });
    EXPECT_NE(text.find("MIDISequence::Fehler: -10846. \nDie MIDI Datei konnte nicht geladen werden.\n" +
                        statusLines(-10846, "Ungültiger Sequenztyp.")),
              std::string::npos)
        << text;
    EXPECT_EQ(sequence->getNumberOfTracks(), 16);
    EXPECT_NE(sequence->getSequenceNode(), tree);
    EXPECT_EQ(sequence->getSequenceNode()->numberOfTracks, 16);
    for (int64_t i = 0; i < 16; ++i) EXPECT_TRUE(trackLines(sequence, i).empty());
}

}  // namespace
