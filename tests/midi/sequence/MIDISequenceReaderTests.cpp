// The sequence reader: platform tracks into the node tree, routing, observer calls,
// channel tables, payload copies and the driver's limits.

#include <algorithm>
#include <cstring>
#include <fstream>

#include "midi/SequenceTestSupport.h"
#include "support/MusicTracks.h"
#include "support/TempFolder.h"

namespace {

// Records the class name of every node it is told of.
class NamingObserver : public SequenceFoundDelegate {
public:
    // Class names in the order the reader reported them; tests compare this list with an expected
    // list, so they check the order of the observer calls as well as which callbacks ran.
    std::vector<std::string> names;
    // The reported nodes, kept in the same order as names, so a test can cast one to check its
    // fields or compare it by identity with the node stored in the tree.
    std::vector<EventNodePtr> nodes;
// Each use of the macro defines one override that appends the node's class name and the node
// itself, so every callback listed below records in the same way.
#define NAME(name, Type)                                     \
    void name(const std::shared_ptr<Type>& event) override { \
        names.push_back(event->className());                 \
        nodes.push_back(event);                              \
    }
    NAME(foundNoteEvent, MidiNoteEvent)
    NAME(foundPolyPressureEvent, MidiPolyPressureEvent)
    NAME(foundControllerEvent, MidiControllerEvent)
    NAME(foundProgramChangeEvent, MidiProgramChangeEvent)
    NAME(foundChannelPressureEvent, MidiChannelPressureEvent)
    NAME(foundPitchBendEvent, MidiPitchBendEvent)
    NAME(foundSysExEvent, SystemExclusiveEvent)
    NAME(foundSystemTimeCodeEvent, SystemTimeCodeEvent)
    NAME(foundSystemSongPositionPointerEvent, SystemSongPositionPointerEvent)
    NAME(foundSystemSongSelectEvent, SystemSongSelectEvent)
    NAME(foundSystemTuneRequestEvent, SystemTuneRequestEvent)
    NAME(foundSystemClockEvent, SystemClockEvent)
    NAME(foundSystemStartEvent, SystemStartEvent)
    NAME(foundSystemContinueEvent, SystemContinueEvent)
    NAME(foundSystemStopEvent, SystemStopEvent)
    NAME(foundSystemActiveSensingEvent, SystemActiveSensingEvent)
    NAME(foundSystemResetEvent, SystemResetEvent)
    NAME(foundTempoEvent, TempoEvent)
    NAME(foundParameterEvent, AParameterEvent)
    NAME(foundAUPresetEvent, AAUPresetEvent)
    NAME(foundMetaSequenceNumberEvent, MetaSequenceNumberEvent)
    NAME(foundMetaTextEvent, MetaTextEvent)
    NAME(foundMetaCopyrightEvent, MetaCopyrightEvent)
    NAME(foundMetaTrackNameEvent, MetaTrackNameEvent)
    NAME(foundMetaInstrumentNameEvent, MetaInstrumentNameEvent)
    NAME(foundMetaLyricsEvent, MetaLyricsEvent)
    NAME(foundMetaMarkerEvent, MetaMarkerEvent)
    NAME(foundMetaCuePointEvent, MetaCuePointEvent)
    NAME(foundMetaProgramNameEvent, MetaProgramNameEvent)
    NAME(foundMetaDeviceNameEvent, MetaDeviceNameEvent)
    NAME(foundMetaChannelPrefixEvent, MetaChannelPrefixEvent)
    NAME(foundMetaMidiPortEvent, MetaMidiPortEvent)
    NAME(foundMetaEndOfTrackEvent, MetaEndOfTrackEvent)
    NAME(foundMetaSetTempoEvent, MetaSetTempoEvent)
    NAME(foundMetaSMTPOffsetEvent, MetaSMTPOffsetEvent)
    NAME(foundMetaTimeSignatureEvent, MetaTimeSignatureEvent)
    NAME(foundMetaKeySignatureEvent, MetaKeySignatureEvent)
    NAME(foundMetaSequencerSpecificEvent, MetaSequencerSpecificEvent)
    NAME(foundMetaUnknownEvent, MetaUnknownEvent)
    NAME(foundUserEvent, UserEvent)
    NAME(foundUnknownEvent, UnknownEvent)
#undef NAME
};

// Opens the reader's channel tables.
class ReadSequence : public MIDISequence {
public:
    // Size of the protected channelAssignments table; tests use it to see whether a read built the
    // table (16 entries for 16 tracks) or left it empty after a failed track lookup.
    std::size_t assignmentCount() const { return channelAssignments.size(); }
};

// Class name and position of every node of a track node, in order.
std::vector<std::string> nodeLines(const TrackNodePtr& track) {
    std::vector<std::string> lines;
    for (const auto& event : track->events)
        lines.push_back(std::string(event->className()) + "@" + std::to_string(event->position));
    return lines;
}

// Each test gets a new sequence with 16 platform tracks, plus an observer that is already attached
// and records every node the reader reports.
class SequenceReader : public SequenceTest {
protected:
    // Member initializers run before SetUp, so the sequence and observer exist when SetUp creates
    // the tracks and links them.
    std::shared_ptr<ReadSequence> sequence = MIDISequence::make<ReadSequence>();
    std::shared_ptr<NamingObserver> observer = std::make_shared<NamingObserver>();

