// Render lists: the node tree as sorted render records (tempo records first) and as
// plain three-byte render events.

#include "midi/SequenceTestSupport.h"
#include "midi/document/TimingMetaEvents.h"

namespace {

using MIDISequenceRenderList = SequenceTest;

// Checks how nodesToAUMIDIEvent turns the node tree into render records, and how
// nodesToAUMIDIEventPlain turns it into fixed three-byte events. The records are sorted by time,
// with tempo-track records first at equal times, and carry ids in list order, the requested cable,
// beats and durations. Expected holds one table row, and expectRecord compares a record against
// it. Each test builds a sequence, adds nodes to tree tracks, runs the conversion inside
// capturedText, then checks the list and the printed text. With no tempo event the sample times
// use 0.5 s per beat, so beat 1.0 at 48000 Hz gives sample 24000.
struct Expected {
    int64_t time;
    uint8_t type;
    std::vector<uint8_t> bytes;
    double beats;
};

// The event length must equal the byte vector's size, so a record whose array and declared length
// disagree fails. Beats are compared exactly.
void expectRecord(const AUMIDIEventEx& record, const Expected& expected) {
    EXPECT_EQ(record.event().eventSampleTime, expected.time);
    EXPECT_EQ(record.event().eventType, expected.type);
    EXPECT_EQ(record.array(), expected.bytes);
    EXPECT_EQ(record.event().length, expected.bytes.size());
    EXPECT_EQ(record.beats, expected.beats);
}

// At 48000 Hz each beat adds 24000 samples, so the note at beat 1.0 with duration 0.5 gives a
// note-on at 24000 and a note-off at 36000.
TEST_F(MIDISequenceRenderList, NodesBecomeRecordsOfTheirClass) {
    auto sequence = makeSequence(2);
    auto track = sequence->getSequenceNode()->getTrack(0);
    track->addEvent(std::make_shared<MidiNoteEvent>(1.0, 0.5f, 3, 60, 100, 64));
    track->addEvent(std::make_shared<MidiProgramChangeEvent>(2.0, 0, 5));
    track->addEvent(std::make_shared<MidiChannelPressureEvent>(2.5, 9, 64));
    auto bend = std::make_shared<PitchBend>();
    bend->msb = 0x12;
    bend->lsb = 0x34;
    track->addEvent(std::make_shared<MidiPitchBendEvent>(3.0, 1, bend));
    track->addEvent(std::make_shared<MidiControllerEvent>(3.5, 2, 7, 100));
    track->addEvent(std::make_shared<MidiPolyPressureEvent>(4.0, 4, 61, 20));
    track->addEvent(std::make_shared<MetaTextEvent>(4.5, "abc"));
    std::vector<AUMIDIEventExPtr> list;
    // The only warning comes from the tempo track, which holds no events here; the same text
    // appears when getTempoEvents reads an empty tempo track.
    EXPECT_EQ(capturedText([&] { list = sequence->nodesToAUMIDIEvent(48000.0, 5); }),
              "MIDISequence::Warnung: Die Spur enthält keine Daten.\n");
    // Channel messages get type 8 and the meta text gets type 9. Its bytes end with the ASCII
    // codes of "abc", and the note-off carries velocity 0.
    const Expected expected[] = {
        {24000, 8, {0x93, 60, 100}, 1.0},    {36000, 8, {0x83, 60, 0}, 1.5},
        {48000, 8, {0xC0, 5}, 2.0},          {60000, 8, {0xD9, 64}, 2.5},
        {72000, 8, {0xE1, 0x12, 0x34}, 3.0}, {84000, 8, {0xB2, 7, 100}, 3.5},
        {96000, 8, {0xA4, 61, 20}, 4.0},     {108000, 9, {0xFD, 0x01, 0x00, 0x61, 0x62, 0x63}, 4.5},
    };
    ASSERT_EQ(list.size(), std::size(expected));
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        expectRecord(*list[i], expected[i]);
        // Ids are assigned after sorting, so they count 0, 1, 2… in list order.
        EXPECT_EQ(list[i]->id, int64_t(i));
        // Every record takes the cable passed as the second argument.
        EXPECT_EQ(list[i]->event().cable, 5);
    }
    // The note-on's duration is the note length in beats; its generated note-off has none.
    EXPECT_EQ(list[0]->duration, 0.5);
    EXPECT_EQ(list[1]->duration, 0.0);
    // The meta field holds the meta type for a meta record and 0x7F for a channel message such as
    // the poly pressure at index 6.
    EXPECT_EQ(list[7]->meta, 0x01);
    EXPECT_EQ(list[6]->meta, 0x7F);
}

