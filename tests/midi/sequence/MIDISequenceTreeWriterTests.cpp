// The node-tree writer: the tree, a track node or a pattern written back through the
// Message operations, into the tracks of the nodes' channels.

#include "midi/SequenceTestSupport.h"
#include "midi/document/TimingMetaEvents.h"

namespace {

using MIDISequenceTreeWriter = SequenceTest;

std::shared_ptr<MidiNoteEvent> note(double position, uint8_t channel, uint8_t key) {
    return std::make_shared<MidiNoteEvent>(position, 1.0f, channel, key, 100, 0);
}

// The whole-tree write empties the platform tracks and then writes each tree track back, so the
// controller written at 9.0 disappears once its node is cleared from tree track 1. Only the two
// channel-2 notes remain.
TEST_F(MIDISequenceTreeWriter, WholeTreeEmptiesTracksAndWritesNotesIntoTheirChannel) {
    auto sequence = makeSequence(4);
    sequence->createControllerEvent(9.0, 1, 7, 100);  // written before, in a track the tree writer empties
    auto tree = sequence->getSequenceNode();
    // Dropping the controller's node from the tree is what keeps it out of the rewrite, since
    // track 1 is checked to be empty afterwards.
    tree->getTrack(1)->clearEvents();
    tree->getTrack(2)->addEvent(note(1.0, 2, 60));
    tree->getTrack(2)->addEvent(note(3.0, 2, 62));
    auto observer = std::make_shared<RecordingObserver>();
    sequence->delegate = observer;

    // The log is compared whole, so both its lines and their order are part of what the writer
    // must keep: the tempo warning comes before the track warnings, and each written note adds one
    // info line.
    std::string text = capturedText([&] { sequence->sequenceNodeToMusicSequence(); });
    EXPECT_EQ(text,
              "MIDISequence::Warnung: Alle Tempo Events werden aus der Spur gelöscht.\n"
              "MIDISequence::Warnung: Die Spur enthält keine Daten.\n"
              // track 1, emptied by clear() first, keeps its length when emptied again
              "MIDISequence::Warnung: Die Spur ist leer.\n"
              "MIDISequence::Info: Eine Note wurde hinzugefügt.\n"
              "MIDISequence::Info: Eine Note wurde hinzugefügt.\n");
    EXPECT_TRUE(trackLines(sequence, 1).empty());
    EXPECT_EQ(trackLines(sequence, 2), (std::vector<std::string>{"1 note 2 60 100 0 1", "3 note 2 62 100 0 1"}));
    EXPECT_EQ(observer->calls, (std::vector<std::string>{"foundNoteEvent", "foundNoteEvent"}));
    // getLength reports 3.0, the start of the last note rather than its end at 4.0, and not the
    // 9.0 of the controller written earlier.
    EXPECT_EQ(sequence->getLength(), 3.0);
}

// The tempo track node is written in place of the platform's tempo events: the 133 set beforehand
// is gone and only the node's two tempo events are listed.
TEST_F(MIDISequenceTreeWriter, TempoTrackNodeReplacesTheTempoEvents) {
    auto sequence = makeSequence();
    // Captured only to keep the setTempo log out of the test output; the tempo event it writes is
    // the one the tree write must replace.
    capturedText([&] { sequence->setTempo(133.0); });
    auto tempoNode = sequence->getSequenceNode()->getTempoTrack();
    for (auto [position, bpm] : {std::pair{0.0, 100.0}, std::pair{32.0, 80.0}}) {
        auto tempo = std::make_shared<TempoEvent>();
        tempo->position = position;
        tempo->value = bpm;
        tempoNode->addEvent(tempo);
    }
    tempoNode->addEvent(note(1.0, 0, 60));  // not a tempo: skipped
    capturedText([&] { sequence->sequenceNodeToMusicSequence(); });
    EXPECT_EQ(tempoLines(sequence), (std::vector<std::string>{"0 tempo 100", "32 tempo 80"}));
    // getTempo reports 120.0 after the write, which is neither the 133 set before nor the 100 at
    // position 0.
    EXPECT_EQ(sequence->getTempo(), 120.0);
    // The skipped note is not routed into a channel track either, though its channel is 0.
    EXPECT_TRUE(trackLines(sequence, 0).empty());
}

// Dispatch in eventsToMusicTrack goes by node class and status byte. Each case writes into track 0
// of a fresh sequence and checks both the exact log text and the records track 0 then holds.
TEST_F(MIDISequenceTreeWriter, EachNodeGoesToTheMessageOperationOfItsClass) {
    struct Case {
        const char* name;
        std::function<EventNodePtr()> make;
        const char* output;
        std::vector<std::string> track0;
    };
    // A bare EventNode with only statusMask set, so the choice of operation rests on the status
    // byte alone: 0x80 is logged as unsupported and writes nothing, 0xF4 is refused as
    // unassignable.
    auto withMask = [](uint8_t mask) {
        auto node = std::make_shared<EventNode>();
        node->statusMask = mask;
        return node;
    };
    const Case cases[] = {
        {"note off", [&] { return withMask(0x80); }, "MIDISequence::Info: Note Off nicht unterstützt.\n", {}},
        {"poly pressure",
         [] { return std::make_shared<MidiPolyPressureEvent>(1.0, 0, 60, 9); },
         "MIDISequence::Info: Es wurde ein Polyphonic Aftertouch Event hinzugefügt.\n",
         {"1 chan A0 3C 09"}},
        {"pitch bend",
         [] { return std::make_shared<MidiPitchBendEvent>(1.0, 0, std::make_shared<PitchBend>()); },
         "MIDISequence::Info: .\n",
         {"1 chan E0 00 00"}},
        {"system clock",
         [] { return std::make_shared<SystemClockEvent>(2.0); },
         "MIDISequence::Info: .\n",
         {"2 chan F8 00 00"}},
        {"tempo node in a track",
         [] { return std::make_shared<TempoEvent>(); },
         "MIDISequence::Warnung: Ein üngültiges META Element (0x00) wurde gefunden.\n",
         {}},
        {"sequencer specific",
         [] {
             return std::make_shared<MetaSequencerSpecificEvent>(1.0, 2, std::vector<uint8_t>{1, 2});
         },
         "",
         {"1 meta 127 01 02"}},
        {"unknown meta type",
         [] {
             // Meta type 0x60 matches none of the handled types, so it is dropped with no log line
             // and no record.
             auto meta = std::make_shared<MetaEvent>();
             meta->type = 0x60;
             meta->setData(1, {1});
             return meta;
         },
         "",
         {}},
        {"plain meta node of a text type",
         [] {
             // A plain MetaEvent carrying a text type is refused, so text records come only from
             // the typed text classes, not from the type field.
             auto meta = std::make_shared<MetaEvent>();
             meta->type = META_TEXT;
             meta->setData(1, {0x61});
             return meta;
         },
         "MIDISequence::Warnung: Ein Element konnte der Sequenz nicht zugeordnet werden.\n",
         {}},
        {"user event",
         [] { return std::make_shared<UserEvent>(); },
         "MIDISequence::Warnung: Ein Element konnte der Sequenz nicht zugeordnet werden.\n",
         {}},
        {"undefined status",
         [&] { return withMask(0xF4); },
         "MIDISequence::Warnung: Ein Element konnte der Sequenz nicht zugeordnet werden.\n",
         {}},
    };
    // Each case uses its own sequence so records of one case cannot show up in the next. The reset
    // runs inside capturedText so teardown logging stays out of the checked text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sequence = makeSequence();
        MusicTrack track = sequence->getTrack(0);
        EXPECT_EQ(capturedText([&] { sequence->eventsToMusicTrack(c.make(), track); }), c.output);
        EXPECT_EQ(trackLines(sequence, 0), c.track0);
        capturedText([&] { sequence.reset(); });
    }
}