    void SetUp() override {
        // The base setup runs first, so its state is in place before this fixture builds tracks on
        // top of it.
        SequenceTest::SetUp();
        // Sets up 16 platform tracks; some tests call create again with another count to test
        // limits.
        sequence->create(16);
        // Without this link the reader would report to no observer, and names and nodes would stay
        // empty.
        sequence->delegate = observer;
    }
    // track gives the platform track at an index, and node gives the tree's track node at an
    // index; the two can differ because the reader routes events by channel and kind.
    MusicTrack track(int64_t index) { return sequence->getTrack(index); }
    TrackNodePtr node(uint16_t index) { return sequence->getSequenceNode()->getTrack(index); }
    // Runs one read and returns everything it printed, so tests can match warnings exactly; an
    // empty string means the read printed nothing.
    std::string read() {
        return capturedText([&] { sequence->musicSequenceToSequenceNode(); });
    }
};

// Builds a standard MIDI file by hand: an MThd chunk of length 6 (format 0, one track, 96 ticks
// per quarter), then one MTrk chunk.
TEST_F(SequenceReader, AFileWithALongSystemExclusiveMessageLoadsAndTheNodeKeeps1024Bytes) {
    // Format 0, 96 ticks: a 2000-byte message (F0, 1998 bytes, F7) at tick 0.
    std::vector<uint8_t> track{0x00, 0xF0, 0x8F, 0x4F};  // 1999 bytes follow the F0
    // i % 128 keeps every data byte below 0x80, the range MIDI data bytes must stay in.
    for (int i = 0; i < 1998; ++i) track.push_back(uint8_t(i % 128));
    // The F7 closes the message; then delta 0 and FF 2F 00 end the track.
    track.insert(track.end(), {0xF7, 0x00, 0xFF, 0x2F, 0x00});
    // n is the track chunk's length, written big-endian into the four header bytes that follow
    // "MTrk".
    const uint32_t n = uint32_t(track.size());
    // clang-format off
    std::vector<uint8_t> file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k',
                              uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    // clang-format on
    file.insert(file.end(), track.begin(), track.end());
    TempFolder folder;
    const auto path = folder.path() / "long.mid";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));

    // Only the text printed while reading the tree is checked, so the load's own output is thrown
    // away.
    capturedText([&] { sequence->loadFromFile(URL::fileURLWithPath(path.string())); });
    // 2000 bytes is F0 plus 1998 data bytes plus F7; the node keeps only the first 1024.
    EXPECT_EQ(read(), "MIDI payload of 2000 bytes cut to 1024 bytes.\n");
    ASSERT_EQ(observer->names, std::vector<std::string>{"SystemExclusiveEvent"});
    auto sysex = std::static_pointer_cast<SystemExclusiveEvent>(observer->nodes[0]);
    ASSERT_EQ(sysex->data.size(), 1024u);
    EXPECT_EQ(sysex->data[0], 0xF0);
    // Index 1023 comes after F0 and data bytes 0 to 1021, so it holds data byte i = 1022, whose
    // value is 1022 % 128 = 126.
    EXPECT_EQ(sysex->data[1023], uint8_t(1022 % 128));
    // length gives the number of bytes kept, not the 2000 the file declared.
    EXPECT_EQ(sysex->length, 1024u);
}

// The first read builds the tree; the second read, with no platform sequence, only reports and
// leaves the first read's tree, length and 16 channel assignments in place.
TEST_F(SequenceReader, WithoutMusicSequenceReportsAndKeepsTheTree) {
    // The arguments are the time, channel, note number, velocity, duration and release velocity,
    // as the note checks in the next test show.
    addNote(track(0), 1.0, 0, 60, 100, 0.5f, 64);
    read();
    capturedText([&] { sequence->setMusicSequence(nullptr); });
    EXPECT_EQ(read(), "MIDISequence::Fehler: Die Sequenz ist undefiniert.\n");
    EXPECT_EQ(node(0)->events.size(), 1u);
    EXPECT_EQ(sequence->getLength(), 1.0);
    EXPECT_EQ(sequence->assignmentCount(), 16u);
}