// Tempo 120 from beat 0 and 90 from beat 2; three controllers spread over two tracks test the
// tie-break between tempo records, track order and insertion order.
TEST_F(MIDISequenceRenderList, TempoRecordsComeFirstAndKeepCableZero) {
    auto sequence = makeSequence(2);
    MusicTrack tempo = sequence->getTempoTrack();
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempo, 0.0, 120.0), noErr);
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempo, 2.0, 90.0), noErr);
    auto tree = sequence->getSequenceNode();
    tree->getTrack(1)->addEvent(std::make_shared<MidiControllerEvent>(0.0, 1, 7, 1));
    tree->getTrack(0)->addEvent(std::make_shared<MidiControllerEvent>(2.0, 0, 7, 2));
    tree->getTrack(0)->addEvent(std::make_shared<MidiControllerEvent>(0.0, 0, 7, 3));
    std::vector<AUMIDIEventExPtr> list;
    capturedText([&] { list = sequence->nodesToAUMIDIEvent(44100.0, 5); });
    // There are two tempo records and three controller records.
    ASSERT_EQ(list.size(), 5u);
    // At equal times: tempo records, then earlier tracks, then list order.
    EXPECT_EQ(list[0]->array()[0], 0xFD);
    EXPECT_EQ(list[1]->array(), (std::vector<uint8_t>{0xB0, 7, 3}));
    EXPECT_EQ(list[2]->array(), (std::vector<uint8_t>{0xB1, 7, 1}));
    EXPECT_EQ(list[3]->array()[0], 0xFD);
    // A tempo record's duration carries the tempo, here 90.
    EXPECT_EQ(list[3]->duration, 90.0);
    EXPECT_EQ(list[4]->array(), (std::vector<uint8_t>{0xB0, 7, 2}));
    // Tempo records stay on cable 0 even though cable 5 was requested; track records use the
    // request.
    EXPECT_EQ(list[0]->event().cable, 0);
    EXPECT_EQ(list[3]->event().cable, 0);
    EXPECT_EQ(list[4]->event().cable, 5);
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i]->id, int64_t(i));

    // Empty tracks leave just the tempo records.
    tree->clear();
    // With the cable argument omitted, the list holds only the two tempo records.
    capturedText([&] { list = sequence->nodesToAUMIDIEvent(44100.0); });
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]->id, 1);
    // Beat 2 at 44100 Hz and 0.5 s per beat lands on sample 44100.
    EXPECT_EQ(list[1]->event().eventSampleTime, 44100);

    // No tree: nothing at all, not even the tempo map.
    sequence->sequenceNode.reset();
    EXPECT_TRUE(sequence->nodesToAUMIDIEvent(44100.0).empty());
    EXPECT_TRUE(sequence->nodesToAUMIDIEventPlain(44100.0).empty());
}

