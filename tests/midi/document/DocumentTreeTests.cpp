/*
 * Unit tests for the MIDI document tree, where patterns hold events, tracks hold events and
 * patterns, and a sequence holds a tempo track and up to 1000 music tracks. They pin down uid
 * numbering through the shared SequenceNode::counter and the weak back references from events and
 * patterns to their owners. They also cover lookups and removals by uid, id, index and object, and
 * selections by key and time. Output is checked line by line through outputLines, which includes
 * dumps queued on the main queue. Tests that depend on uids set the counter themselves first.
 */
#include <gtest/gtest.h>

#include <set>

#include "midi/EventTestSupport.h"
#include "midi/document/MetaEvents.h"
#include "midi/document/PatternNode.h"
#include "midi/document/SequenceNode.h"
#include "midi/document/TrackNode.h"

namespace {
using Lines = std::vector<std::string>;

// Only position and key number vary; the selection tests filter on those two.
std::shared_ptr<MidiNoteEvent> note(double position, uint8_t number) {
    return std::make_shared<MidiNoteEvent>(position, 1.0f, 0, number, 100, 0);
}

// Turns notes into their key numbers, in order, so results compare as plain int vectors.
std::vector<int> numbers(const std::vector<std::shared_ptr<MidiNoteEvent>>& notes) {
    std::vector<int> out;
    for (const auto& n : notes) out.push_back(n->number);
    return out;
}

// The nine lines dumpout prints for a track with no events and no patterns. sequence is "nil" for
// a free track or the owner's description.
Lines newTrackDump(const std::string& sequence, bool tempo, int channel) {
    return {"\tsequence: " + sequence + ".",
            std::string("\tisTempoTrack: ") + (tempo ? "true" : "false") + ".",
            "\tchannel: " + std::to_string(channel) + ".",
            "",
            "\tDie Anzahl der Events ist 0.",
            "\tEvents:",
            "",
            "\tDie Anzahl der Patterns ist 0.",
            "\tPatterns:"};
}

// The only line printed when more than 1000 tracks are asked for or a track is added at 1000.
const std::string kLimitLine = "Fehler: Die Anzahl der Spuren ist auf 1000 begrenzt";
}  // namespace

TEST(PatternNode, NewNodeHasItsDefaultsAndADistinctId) {
    PatternNode pattern;
    EXPECT_TRUE(pattern.isEmpty());
    EXPECT_EQ(pattern.getEventCount(), 0);
    EXPECT_EQ(pattern.channel, 0);
    EXPECT_EQ(pattern.bars, 1);
    EXPECT_EQ(pattern.beats, 4);
    EXPECT_EQ(pattern.text, "Pattern Beschreibung");
    EXPECT_EQ(pattern.name, "Pattern Name");
    EXPECT_EQ(pattern.deviceName, "Geraete Name");
    EXPECT_EQ(pattern.instrumentName, "Instrument Name");
    EXPECT_EQ(pattern.programName, "Programm Name");
    EXPECT_EQ(pattern.lyrics, "Songtext");
    EXPECT_EQ(pattern.marker, "Marker");
    EXPECT_EQ(pattern.cue, "Abspielmarke");
    EXPECT_EQ(pattern.link, nullptr);

    // Patterns and tracks draw ids from one source. Six patterns and a track give seven distinct
    // ids, and none is 0.
    std::set<uint16_t> ids = {pattern.id};
    for (int i = 0; i < 5; ++i) ids.insert(std::make_shared<PatternNode>()->id);
    ids.insert(TrackNode().id);
    EXPECT_EQ(ids.size(), 7u);
    EXPECT_EQ(ids.count(0), 0u);
}