// The offset is added to the node's own position as well as to the record, so the caller's node
// moves from 1.5 to 5.5.
TEST_F(MIDISequenceTreeWriter, OffsetShiftsTheNodeInTheTreeToo) {
    auto sequence = makeSequence();
    auto node = note(1.5, 0, 60);
    capturedText([&] { sequence->eventsToMusicTrack(node, sequence->getTrack(0), 4.0); });
    EXPECT_EQ(node->position, 5.5);
    EXPECT_EQ(trackLines(sequence, 0), std::vector<std::string>{"5.5 note 0 60 100 0 1"});
}

// Writing a track node into track 0 empties track 0 and sends each event to the track of its
// channel. The channel-0 note written before is gone, the channel-5 note stays, and the channel-5
// controller joins it in track 5 as B5 07 64.
TEST_F(MIDISequenceTreeWriter, TrackNodeIntoTrackZeroRoutesByChannel) {
    auto sequence = makeSequence(6);
    sequence->createNoteEvent(0.0, 0, 40, 1, 0, 1.0f);
    sequence->createNoteEvent(0.0, 5, 41, 1, 0, 1.0f);
    auto trackNode = std::make_shared<TrackNode>();
    trackNode->addEvent(std::make_shared<MidiControllerEvent>(2.0, 5, 7, 100));
    capturedText([&] { sequence->trackNodeToMusicTrack(trackNode, sequence->getTrack(0)); });
    EXPECT_TRUE(trackLines(sequence, 0).empty());
    EXPECT_EQ(trackLines(sequence, 5), (std::vector<std::string>{"0 note 5 41 1 0 1", "2 chan B5 07 64"}));
}