// Pitch 60 at beat 0 and beat 1, each one beat long, plus a zero-length pitch 70 at beat 0.00001.
// That beat is 0.22 samples at 44100 Hz, so all three of the latter's events sit at sample 0.
TEST_F(MIDISequenceRenderList, NoteOffComesBeforeTheNextNoteOnAtTheSameTime) {
    auto sequence = makeSequence();
    auto track = sequence->getSequenceNode()->getTrack(0);
    track->addEvent(std::make_shared<MidiNoteEvent>(0.0, 1.0f, 0, 60, 100, 0));
    track->addEvent(std::make_shared<MidiNoteEvent>(1.0, 1.0f, 0, 60, 90, 0));
    track->addEvent(std::make_shared<MidiNoteEvent>(0.00001, 0.0f, 0, 70, 90, 0));
    std::vector<AUMIDIEventExPtr> list;
    capturedText([&] { list = sequence->nodesToAUMIDIEvent(44100.0); });
    ASSERT_EQ(list.size(), 6u);
    std::vector<std::pair<int64_t, uint8_t>> order;
    for (const auto& record : list) order.emplace_back(record->event().eventSampleTime, record->array()[0]);
    // At sample 0 both note-ons come before the zero-length note's off. At 22050 (beat 1.0) the
    // first note's off comes before the repeated note-on, so the same pitch is not cut short.
    EXPECT_EQ(order, (std::vector<std::pair<int64_t, uint8_t>>{
                         {0, 0x90}, {0, 0x90}, {0, 0x80}, {22050, 0x80}, {22050, 0x90}, {44100, 0x80}}));
}