// Notes are placed by their channel, not by their platform track: the three notes on track 0, on
// channels 3, 2 and 5, end up in nodes 3, 2 and 5, and node 0 stays empty.
TEST_F(SequenceReader, NotesAndTempoGoByChannelAndTempoTrack) {
    addNote(track(0), 1.5, 3, 60, 100, 0.5f, 64);
    addNote(track(0), 2.0, 2, 61, 100, 8.0f, 64);
    addNote(track(0), 3.0, 5, 62, 100, 0.5f, 64);
    // A tempo event on the tempo track and one on track 1 both end up in the tree's tempo track.
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(sequence->getTempoTrack(), 0.0, 90.0), noErr);
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(track(1), 2.0, 100.0), noErr);
    ExtendedNoteOnEvent extended{};
    // An extended note event at beat 12 makes no node, but it still sets the sequence length.
    ASSERT_EQ(MusicTrackNewExtendedNoteEvent(track(1), 12.0, &extended), noErr);
    EXPECT_EQ(read(), "");

    ASSERT_EQ(node(3)->events.size(), 1u);
    auto note = std::dynamic_pointer_cast<MidiNoteEvent>(node(3)->events[0]);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->position, 1.5);
    EXPECT_EQ(note->number, 60);
    EXPECT_EQ(note->velocity, 100);
    EXPECT_EQ(note->releaseVelocity, 64);
    EXPECT_EQ(note->duration, 0.5f);
    EXPECT_EQ(note->channel, 3);
    EXPECT_EQ(note->statusMask, 0x90);
    EXPECT_EQ(note->track.lock(), node(3));
    EXPECT_EQ(node(2)->events.size(), 1u);
    EXPECT_EQ(node(5)->events.size(), 1u);
    EXPECT_TRUE(node(0)->events.empty());
    // The assignment for a platform track is the channel of the last channel message read from it,
    // here channel 5 at beat 3.
    EXPECT_EQ(sequence->getChannelAssignment(0), 5);  // the last channel on track 0

    auto tempo = sequence->getSequenceNode()->getTempoTrack();
    EXPECT_EQ(nodeLines(tempo), (std::vector<std::string>{"TempoEvent@0.000000", "TempoEvent@2.000000"}));
    auto first = std::static_pointer_cast<TempoEvent>(tempo->events[0]);
    EXPECT_EQ(first->value, 90.0);
    // Tempo events carry channel 255 instead of a MIDI channel.
    EXPECT_EQ(first->channel, 255);
    // getTempo still gives 120 after the read, so the tempo events in the tree do not set it.
    EXPECT_EQ(sequence->getTempo(), 120.0);
    // The extended note made no node but counts; the long note's end does not.
    EXPECT_EQ(sequence->getLength(), 12.0);
    // The tempo track is read before the numbered tracks, so its event is reported first; after it
    // come track 0's notes in time order and then track 1's tempo event.
    EXPECT_EQ(observer->names, (std::vector<std::string>{"TempoEvent", "MidiNoteEvent", "MidiNoteEvent",
                                                         "MidiNoteEvent", "TempoEvent"}));
}