TEST(PatternNode, AddEventGivesSuccessiveUidsAndTheBackReference) {
    // Each addition takes the counter's current value as its uid and then advances it. Here the
    // track addition takes 10, so the pattern's two additions return 11 and 12.
    SequenceNode::counter = 10;
    auto pattern = std::make_shared<PatternNode>();
    auto track = std::make_shared<TrackNode>();
    auto first = note(0, 60), second = note(1, 62);
    track->addEvent(first);
    EXPECT_EQ(pattern->addEvent(first), 11);
    EXPECT_EQ(pattern->addEvent(second), 12);
    EXPECT_EQ(first->uid, 11);
    EXPECT_EQ(first->pattern.lock(), pattern);
    // The pattern addition sets the pattern reference and leaves the track reference from the
    // earlier track addition.
    EXPECT_EQ(first->track.lock(), track);  // kept

    // There is no duplicate check: the same object is appended again and its uid overwritten.
    EXPECT_EQ(pattern->addEvent(first), 13);  // listed twice, uid of the second addition
    EXPECT_EQ(pattern->getEventCount(), 3);
    EXPECT_EQ(pattern->eventChildren(), (std::vector<EventNodePtr>{first, second, first}));
}

TEST(PatternNode, LookupsAndRemovals) {
    auto pattern = std::make_shared<PatternNode>();
    auto a = note(0, 60), b = note(1, 62), c = note(2, 64);
    for (const auto& e : {a, b, c}) pattern->addEvent(e);
    // b now shares a's uid, so the lookup and removal below show that the first match wins.
    b->uid = a->uid;

    EXPECT_EQ(pattern->getEvent(a->uid), a);
    EXPECT_EQ(pattern->eventChildWithUID(c->uid), c);
    // An unknown uid gives a placeholder event with uid -1, not nullptr.
    auto missing = pattern->getEvent(-5);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->uid, -1);
    EXPECT_EQ(pattern->getEventCount(), 3);

    EXPECT_TRUE(pattern->removeEvent(a->uid));  // only the first of the two
    EXPECT_EQ(pattern->eventChildren(), (std::vector<EventNodePtr>{b, c}));
    EXPECT_FALSE(pattern->removeEvent(int64_t(9999)));
    // Removal by object compares pointers, so a new note with equal fields is not found.
    EXPECT_FALSE(pattern->removeEvent(EventNodePtr(note(2, 64))));  // equal fields, other object
    EXPECT_TRUE(pattern->removeEvent(EventNodePtr(c)));
    // An index past the end is ignored, and eventChildAtIndex gives nullptr there.
    pattern->removeEventAtIndex(5);
    EXPECT_EQ(pattern->eventChildAtIndex(5), nullptr);
    EXPECT_EQ(pattern->eventChildAtIndex(0), b);
    pattern->removeEventAtIndex(0);
    EXPECT_TRUE(pattern->isEmpty());
    EXPECT_EQ(a->pattern.lock(), pattern);  // removal leaves the back reference
}

TEST(PatternNode, SelectionsByClassNumberAndTime) {
    auto pattern = std::make_shared<PatternNode>();
    pattern->addEvent(note(0, 60));
    pattern->addEvent(std::make_shared<MidiControllerEvent>(0.5, 0, 7, 100));
    pattern->addEvent(note(1, 64));
    pattern->addEvent(std::make_shared<MidiControllerEvent>(1.5, 0, 10, 64));
    pattern->addEvent(note(2, 67));
    pattern->addEvent(std::make_shared<MetaTextEvent>(3.0, "x"));
    pattern->addEvent(std::make_shared<MidiControllerEvent>(4.0, 0, 7, 90));

    EXPECT_EQ(pattern->getElementsOfClass<EventNode>().size(), 7u);
    EXPECT_EQ(pattern->getElementsOfClass<UserEvent>().size(), 1u);  // derived classes count
    EXPECT_EQ(numbers(pattern->getNotes()), (std::vector<int>{60, 64, 67}));
    // The high key comes first: (64, 60) selects keys 60 to 64, while (60, 64) selects nothing.
    EXPECT_EQ(numbers(pattern->getNotesInKeyRange(64, 60)), (std::vector<int>{60, 64}));
    EXPECT_TRUE(pattern->getNotesInKeyRange(60, 64).empty());
    // Notes at 1 and 2 fall in 0.5 to 2.0; the note at 0 does not.
    EXPECT_EQ(numbers(pattern->getNotes(0.5, 2.0)), (std::vector<int>{64, 67}));  // both ends included
    auto volume = pattern->getControllers(7);
    ASSERT_EQ(volume.size(), 2u);
    EXPECT_EQ(volume[1]->value, 90);
    // Controller 7 at 0.5 lies outside 1.0 to 5.0, leaving only the one at 4.0.
    EXPECT_EQ(pattern->getControllers(7, 1.0, 5.0).size(), 1u);
}