TEST_F(MIDISequenceRenderList, PayloadNodesAreCheckedAndReported) {
    auto sequence = makeSequence();
    auto track = sequence->getSequenceNode()->getTrack(0);
    auto sysex = std::make_shared<SystemExclusiveEvent>();
    sysex->position = 1.0;
    sysex->setData(3, {0xF0, 0x7E, 0xF7});
    track->addEvent(sysex);
    std::vector<AUMIDIEventExPtr> list;
    // The dump text is captured first because the conversion prints the same dump before the SYSEX
    // summary line.
    const std::string dump = capturedText([&] { sysex->dumpout(); });
    EXPECT_EQ(capturedText([&] { list = sequence->nodesToAUMIDIEvent(48000.0); }),
              "MIDISequence::Warnung: Die Spur enthält keine Daten.\n" + dump + " S Y S E X : length = 3 : ()\n");
    ASSERT_EQ(list.size(), 1u);
    // The sysex record is type 9 and keeps its three bytes unchanged; beat 1.0 at 48000 Hz gives
    // sample 24000.
    expectRecord(*list[0], {24000, 9, {0xF0, 0x7E, 0xF7}, 1.0});

    // Each case builds one payload node that the conversion rejects: the list comes back empty and
    // the output ends with the given error line.
    struct Case {
        const char* name;
        std::function<EventNodePtr()> make;
        std::string lastLine;
    };
    const Case cases[] = {
        {"meta without data", [] { return std::make_shared<MetaTextEvent>(); }, "error: data count of meta is zero."},
        {"meta of length 0",
         [] {
             auto meta = std::make_shared<MetaEndOfTrackEvent>();
             // Data is assigned directly rather than through setData.
             meta->data = {1};
             return meta;
         },
         "error: meta length is smaller than 1."},
        {"user data starting with 0",
         [] {
             auto user = std::make_shared<UserEvent>();
             user->setData(2, {0, 1});
             return user;
         },
         "error: data of user event is 0."},
        {"user of length 0",
         [] {
             auto user = std::make_shared<UserEvent>();
             // The data byte is set directly, so the node's length is left at its default.
             user->data = {5};
             return user;
         },
         "error: user event length is smaller than 1."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto other = makeSequence();
        other->getSequenceNode()->getTrack(0)->addEvent(c.make());
        std::string text = capturedText([&] { list = other->nodesToAUMIDIEvent(48000.0); });
        EXPECT_TRUE(list.empty());
        // This guard keeps the substr below from starting before the beginning of the text.
        ASSERT_GE(text.size(), c.lastLine.size() + 1);
        EXPECT_EQ(text.substr(text.size() - c.lastLine.size() - 1), c.lastLine + "\n");
        // The sequence is destroyed inside capture so its teardown output does not leak into the
        // next case's text.
        capturedText([&] { other.reset(); });
    }
}

// A system clock node and a pattern node both go in. Only one zero-filled record comes out.
TEST_F(MIDISequenceRenderList, UnconvertibleNodesGiveZeroPlaceholders) {
    auto sequence = makeSequence();
    auto track = sequence->getSequenceNode()->getTrack(0);
    track->addEvent(std::make_shared<SystemClockEvent>(2.0));
    auto pattern = std::make_shared<PatternNode>();
    pattern->addEvent(std::make_shared<MidiControllerEvent>(0.0, 0, 1, 1));
    track->addPattern(pattern);
    std::vector<AUMIDIEventExPtr> list;
    std::string text = capturedText([&] { list = sequence->nodesToAUMIDIEvent(48000.0, 2); });
    ASSERT_EQ(list.size(), 1u);
    // The placeholder keeps the clock's time, beat 2.0 giving 48000, but has three zero bytes and
    // beats 0.0.
    expectRecord(*list[0], {48000, 8, {0, 0, 0}, 0.0});
    EXPECT_NE(text.find("\nINVALID EVENT (status): "), std::string::npos) << text;
}

// The plain list has no tempo records and no cable. Every event is three bytes long, with unused
// bytes set to zero.
TEST_F(MIDISequenceRenderList, PlainEventsCarryThreeBytesAndNoTempo) {
    auto sequence = makeSequence();
    capturedText([&] { sequence->setTempo(100.0); });
    auto track = sequence->getSequenceNode()->getTrack(0);
    // With the tempo set but the tree still empty, the plain list stays empty, because tempo is
    // never exported here.
    EXPECT_TRUE(sequence->nodesToAUMIDIEventPlain(48000.0).empty());

    track->addEvent(std::make_shared<MidiProgramChangeEvent>(2.0, 0, 5));
    track->addEvent(std::make_shared<MetaTextEvent>(1.0, "x"));
    auto sysex = std::make_shared<SystemExclusiveEvent>();
    sysex->setData(2, {0xF0, 0xF7});
    sysex->position = 3.0;
    track->addEvent(sysex);
    track->addEvent(std::make_shared<SystemClockEvent>(0.5));
    track->addEvent(std::make_shared<MidiNoteEvent>(0.0, 1.0f, 1, 60, 100, 0));
    std::vector<AUMIDIEvent> list;
    std::string text = capturedText([&] { list = sequence->nodesToAUMIDIEventPlain(48000.0); });
    struct Plain {
        int64_t time;
        uint8_t type;
        uint8_t data[3];
    };
    // The sample times still advance 24000 per beat at 48000 Hz. The meta text sorts before the
    // note-off at beat 1.0. The clock node is dropped. The sysex keeps only its first byte and has
    // type 9.
    const Plain expected[] = {
        {0, 8, {0x91, 60, 100}},  {24000, 8, {0xFD, 0x01, 0}}, {24000, 8, {0x81, 60, 0}},
        {48000, 8, {0xC0, 5, 0}}, {72000, 9, {0xF0, 0, 0}},
    };
    ASSERT_EQ(list.size(), std::size(expected));
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].eventSampleTime, expected[i].time);
        EXPECT_EQ(list[i].eventType, expected[i].type);
        EXPECT_EQ(list[i].length, 3);
        EXPECT_EQ(list[i].cable, 0);
        EXPECT_EQ(list[i].next, nullptr);
        for (int b = 0; b < 3; ++b) EXPECT_EQ(list[i].data[b], expected[i].data[b]);
    }
    // The plain conversion prints "stop" first. Dropped nodes are reported as a type error, never
    // as a status error.
    EXPECT_EQ(text.substr(0, 5), "stop\n");
    EXPECT_NE(text.find("\nINVALID EVENT (type): "), std::string::npos) << text;
    EXPECT_EQ(text.find("INVALID EVENT (status)"), std::string::npos) << text;
}

}  // namespace