// Each status byte goes alone onto platform track 6 at beat 4, and the test checks the class, the
// target node and the channel that the reader picks for it.
TEST_F(SequenceReader, ChannelMessagesFollowTheStatusTable) {
    struct Case {
        uint8_t status, data1, data2;
        const char* className;  // "" for no node
        // Channel-voice messages go to the node numbered by the status's low nibble (0xB9 goes to
        // node 9); system messages go to node 0.
        uint16_t trackNode;
        uint8_t channel;
    };
    // 0x90 given as a plain channel message becomes UnknownEvent rather than a note, and 0xF0,
    // 0xF7 and 0xFD make no node at all.
    const Case cases[] = {
        {0xA1, 60, 70, "MidiPolyPressureEvent", 1, 1},
        {0xB9, 7, 100, "MidiControllerEvent", 9, 9},
        {0xC3, 5, 0, "MidiProgramChangeEvent", 3, 3},
        {0xD4, 90, 0, "MidiChannelPressureEvent", 4, 4},
        {0xE2, 0x00, 0x40, "MidiPitchBendEvent", 2, 2},
        {0xF1, 33, 0, "SystemTimeCodeEvent", 0, 0},
        {0xF2, 0x10, 0x02, "SystemSongPositionPointerEvent", 0, 0},
        {0xF3, 4, 0, "SystemSongSelectEvent", 0, 0},
        {0xF6, 0, 0, "SystemTuneRequestEvent", 0, 0},
        {0xF8, 0, 0, "SystemClockEvent", 0, 0},
        {0xFA, 0, 0, "SystemStartEvent", 0, 0},
        {0xFB, 0, 0, "SystemContinueEvent", 0, 0},
        {0xFC, 0, 0, "SystemStopEvent", 0, 0},
        {0xFE, 0, 0, "SystemActiveSensingEvent", 0, 0},
        {0xFF, 0, 0, "SystemResetEvent", 0, 0},
        {0x90, 60, 100, "UnknownEvent", 0, 0},
        {0x00, 0, 0, "UnknownEvent", 0, 0},
        {0xF0, 0, 0, "", 0, 0},
        {0xF7, 0, 0, "", 0, 0},
        {0xFD, 0, 0, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.status));
        // A new sequence and observer for each case keep the nodes and channel assignments of one
        // case out of the next.
        auto fresh = MIDISequence::make<ReadSequence>();
        fresh->create(16);
        auto names = std::make_shared<NamingObserver>();
        fresh->delegate = names;
        addChannel(fresh->getTrack(6), 4.0, c.status, c.data1, c.data2);
        EXPECT_EQ(capturedText([&] { fresh->musicSequenceToSequenceNode(); }), "");
        // The length is 4.0 even in cases that make no node, so every event read counts toward the
        // length.
        EXPECT_EQ(fresh->getLength(), 4.0);
        if (!*c.className) {
            EXPECT_TRUE(names->names.empty());
            continue;
        }
        auto target = fresh->getSequenceNode()->getTrack(c.trackNode);
        ASSERT_EQ(target->events.size(), 1u);
        const auto& event = target->events[0];
        EXPECT_STREQ(event->className(), c.className);
        EXPECT_EQ(event->channel, c.channel);
        EXPECT_EQ(event->position, 4.0);
        EXPECT_EQ(names->names, std::vector<std::string>{c.className});
        EXPECT_EQ(names->nodes[0], event);
        // Only channel-voice messages set the track's channel.
        EXPECT_EQ(fresh->getChannelAssignment(6), c.status < 0xF0 && c.status >= 0xA0 ? c.channel : 0);
    }
}

// Checks the fields copied from the data bytes, the patch table and the channel assignments over
// two platform tracks.
TEST_F(SequenceReader, ChannelValuesAndPatchesAreKept) {
    addChannel(track(0), 0.0, 0xB9, 7, 100);
    addChannel(track(0), 1.0, 0xE2, 0x00, 0x40);
    addChannel(track(0), 2.0, 0xC3, 5, 0);
    // Track 1 is read after track 0, so its program change 12 on channel 3 replaces the earlier 5
    // in the patch table.
    addChannel(track(1), 3.0, 0xC3, 12, 0);
    addChannel(track(1), 4.0, 0xF2, 0x10, 0x02);
    addChannel(track(1), 5.0, 0xF8, 0, 0);
    read();
    auto controller = std::static_pointer_cast<MidiControllerEvent>(node(9)->events[0]);
    EXPECT_EQ(controller->number, 7);
    EXPECT_EQ(controller->value, 100);
    auto bend = std::static_pointer_cast<MidiPitchBendEvent>(node(2)->events[0]);
    // The pitch bend keeps the first data byte as msb and the second as lsb, exactly as they were
    // stored.
    EXPECT_EQ(bend->bend->msb, 0x00);
    EXPECT_EQ(bend->bend->lsb, 0x40);
    auto pointer = std::static_pointer_cast<SystemSongPositionPointerEvent>(node(0)->events[0]);
    EXPECT_EQ(pointer->msb, 0x10);
    EXPECT_EQ(pointer->lsb, 0x02);
    EXPECT_EQ(sequence->getPatchForChannel(3), 12);
    // Track 0's last channel message is the program change on channel 3, after the controller on 9
    // and the bend on 2.
    EXPECT_EQ(sequence->getChannelAssignment(0), 3);
    EXPECT_EQ(sequence->getChannelAssignment(1), 3);  // the clock left it alone
    // Both program changes are on channel 3, so node 3 holds one from each platform track.
    EXPECT_EQ(node(3)->events.size(), 2u);
}