TEST(PatternNode, ClearKeepsTheEventsUidsAndReferences) {
    auto pattern = std::make_shared<PatternNode>();
    auto event = note(0, 60);
    const int64_t uid = pattern->addEvent(event);
    // Only the list is emptied; the event keeps its uid and its pattern reference.
    pattern->clearEvents();
    EXPECT_TRUE(pattern->isEmpty());
    EXPECT_EQ(event->uid, uid);
    EXPECT_EQ(event->pattern.lock(), pattern);
}

TEST(PatternNode, DumpListsFieldsThenEvents) {
    auto pattern = std::make_shared<PatternNode>();
    // clang-format off
    const Lines fields = {"\tsequence: nil.", "\ttrack: nil.", "\tid: " + std::to_string(pattern->id) + ".",
                          "\tchannel: 0.", "\toffset: 0.0.", "\tbars: 1.", "\tbeats: 4.", "\tloop: false.",
                          "\tmute: false.", "\tsolo: false.", "", "\tDie Anzahl der Events ist 0.", "\tEvents:"};
    // clang-format on
    EXPECT_EQ(outputLines([&] { pattern->dumpout(); }), fields);

    auto event = std::make_shared<SystemClockEvent>(1.0);
    pattern->addEvent(event);
    pattern->loop = true;
    const Lines lines = outputLines([&] { pattern->dumpout(); });
    // One event adds a blank line, its header and its seven base lines: 13 + 2 + 7 = 22.
    ASSERT_EQ(lines.size(), fields.size() + 2 + 7);
    EXPECT_EQ(lines[7], "\tloop: true.");
    EXPECT_EQ(lines[11], "\tDie Anzahl der Events ist 1.");
    EXPECT_EQ(lines[13], "");
    EXPECT_EQ(lines[14], "\t\tEvent " + event->description() + ":");
    EXPECT_EQ(lines[15], "\t\tpattern: " + pattern->description() + ".");  // the queued event dump
}

TEST(TrackNode, NewTrackAndItsEvents) {
    auto track = std::make_shared<TrackNode>();
    EXPECT_EQ(track->text, "Spur Beschreibung");
    EXPECT_EQ(track->name, "Spur Name");
    EXPECT_FALSE(track->isTempoTrack);
    EXPECT_TRUE(track->isEmpty());
    EXPECT_EQ(track->getPatternCount(), 0);

    SequenceNode::counter = 5;
    auto pattern = std::make_shared<PatternNode>();
    auto event = note(0, 60);
    pattern->addEvent(event);
    // Counter 5 went to the pattern addition, so the track addition gets 6, and the pattern
    // reference stays.
    EXPECT_EQ(track->addEvent(event), 6);
    EXPECT_EQ(event->track.lock(), track);
    EXPECT_EQ(event->pattern.lock(), pattern);
}