// The pattern's offset of 16 is not added: its note is written at its own position 2, after the
// track's own note at 1.
TEST_F(MIDISequenceTreeWriter, PatternEventsKeepTheirPositions) {
    auto sequence = makeSequence(2);
    auto trackNode = std::make_shared<TrackNode>();
    trackNode->channel = 1;
    auto pattern = std::make_shared<PatternNode>();
    pattern->offset = 16.0;
    pattern->addEvent(note(2.0, 1, 64));
    trackNode->addPattern(pattern);
    trackNode->addEvent(note(1.0, 1, 60));
    capturedText([&] { sequence->trackNodeToMusicSequence(trackNode); });
    EXPECT_EQ(trackLines(sequence, 1), (std::vector<std::string>{"1 note 1 60 100 0 1", "2 note 1 64 100 0 1"}));

    // Writing the pattern alone replaces the contents of track 1, so the track node's note at 1 is
    // gone and only the pattern's note remains.
    capturedText([&] { sequence->patternNodeToMusicSequence(pattern); });
    EXPECT_EQ(trackLines(sequence, 1), (std::vector<std::string>{"2 note 1 64 100 0 1"}));
}

// A track node on channel 7 has no platform track in a two-track sequence. The failed lookup and
// the missing target are logged, yet the channel-0 note written before is still removed from track
// 0.
TEST_F(MIDISequenceTreeWriter, TrackNodeWithoutPlatformTrackClearsAndReports) {
    auto sequence = makeSequence(2);
    sequence->createNoteEvent(0.0, 0, 40, 1, 0, 1.0f);
    auto trackNode = std::make_shared<TrackNode>();
    trackNode->channel = 7;
    std::string text = capturedText([&] { sequence->trackNodeToMusicSequence(trackNode); });
    EXPECT_EQ(text, "MIDISequence::Fehler: -10859. \nFür den Index konnte keine Spur gefunden werden.\n" +
                        statusLines(-10859, "Falscher Spur Index.") +
                        "MIDISequence::Fehler: Die Zielspur für das Update konnte nicht ermittelt werden.\n");
    EXPECT_TRUE(trackLines(sequence, 0).empty());
}