// walkedTrack marks the meta kinds that stay on the node of the platform track they came from
// (node 2 here); every other kind goes to node 0.
TEST_F(SequenceReader, MetaEventsKeepTypeAndPayloadAndGoWhereTheirKindSays) {
    struct Case {
        uint8_t type;
        const char* className;
        bool walkedTrack;
    };
    const Case cases[] = {
        {0x00, "MetaSequenceNumberEvent", false}, {0x01, "MetaTextEvent", false},
        {0x02, "MetaCopyrightEvent", false},      {0x03, "MetaTrackNameEvent", true},
        {0x04, "MetaInstrumentNameEvent", true},  {0x05, "MetaLyricsEvent", false},
        {0x06, "MetaMarkerEvent", false},         {0x07, "MetaCuePointEvent", false},
        {0x08, "MetaProgramNameEvent", true},     {0x09, "MetaDeviceNameEvent", true},
        {0x20, "MetaChannelPrefixEvent", true},   {0x21, "MetaMidiPortEvent", false},
        {0x2F, "MetaEndOfTrackEvent", true},      {0x51, "MetaSetTempoEvent", false},
        {0x54, "MetaSMTPOffsetEvent", false},     {0x58, "MetaTimeSignatureEvent", false},
        {0x59, "MetaKeySignatureEvent", false},   {0x7F, "MetaSequencerSpecificEvent", false},
    };
    // Every case gets the same five bytes, so each node must report a length of 5 and the same
    // data.
    const std::vector<uint8_t> payload{'H', 'e', 'l', 'l', 'o'};
    // All events share beat 1.0 on track 2, so the observer reports them in the order they were
    // inserted.
    for (const Case& c : cases)
        ASSERT_EQ(MusicTestInsertEvent(track(2), 1.0, kMusicEventType_Meta, metaRecord(c.type, payload)), noErr);
    EXPECT_EQ(read(), "");
    std::vector<std::string> expected;
    for (const Case& c : cases) expected.push_back(c.className);
    EXPECT_EQ(observer->names, expected);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].className);
        auto meta = std::dynamic_pointer_cast<MetaEvent>(observer->nodes[i]);
        ASSERT_TRUE(meta);
        EXPECT_EQ(meta->type, cases[i].type);
        EXPECT_EQ(meta->length, 5u);
        EXPECT_EQ(meta->data, payload);
        EXPECT_EQ(meta->channel, 0);
        EXPECT_EQ(meta->position, 1.0);
        EXPECT_EQ(meta->track.lock(), node(cases[i].walkedTrack ? 2 : 0));
    }
}