TEST(TrackNode, AddPatternLinksThePatternAndItsEvents) {
    auto sequence = SequenceNode::make();
    auto track = sequence->getTrack(0);
    auto pattern = std::make_shared<PatternNode>();
    auto before = note(0, 60);
    pattern->addEvent(before);
    // addPattern returns the pattern's id and draws no uid, so the counter is unchanged.
    const int64_t nextUid = SequenceNode::counter;
    EXPECT_EQ(track->addPattern(pattern), pattern->id);
    EXPECT_EQ(SequenceNode::counter, nextUid);
    EXPECT_EQ(pattern->track.lock(), track);
    EXPECT_EQ(pattern->sequence.lock(), sequence);
    // Events already in the pattern get the track reference but are not copied into the track's
    // own event list.
    EXPECT_EQ(before->track.lock(), track);
    EXPECT_TRUE(track->eventChildren().empty());

    auto after = note(1, 62);
    pattern->addEvent(after);
    // Events added to the pattern afterwards are not linked to the track.
    EXPECT_FALSE(after->track.lock());
    EXPECT_EQ(track->patternChildren(), std::vector<PatternNodePtr>{pattern});
}

TEST(TrackNode, PatternLookupsAndRemovals) {
    auto track = std::make_shared<TrackNode>();
    auto a = std::make_shared<PatternNode>(), b = std::make_shared<PatternNode>();
    track->addPattern(a);
    track->addPattern(b);
    EXPECT_EQ(track->getPattern(b->id), b);
    EXPECT_EQ(track->patternChildWithUID(a->id), a);
    // An unknown id gives a fresh pattern rather than nullptr.
    auto missing = track->getPattern(0);
    ASSERT_TRUE(missing);
    EXPECT_NE(missing, a);
    EXPECT_EQ(track->getPatternCount(), 2);
    EXPECT_FALSE(track->removePattern(std::make_shared<PatternNode>()));
    EXPECT_FALSE(track->removePattern(uint16_t(0)));
    EXPECT_EQ(track->patternChildAtIndex(2), nullptr);
    // An index past the end is ignored.
    track->removePatternAtIndex(7);
    EXPECT_TRUE(track->removePattern(a->id));
    EXPECT_EQ(track->patternChildAtIndex(0), b);
    EXPECT_TRUE(track->removePattern(b));
    EXPECT_EQ(track->getPatternCount(), 0);
    // Removal leaves the pattern's track reference in place.
    EXPECT_EQ(a->track.lock(), track);
}

TEST(TrackNode, ClearEmptiesEventsAndPatterns) {
    auto track = std::make_shared<TrackNode>();
    track->addEvent(note(0, 60));
    track->addPattern(std::make_shared<PatternNode>());
    track->clear();
    EXPECT_TRUE(track->isEmpty());
    EXPECT_EQ(track->getPatternCount(), 0);
}

TEST(TrackNode, DumpListsEventsThenPatterns) {
    auto track = std::make_shared<TrackNode>();
    EXPECT_EQ(outputLines([&] { track->dumpout(); }), newTrackDump("nil", false, 0));
    auto pattern = std::make_shared<PatternNode>();
    track->addPattern(pattern);
    const Lines lines = outputLines([&] { track->dumpout(); });
    // The 9 empty-track lines, a blank line and the pattern header, then the pattern's 13 field
    // lines.
    ASSERT_EQ(lines.size(), 9u + 2 + 13);
    EXPECT_EQ(lines[7], "\tDie Anzahl der Patterns ist 1.");
    EXPECT_EQ(lines[10], "\t\tPattern " + pattern->description() + ":");
    EXPECT_EQ(lines[12], "\ttrack: " + track->description() + ".");
}