// Each null argument or missing sequence is reported with a single line, and the note in track 0
// survives every refused call.
TEST_F(MIDISequenceTreeWriter, MissingTargetOrSourceIsRefusedFirst) {
    auto sequence = makeSequence();
    auto trackNode = std::make_shared<TrackNode>();
    auto pattern = std::make_shared<PatternNode>();
    MusicTrack track = sequence->getTrack(0);
    sequence->createNoteEvent(0.0, 0, 40, 1, 0, 1.0f);

    // With both arguments null the target is checked first, so only its line appears.
    EXPECT_EQ(capturedText([&] { sequence->trackNodeToMusicTrack(nullptr, nullptr); }),
              "MIDISequence::Fehler: Die Ziel Spur ist undefiniert.\n");
    EXPECT_EQ(capturedText([&] { sequence->trackNodeToMusicTrack(nullptr, track); }),
              "MIDISequence::Fehler: Die Quell Spur ist undefiniert.\n");
    EXPECT_EQ(capturedText([&] { sequence->patternNodeToMusicTrack(nullptr, nullptr); }),
              "MIDISequence::Fehler: Das Quell Pattern ist undefiniert.\n");
    EXPECT_EQ(capturedText([&] { sequence->eventsToMusicTrack(nullptr, track); }),
              "MIDISequence::Fehler: Das Event ist undefiniert.\n");
    EXPECT_EQ(trackLines(sequence, 0).size(), 1u);

    // Kept so the node tree can be restored for the checks that follow.
    auto source = sequence->sequenceNode;
    sequence->sequenceNode.reset();
    EXPECT_EQ(capturedText([&] { sequence->sequenceNodeToMusicSequence(); }),
              "MIDISequence::Fehler: Die Quell Sequenz ist undefiniert.\n");
    sequence->sequenceNode = source;

    // The platform handle is kept to restore later. While it is unset, every entry point reports
    // the missing target sequence and nothing else, even when given valid nodes and a track.
    MusicSequence platform = sequence->getMusicSequence();
    capturedText([&] { sequence->setMusicSequence(nullptr); });
    const std::string noTarget = "MIDISequence::Fehler: Die Ziel Sequenz ist undefiniert.\n";
    EXPECT_EQ(capturedText([&] { sequence->sequenceNodeToMusicSequence(); }), noTarget);
    EXPECT_EQ(capturedText([&] { sequence->trackNodeToMusicTrack(trackNode, track); }), noTarget);
    EXPECT_EQ(capturedText([&] { sequence->eventsToMusicTrack(note(0, 0, 1), track); }), noTarget);
    EXPECT_EQ(capturedText([&] { sequence->trackNodeToMusicSequence(trackNode); }), noTarget);
    EXPECT_EQ(capturedText([&] { sequence->patternNodeToMusicTrack(pattern, track); }), noTarget);
    EXPECT_EQ(capturedText([&] { sequence->patternNodeToMusicSequence(pattern); }), noTarget);
    sequence->setMusicSequence(platform);
    EXPECT_EQ(trackLines(sequence, 0).size(), 1u);
}

// Making the next extended-tempo call fail with -50 stops the whole tree write: the note in tree
// track 0 never reaches platform track 0.
TEST_F(MIDISequenceTreeWriter, FailedTempoWriteEndsTheWholeTreeWrite) {
    auto sequence = makeSequence(2);
    auto tempo = std::make_shared<TempoEvent>();
    sequence->getSequenceNode()->getTempoTrack()->addEvent(tempo);
    sequence->getSequenceNode()->getTrack(0)->addEvent(note(1.0, 0, 60));
    MusicTestFailNextCalls(MusicCall::MusicTrackNewExtendedTempoEvent, -50);
    std::string text = capturedText([&] { sequence->sequenceNodeToMusicSequence(); });
    EXPECT_NE(text.find("MIDISequence::Fehler: Das Tempo Event konnte nicht eingefügt werden.\n"), std::string::npos);
    EXPECT_TRUE(trackLines(sequence, 0).empty());
}

}  // namespace