// Every meta type the file format defines is known to the reader and the tree writer
// alike: read into the tree, written back and read again, each keeps its kind.
TEST_F(SequenceReader, EveryMetaTypeReadsWritesAndReadsBackAsItsKind) {
    // Takes the shared list of meta types that the file format defines.
    const auto& types = kFileMetaTypes;
    const std::vector<uint8_t> payload{1, 2, 3, 4, 5};
    for (uint8_t type : types)
        ASSERT_EQ(MusicTestInsertEvent(track(2), 1.0, kMusicEventType_Meta, metaRecord(type, payload)), noErr);
    EXPECT_EQ(read(), "");
    const std::vector<std::string> firstNames = observer->names;
    ASSERT_EQ(firstNames.size(), std::size(types));
    for (const std::string& name : firstNames) EXPECT_NE(name, "MetaUnknownEvent");

    // Writes the tree back into the platform sequence and then reads again; the observer is
    // cleared so that only the second read is recorded.
    capturedText([&] { sequence->sequenceNodeToMusicSequence(); });
    observer->names.clear();
    observer->nodes.clear();
    read();
    std::vector<std::string> secondNames = observer->names;
    std::vector<std::string> expected = firstNames;
    // Both lists are sorted before the comparison, so only the set of kinds is checked, not the
    // order the write-back left them in.
    std::sort(secondNames.begin(), secondNames.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(secondNames, expected);
    for (const EventNodePtr& node : observer->nodes) {
        auto meta = std::dynamic_pointer_cast<MetaEvent>(node);
        ASSERT_TRUE(meta);
        SCOPED_TRACE(meta->className());
        EXPECT_NE(std::find(std::begin(types), std::end(types), meta->type), std::end(types));
    }
}

TEST_F(SequenceReader, UnknownMetaNullMetaAndLongPayloads) {
    std::vector<uint8_t> long1500(1500);
    for (std::size_t i = 0; i < long1500.size(); ++i) long1500[i] = uint8_t(i);
    // Type 0x60 is not among the known kinds: it becomes MetaUnknownEvent, and it keeps its data
    // but reports type 0xFF.
    ASSERT_EQ(MusicTestInsertEvent(track(1), 0.0, kMusicEventType_Meta, metaRecord(0x60, {1, 2})), noErr);
    // An empty record reaches the reader as a null event, which it reports, and no node is made.
    ASSERT_EQ(MusicTestInsertEvent(track(1), 1.0, kMusicEventType_Meta, {}), noErr);
    // 1500 bytes go past the 1024-byte limit, so the node keeps the first 1024 and the reader
    // prints the cut.
    ASSERT_EQ(MusicTestInsertEvent(track(1), 2.0, kMusicEventType_Meta, metaRecord(0x7F, long1500)), noErr);
    // A declared length beyond the stored bytes reads only what is there.
    ASSERT_EQ(MusicTestInsertEvent(track(1), 3.0, kMusicEventType_Meta, metaRecord(0x01, {'a', 'b'}, 4000)), noErr);
    // The messages come in event time order: the unknown type at 0, the null event at 1, the long
    // payload at 2.
    EXPECT_EQ(read(),
              "MIDISequence::Warnung: Unbekanntes Meta Event erhalten.\n"
              "MIDISequence::Fehler: Es wurde ein NULL Pointer als Event übergeben!\n"
              "MIDI payload of 1500 bytes cut to 1024 bytes.\n");
    EXPECT_EQ(observer->names,
              (std::vector<std::string>{"MetaUnknownEvent", "MetaSequencerSpecificEvent", "MetaTextEvent"}));
    auto unknown = std::static_pointer_cast<MetaEvent>(observer->nodes[0]);
    EXPECT_EQ(unknown->type, 0xFF);
    EXPECT_EQ(unknown->data, (std::vector<uint8_t>{1, 2}));
    auto specific = std::static_pointer_cast<MetaEvent>(observer->nodes[1]);
    EXPECT_EQ(specific->data, std::vector<uint8_t>(long1500.begin(), long1500.begin() + 1024));
    EXPECT_EQ(specific->length, 1024u);
    auto text = std::static_pointer_cast<MetaEvent>(observer->nodes[2]);
    EXPECT_EQ(text->data, (std::vector<uint8_t>{'a', 'b'}));
    // The length is 2, the bytes actually read, not the 4000 that the record declared.
    EXPECT_EQ(text->length, 2u);
}

// User, raw, parameter, preset and unknown event types on any track all go to node 0.
TEST_F(SequenceReader, UserSysExParameterPresetAndUnknownEventsGatherInTrackNodeZero) {
    ASSERT_EQ(MusicTestInsertEvent(track(4), 2.5, kMusicEventType_User, lengthRecord({1, 2, 3})), noErr);
    // A user record with no payload still makes a node, with length 0.
    ASSERT_EQ(MusicTestInsertEvent(track(4), 3.0, kMusicEventType_User, lengthRecord({})), noErr);
    const std::vector<uint8_t> sysex{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    ASSERT_EQ(MusicTestInsertEvent(track(5), 4.0, kMusicEventType_MIDIRawData, lengthRecord(sysex)), noErr);
    // An empty raw-data record gives the nil-pointer message and makes no node.
    ASSERT_EQ(MusicTestInsertEvent(track(5), 4.5, kMusicEventType_MIDIRawData, {}), noErr);
    ParameterEvent parameter{7, 0, 0, 0.5f};
    ASSERT_EQ(MusicTrackNewParameterEvent(track(5), 5.0, &parameter), noErr);
    AUPresetEvent preset{0, 0, nullptr};
    ASSERT_EQ(MusicTrackNewAUPresetEvent(track(5), 6.0, &preset), noErr);
    // Types 0, 2 and 11, each with four zero bytes, are read as UnknownEvent.
    for (uint32_t type : {0u, 2u, 11u})
        ASSERT_EQ(MusicTestInsertEvent(sequence->getTempoTrack(), 7.0, type, {0, 0, 0, 0}), noErr);
    EXPECT_EQ(read(), "MIDISequence::Error: Sysex event pointer is nil.\n");

    // The tempo track's three events come first because it is read first; after them come track
    // 4's events and then track 5's, in time order.
    EXPECT_EQ(nodeLines(node(0)),
              (std::vector<std::string>{"UnknownEvent@7.000000", "UnknownEvent@7.000000", "UnknownEvent@7.000000",
                                        "UserEvent@2.500000", "UserEvent@3.000000", "SystemExclusiveEvent@4.000000",
                                        "AParameterEvent@5.000000", "AAUPresetEvent@6.000000"}));
    auto user = std::static_pointer_cast<UserEvent>(node(0)->events[3]);
    EXPECT_EQ(user->length, 3u);
    EXPECT_EQ(user->data, (std::vector<uint8_t>{1, 2, 3}));
    // User events carry status mask 0xFF; the system-exclusive node below carries 0xF0 as both
    // mask and type.
    EXPECT_EQ(user->statusMask, 0xFF);
    EXPECT_EQ(std::static_pointer_cast<UserEvent>(node(0)->events[4])->length, 0u);
    auto exclusive = std::static_pointer_cast<SystemExclusiveEvent>(node(0)->events[5]);
    EXPECT_EQ(exclusive->data, sysex);
    EXPECT_EQ(exclusive->length, 6u);
    EXPECT_EQ(exclusive->statusMask, 0xF0);
    EXPECT_EQ(exclusive->type, 0xF0);
    EXPECT_EQ(observer->nodes.size(), 8u);
    // The observer saw the same node objects, in the same order, as node 0 holds them.
    for (std::size_t i = 0; i < observer->nodes.size(); ++i) EXPECT_EQ(observer->nodes[i], node(0)->events[i]);
}

TEST_F(SequenceReader, TracksPastMaxTracksAreWarnedAboutAndRead) {
    // Sets up 20 tracks, four more than the 16 track nodes, each with one clock message at beat i.
    sequence->create(20);
    for (int64_t i = 0; i < 20; ++i) addChannel(track(i), double(i), 0xF8, 0, 0);
    std::string expected;
    // Four warnings, one for each of the tracks 16 to 19 beyond the maximum.
    for (int i = 0; i < 4; ++i)
        expected +=
            "MIDISequence::Warnung: Die Anzahl der Spuren (20) in der Sequenz ist größer als das Maximum: 16.\n";
    EXPECT_EQ(read(), expected);
    // Clocks are system messages, so all 20 land in node 0 and none of them is dropped.
    EXPECT_EQ(node(0)->events.size(), 20u);
    // The assignment table stays at 16 entries even though 20 tracks were read.
    EXPECT_EQ(sequence->assignmentCount(), 16u);
    // The last clock, on track 19, sits at beat 19.
    EXPECT_EQ(sequence->getLength(), 19.0);
}

TEST_F(SequenceReader, NotesBeyondTheTrackNodesAreClampedToTheLast) {
    // With one track node, a note on channel 9 has no node of its own and is clamped to node 0,
    // and a warning is printed.
    sequence->create(1);
    addNote(track(0), 0.0, 9, 60, 100, 0.5f, 64);
    const std::string output = read();
    EXPECT_NE(output.find("Warnung: Der Spur Index wurde auf das Maximum (1) gesetzt."), std::string::npos);
    EXPECT_EQ(node(0)->events.size(), 1u);
}

TEST_F(SequenceReader, EmptyTracksAndFailingCallsAreReported) {
    addNote(track(5), 0.0, 1, 60, 100, 0.5f, 64);
    EXPECT_EQ(read(), "");
    // Track 3 has no events, so its assignment stays 0; track 5's note sets its assignment to
    // channel 1.
    EXPECT_EQ(sequence->getChannelAssignment(3), 0);
    EXPECT_EQ(sequence->getChannelAssignment(5), 1);
    EXPECT_TRUE(sequence->isEmpty(track(3)));
    EXPECT_FALSE(sequence->isEmpty(track(5)));

    // The next track lookups fail with TrackNotFound, so the read prints the error and its status
    // lines, leaves node 1 empty and leaves the assignment table empty.
    MusicTestFailNextCalls(MusicCall::MusicSequenceGetIndTrack, kAudioToolboxErr_TrackNotFound);
    EXPECT_EQ(read(), "MIDISequence::Fehler: -10858. \nFür den Index konnte keine Spur ermittelt werden.\n" +
                          statusLines(kAudioToolboxErr_TrackNotFound, "Spur wurde nicht gefunden."));
    EXPECT_TRUE(node(1)->events.empty());
    EXPECT_EQ(sequence->assignmentCount(), 0u);

    // A null track with index 2 prints only the undefined-track message.
    EXPECT_EQ(capturedText([&] { sequence->iterateEvents(nullptr, 2); }), "Fehler: Die Spur ist undefiniert.\n");
}

// A second read gives the same lines in each node, so reading again rebuilds the tree instead of
// adding to it, and the table keeps 16 entries.
TEST_F(SequenceReader, ReadingTwiceGivesTheSameTree) {
    addNote(track(0), 1.0, 0, 60, 100, 0.5f, 64);
    addChannel(track(1), 2.0, 0xB1, 1, 2);
    ASSERT_EQ(MusicTestInsertEvent(track(1), 3.0, kMusicEventType_Meta, metaRecord(0x03, {'x'})), noErr);
    read();
    std::vector<std::vector<std::string>> first;
    for (uint16_t i = 0; i < 16; ++i) first.push_back(nodeLines(node(i)));
    read();
    for (uint16_t i = 0; i < 16; ++i) EXPECT_EQ(nodeLines(node(i)), first[i]);
    EXPECT_EQ(sequence->assignmentCount(), 16u);
}

TEST_F(SequenceReader, AFileWrittenBySequenceReadsBack) {
    TempFolder folder;
    const URL url = URL::fileURLWithPath((folder.path() / "song.mid").string());
    auto writer = MIDISequence::make();
    writer->create(4);
    capturedText([&] {
        writer->createNoteEvent(1.0, 2, 64, 90, 0, 1.0f);
        writer->createControllerEvent(2.0, 1, 10, 20);
        writer->createMetaMarkerEvent(3.0, "Verse");
        writer->saveToFile(url);
    });
    // With the platform's PreserveTracks load flag, the file's tracks are kept as they were
    // written instead of being split up by channel.
    sequence->loadFlag = kMusicSequenceLoadSMF_PreserveTracks;
    capturedText([&] { sequence->loadFromFile(url); });
    EXPECT_EQ(read(), "");
    auto note = std::dynamic_pointer_cast<MidiNoteEvent>(node(2)->events.at(0));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->number, 64);
    EXPECT_EQ(note->duration, 1.0f);
    // The controller on channel 1 is found in node 1 under controller number 10; the marker, a
    // meta kind that is not bound to a track, is in node 0.
    EXPECT_EQ(node(1)->getControllers(10).size(), 1u);
    EXPECT_EQ(node(0)->getElementsOfClass<MetaMarkerEvent>().size(), 1u);
}

TEST_F(SequenceReader, CopiersAppendTheRecordsPayload) {
    struct Case {
        uint32_t length;
        std::vector<uint8_t> before, after;
    };
    // A length of 0 leaves the existing data alone; a length of 3 appends the payload after
    // whatever the node already held, as the {9} case shows.
    const Case cases[] = {
        {0, {}, {}},
        {3, {}, {0x41, 0x0A, 0xFF}},
        {3, {9}, {9, 0x41, 0x0A, 0xFF}},
    };
    for (const Case& c : cases) {
        MIDIMetaEventEx meta;
        MIDIRawDataEx raw;
        MusicEventUserDataEx user;
        const std::vector<uint8_t> payload{0x41, 0x0A, 0xFF};
        copyPayload(meta.data, payload);
        copyPayload(raw.data, payload);
        copyPayload(user.data, payload);
        // One chained assignment gives all three records the same declared length.
        meta.dataLength = raw.length = user.length = c.length;
        auto metaNode = std::make_shared<MetaTextEvent>();
        auto rawNode = std::make_shared<SystemExclusiveEvent>();
        auto userNode = std::make_shared<UserEvent>();
        metaNode->data = rawNode->data = userNode->data = c.before;
        sequence->fillMetaData(&meta, metaNode);
        sequence->fillSysExData(&raw, rawNode);
        sequence->fillUserData(&user, userNode);
        EXPECT_EQ(metaNode->data, c.after);
        EXPECT_EQ(rawNode->data, c.after);
        EXPECT_EQ(userNode->data, c.after);
    }
    MusicEventUserDataEx big;
    // A declared length of 5000 is cut to 1024 bytes of data, while the node's own length field
    // keeps 5000 because the copier does not change it.
    big.length = 5000;
    auto node = std::make_shared<UserEvent>();
    node->length = 5000;
    EXPECT_EQ(capturedText([&] { sequence->fillUserData(&big, node); }),
              "MIDI payload of 5000 bytes cut to 1024 bytes.\n");
    EXPECT_EQ(node->data.size(), 1024u);
    EXPECT_EQ(node->length, 5000u);
    // These calls pass a null record and a null node; the test checks only that they return.
    sequence->fillUserData(nullptr, node);
    MIDIMetaEventEx empty;
    sequence->fillMetaData(&empty, nullptr);
}

}  // namespace