TEST(SequenceNode, NewSequenceHasATempoTrackAndOneTrack) {
    SequenceNode::counter = 42;
    auto sequence = SequenceNode::make();
    // make sets the shared counter to 1, so the first event of a new sequence gets uid 1.
    EXPECT_EQ(SequenceNode::counter, 1);
    auto tempo = sequence->getTempoTrack();
    ASSERT_TRUE(tempo);
    EXPECT_TRUE(tempo->isTempoTrack);
    // The tempo track is on channel 255, while music tracks get channel numbers from their index.
    EXPECT_EQ(tempo->channel, 255);
    EXPECT_EQ(tempo->sequence.lock(), sequence);
    EXPECT_EQ(sequence->numberOfTracks, 1);
    EXPECT_EQ(sequence->getTrackCount(), 1);
    EXPECT_EQ(sequence->getTrack(0)->channel, 0);
    EXPECT_EQ(sequence->getTrack(0)->sequence.lock(), sequence);
    EXPECT_EQ(sequence->text, "Song Beschreibung");
    EXPECT_NE(tempo->id, sequence->getTrack(0)->id);
}

TEST(SequenceNode, TrackCountsAndChannels) {
    struct Case {
        const char* name;
        uint16_t count;
        uint16_t tracks;
        Lines printed;
    };
    // A count of 0 is raised to 1. A count above 1000 prints the limit line and falls back to one
    // track.
    const Case cases[] = {
        {"sixteen", 16, 16, {}},
        {"one", 1, 1, {}},
        {"zero gives one", 0, 1, {}},
        {"the limit", 1000, 1000, {}},
        {"above the limit", 1001, 1, {kLimitLine}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SequenceNodePtr sequence;
        EXPECT_EQ(outputLines([&] { sequence = SequenceNode::make(c.count); }), c.printed);
        EXPECT_EQ(sequence->getTrackCount(), c.tracks);
        EXPECT_EQ(sequence->numberOfTracks, c.tracks);
        // The channel is the index masked to 8 bits, so track 256 is on channel 0 again.
        for (uint16_t i = 0; i < c.tracks; ++i) ASSERT_EQ(sequence->tracks[i]->channel, uint8_t(i & 0xFF));
    }
}

TEST(SequenceNode, AddTrackStopsAtTheLimit) {
    auto sequence = SequenceNode::make(999);
    uint16_t id = 0;
    EXPECT_TRUE(outputLines([&] { id = sequence->addTrack(); }).empty());
    EXPECT_NE(id, 0);
    // getrack searches by id, not by index.
    EXPECT_EQ(sequence->getrack(id), sequence->tracks.back());
    // addTrack gives channel 0, not the index-based channel that make assigns.
    EXPECT_EQ(sequence->tracks.back()->channel, 0);
    EXPECT_EQ(outputLines([&] { id = sequence->addTrack(); }), Lines({kLimitLine}));
    EXPECT_EQ(id, 0);
    EXPECT_EQ(sequence->getTrackCount(), 1000);
}

TEST(SequenceNode, GetTrackClampsWithAWarning) {
    auto sequence = SequenceNode::make(16);
    TrackNodePtr track;
    // An index past the end is clamped to the last track. The warning names the track count, 16,
    // and ends with a space.
    EXPECT_EQ(outputLines([&] { track = sequence->getTrack(20); }),
              Lines({"Warnung: Der Spur Index wurde auf das Maximum (16) gesetzt. "}));
    EXPECT_EQ(track, sequence->tracks[15]);
    // child() reaches the same track without the warning.
    EXPECT_TRUE(outputLines([&] { track = sequence->child(15); }).empty());
    EXPECT_EQ(track, sequence->tracks[15]);
}

TEST(SequenceNode, WithoutTracksNoTrackIsGiven) {
    auto sequence = SequenceNode::make();
    sequence->removeTrack(sequence->tracks[0]->id);
    EXPECT_EQ(sequence->numberOfTracks, 0);
    TrackNodePtr track;
    EXPECT_EQ(outputLines([&] { track = sequence->getTrack(0); }),
              Lines({"Warnung: Der Spur Index wurde auf das Maximum (0) gesetzt. "}));
    // With no tracks left, the clamp yields nullptr.
    EXPECT_EQ(track, nullptr);
    // A count set above the list's length gives no track past its end either.
    auto other = SequenceNode::make(2);
    other->numberOfTracks = 5;
    // The index is also checked against the list itself: 4 is below numberOfTracks, so nothing is
    // printed, but only two tracks exist, so the result is nullptr.
    EXPECT_TRUE(outputLines([&] { track = other->getTrack(4); }).empty());
    EXPECT_EQ(track, nullptr);
    EXPECT_EQ(other->getTrack(1), other->tracks[1]);
}

TEST(SequenceNode, RemoveAndFindTracksById) {
    auto sequence = SequenceNode::make(3);
    const uint16_t id = sequence->tracks[1]->id;
    EXPECT_EQ(sequence->getrack(id), sequence->tracks[1]);
    // The tempo track is not among the tracks getrack searches.
    EXPECT_EQ(sequence->getrack(sequence->tempoTrack->id), nullptr);
    // No track has id 0, so nothing is removed.
    sequence->removeTrack(0);
    EXPECT_EQ(sequence->getTrackCount(), 3);
    sequence->removeTrack(id);
    EXPECT_EQ(sequence->getTrackCount(), 2);
    EXPECT_EQ(sequence->numberOfTracks, 2);
    EXPECT_EQ(sequence->getrack(id), nullptr);
}

TEST(SequenceNode, NewSequenceRestartsTheUids) {
    auto first = SequenceNode::make();
    EXPECT_EQ(first->getTrack(0)->addEvent(note(0, 60)), 1);
    auto second = SequenceNode::make();
    auto pattern = std::make_shared<PatternNode>();
    // A free pattern also gets 1, because the counter is global and make reset it.
    EXPECT_EQ(pattern->addEvent(note(0, 60)), 1);
}

TEST(SequenceNode, ClearEmptiesContentsButKeepsTracks) {
    auto sequence = SequenceNode::make(2);
    auto tempoPattern = std::make_shared<PatternNode>();
    // clear empties the tempo track's events but keeps its patterns; music tracks lose both.
    sequence->tempoTrack->addEvent(std::make_shared<TempoEvent>());
    sequence->tempoTrack->addPattern(tempoPattern);
    for (const auto& track : sequence->children()) {
        track->addEvent(note(0, 60));
        track->addPattern(std::make_shared<PatternNode>());
    }
    const int64_t counter = SequenceNode::counter;
    sequence->clear();
    EXPECT_EQ(sequence->getTrackCount(), 2);
    EXPECT_TRUE(sequence->tempoTrack->isEmpty());
    EXPECT_EQ(sequence->tempoTrack->patternChildren(), std::vector<PatternNodePtr>{tempoPattern});
    for (const auto& track : sequence->children()) {
        EXPECT_TRUE(track->isEmpty());
        EXPECT_EQ(track->getPatternCount(), 0);
    }
    // clear does not touch the uid counter.
    EXPECT_EQ(SequenceNode::counter, counter);
}

TEST(SequenceNode, DiagnosticsPrintTheTreeBetweenBanners) {
    auto sequence = SequenceNode::make();
    // Both banners have 37 plus signs on each side of " Sequence ". The opening one ends "START"
    // and the closing one "+STOP".
    const std::string plus(37, '+');
    Lines expected = {
        "", "", plus + " Sequence " + plus + "START", "", "", sequence->description(), "", "\tTrack 0 / Tempo Track:"};
    expected = joinedLines(expected, newTrackDump(sequence->description(), true, 255));
    expected = joinedLines(expected, {"", "Die Anzahl der (Music) Tracks ist 1.", "Tracks:", "",
                                      "\tTrack " + sequence->tracks[0]->description() + ":"});
    expected = joinedLines(expected, newTrackDump(sequence->description(), false, 0));
    expected = joinedLines(expected, {"", "", plus + " Sequence " + plus + "+STOP", "", ""});
    EXPECT_EQ(outputLines([&] { sequence->diagnostics(); }), expected);
}
