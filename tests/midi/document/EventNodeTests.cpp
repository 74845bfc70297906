/*
 * Exercises the document's event node classes: the base node's defaults, its hex and status-byte
 * helpers and its dump lines, the weak back-references to track and pattern, the small value
 * structs, each channel and system kind's fixed status mask and constructors, user and system
 * exclusive payloads, and the kind tags that let eventAs cast a node along its bases. Dumps are
 * captured line by line with outputLines. They are compared with baseDump, whose arguments, as the
 * note case with 0x90, 0x91 and channel 1 shows, line up as uid text, status mask, status byte,
 * position text and channel. joinedLines adds each class's extra lines.
 */
#include <gtest/gtest.h>

#include "midi/EventTestSupport.h"
#include "midi/document/ChannelEvents.h"
#include "midi/document/PatternNode.h"
#include "midi/document/SequenceNode.h"
#include "midi/document/SystemExclusiveEvents.h"
#include "midi/document/TimingMetaEvents.h"
#include "midi/document/TrackNode.h"

namespace {
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;
}  // namespace

TEST(EventNode, NewNodeDumpsItsDefaults) {
    EventNode node;
    EXPECT_EQ(node.uid, -1);
    EXPECT_FALSE(node.track.lock());
    EXPECT_FALSE(node.pattern.lock());
    // A new node has uid -1 and empty weak back-references, and its status byte is mask 0 plus
    // channel 0.
    EXPECT_EQ(outputLines([&] { node.dumpout(); }), baseDump("-1", 0, 0, "0.0", 0));
}

TEST(EventNode, ToHexPadsWithABlank) {
    EventNode node;
    // 171 is 0xAB. Values under 16 keep a blank where a leading zero would be, so 5 becomes "0x
    // 5".
    EXPECT_EQ(node.toHex(171), "0xAB");
    EXPECT_EQ(node.toHex(5), "0x 5");
    EXPECT_EQ(node.toHex(0), "0x 0");
}

TEST(EventNode, StatusByteAddsChannelAndWrapsInEightBits) {
    struct Case {
        const char* name;
        uint8_t mask;
        uint8_t channel;
        uint8_t status;
    };
    // The status byte is mask plus channel, kept to eight bits. 0xFF + 1 = 0x100 drops to 0x00,
    // and a zero mask with channel 255 gives 255, which is the tempo event's form.
    const Case cases[] = {
        {"note on, channel 3", 0x90, 3, 0x93},
        {"pitch bend, channel 15", 0xE0, 15, 0xEF},
        {"tempo channel", 0, 255, 255},
        {"reset with a channel wraps", 0xFF, 1, 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EventNode node;
        node.statusMask = c.mask;
        node.channel = c.channel;
        EXPECT_EQ(node.getStausByte(), c.status);
    }
}

TEST(EventNode, DumpNamesItsBackReferences) {
    auto sequence = SequenceNode::make();
    auto pattern = std::make_shared<PatternNode>();
    // The arguments are position 1.5, channel 2, controller 7 and value 100, so the status byte is
    // 0xB0 + 2 = 0xB2 = 178.
    auto event = std::make_shared<MidiControllerEvent>(1.5, 2, 7, 100);
    // Adding the same event to a pattern and to a track sets both back-references, which the first
    // two dump lines name. Once the event sits in the sequence's first track, its uid reads 2.
    pattern->addEvent(event);
    sequence->getTrack(0)->addEvent(event);
    const Lines lines = outputLines([&] { event->dumpout(); });
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "\t\tpattern: " + pattern->description() + ".");
    EXPECT_EQ(lines[1], "\t\ttrack: " + sequence->getTrack(0)->description() + ".");
    EXPECT_EQ(lines[2], "\t\tuid: 2.");
    // The mask line between uid and status byte is left unchecked.
    EXPECT_EQ(lines[4], "\t\tstatus byte: 178.");
    EXPECT_EQ(lines[5], "\t\tposition: 1.5.");
    EXPECT_EQ(lines[6], "\t\tchannel: 2.");
    // rfind starting at 0 can only match at the front, so this checks that the description begins
    // with the class name and an address.
    EXPECT_EQ(pattern->description().rfind("<PatternNode: 0x", 0), 0u);
}

TEST(EventNode, ABackReferenceDoesNotKeepItsTargetAlive) {
    auto event = std::make_shared<MidiNoteEvent>();
    {
        // Only this block's shared pointer holds the track. The event's track field is weak, so
        // after the block the lock fails and the dump prints nil instead of a description.
        auto track = std::make_shared<TrackNode>();
        track->addEvent(event);
        EXPECT_EQ(event->track.lock(), track);
    }
    EXPECT_FALSE(event->track.lock());
    EXPECT_EQ(outputLines([&] { event->dumpout(); })[1], "\t\ttrack: nil.");
}

TEST(EventValues, PitchBendJoinsItsBytesLittleEndian) {
    PitchBend bend;
    EXPECT_EQ(bend.getIntValue(), 0);
    // setIntValue puts the low byte of 0x1234 in msb and the high byte in lsb. getIntValue joins
    // them back as lsb * 256 + msb.
    bend.setIntValue(0x1234);
    EXPECT_EQ(bend.msb, 0x34);
    EXPECT_EQ(bend.lsb, 0x12);
    EXPECT_EQ(bend.value, 0x1234);
    EXPECT_EQ(bend.getIntValue(), 0x1234);
    struct Case {
        uint8_t msb, lsb;
        uint16_t value;
    };
    // Bytes are written straight to msb and lsb, and value is read after getIntValue. The join
    // uses all eight bits of each byte, so 0xFF and 0x01 give 0x01FF, and 0x7F, 0x7F gives 0x7F7F.
    for (const Case c : {Case{0, 0x40, 0x4000}, Case{0x7F, 0x7F, 0x7F7F}, Case{0xFF, 0x01, 0x01FF}}) {
        bend.msb = c.msb;
        bend.lsb = c.lsb;
        EXPECT_EQ(bend.getIntValue(), c.value);
        EXPECT_EQ(bend.value, c.value);
    }
}

TEST(EventValues, DefaultsReadAsFourFourAndZeros) {
    TimeSignature time;
    // The time signature defaults to 4, 4, 24, 8. Every key, offset and tempo byte starts at zero.
    EXPECT_EQ(Bytes({time.numerator, time.denumerator, time._8th, time._32nd}), Bytes({4, 4, 24, 8}));
    KeySignature key;
    SMTPOffset offset;
    Tempo tempo;
    EXPECT_EQ(Bytes({key.sf, key.mi, offset.hours, offset.minutes, offset.seconds, offset.frames, offset.fract,
                     tempo.b1, tempo.b2, tempo.b3}),
              Bytes(10, 0));
    EXPECT_EQ(tempo.value, 0u);
}

TEST(ChannelEvents, EachKindFixesItsStatusMask) {
    struct Case {
        const char* name;
        EventNodePtr node;
        uint8_t mask;
        uint8_t channel;
    };
    // Each class fixes its mask when built. Only the tempo event also sets its channel, to 255, so
    // its status byte reads 255. The system kinds hold their whole status in the mask with channel
    // 0. UserEvent shares 0xFF with the reset event, and AExtendedNoteOnEvent, AParameterEvent and
    // AAUPresetEvent keep mask 0.
    const Case cases[] = {
        {"unknown", std::make_shared<UnknownEvent>(), 0, 0},
        {"tempo", std::make_shared<TempoEvent>(), 0, 255},
        {"note", std::make_shared<MidiNoteEvent>(), 0x90, 0},
        {"poly pressure", std::make_shared<MidiPolyPressureEvent>(), 0xA0, 0},
        {"controller", std::make_shared<MidiControllerEvent>(), 0xB0, 0},
        {"program", std::make_shared<MidiProgramChangeEvent>(), 0xC0, 0},
        {"channel pressure", std::make_shared<MidiChannelPressureEvent>(), 0xD0, 0},
        {"pitch bend", std::make_shared<MidiPitchBendEvent>(), 0xE0, 0},
        {"time code", std::make_shared<SystemTimeCodeEvent>(), 0xF1, 0},
        {"song position", std::make_shared<SystemSongPositionPointerEvent>(), 0xF2, 0},
        {"song select", std::make_shared<SystemSongSelectEvent>(), 0xF3, 0},
        {"tune request", std::make_shared<SystemTuneRequestEvent>(), 0xF6, 0},
        {"clock", std::make_shared<SystemClockEvent>(), 0xF8, 0},
        {"start", std::make_shared<SystemStartEvent>(), 0xFA, 0},
        {"continue", std::make_shared<SystemContinueEvent>(), 0xFB, 0},
        {"stop", std::make_shared<SystemStopEvent>(), 0xFC, 0},
        {"active sensing", std::make_shared<SystemActiveSensingEvent>(), 0xFE, 0},
        {"reset", std::make_shared<SystemResetEvent>(), 0xFF, 0},
        {"user", std::make_shared<UserEvent>(), 0xFF, 0},
        {"system exclusive", std::make_shared<SystemExclusiveEvent>(), 0xF0, 0},
        {"extended note", std::make_shared<AExtendedNoteOnEvent>(), 0, 0},
        {"parameter", std::make_shared<AParameterEvent>(), 0, 0},
        {"preset", std::make_shared<AAUPresetEvent>(), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.node->statusMask, c.mask);
        EXPECT_EQ(c.node->channel, c.channel);
        EXPECT_EQ(c.node->uid, -1);
        EXPECT_EQ(c.node->position, 0.0);
    }
}

TEST(ChannelEvents, ConvenienceInitialisersFillPositionChannelAndFields) {
    // The controller arguments are position, channel, number and value, so 0xB0 + 9 gives 0xB9.
    MidiControllerEvent controller(2.5, 9, 7, 100);
    EXPECT_EQ(controller.position, 2.5);
    EXPECT_EQ(controller.channel, 9);
    EXPECT_EQ(controller.number, 7);
    EXPECT_EQ(controller.value, 100);
    EXPECT_EQ(controller.getStausByte(), 0xB9);

    // The note arguments are position, duration, channel, number, velocity and release velocity.
    MidiNoteEvent note(1.0, 0.5f, 3, 60, 100, 64);
    EXPECT_EQ(Bytes({note.channel, note.number, note.velocity, note.releaseVelocity}), Bytes({3, 60, 100, 64}));
    EXPECT_EQ(note.duration, 0.5f);
    EXPECT_EQ(note.getStausByte(), 0x93);

    // Song position takes position, msb and lsb. Its channel stays 0, so the status byte is the
    // bare 0xF2 mask.
    SystemSongPositionPointerEvent song(4.0, 0x10, 0x20);
    EXPECT_EQ(Bytes({song.msb, song.lsb, song.channel, song.getStausByte()}), Bytes({0x10, 0x20, 0, 0xF2}));

    SystemClockEvent clock(3.0);
    EXPECT_EQ(clock.position, 3.0);
    EXPECT_EQ(clock.channel, 0);
    EXPECT_EQ(clock.getStausByte(), 0xF8);
}

TEST(ChannelEvents, PitchBendEventsShareTheBendTheyWereGiven) {
    // Each default-built event makes its own PitchBend, so two of them never share one.
    MidiPitchBendEvent fresh;
    ASSERT_TRUE(fresh.bend);
    EXPECT_EQ(fresh.bend->getIntValue(), 0);
    EXPECT_NE(MidiPitchBendEvent().bend, fresh.bend);

    auto bend = std::make_shared<PitchBend>();
    // When given a bend, both events hold the same object, so a byte written through the pointer
    // is seen by each.
    MidiPitchBendEvent a(0.0, 1, bend), b(1.0, 2, bend);
    bend->msb = 0x55;
    EXPECT_EQ(a.bend->msb, 0x55);
    EXPECT_EQ(b.bend->msb, 0x55);
}

TEST(ChannelEvents, TempoAndNoteDumpsAddTheirFields) {
    TempoEvent tempo;
    // The tempo event adds one value line, 120.0 on a new event, after base lines showing channel
    // and status byte 255.
    EXPECT_EQ(outputLines([&] { tempo.dumpout(); }),
              joinedLines(baseDump("-1", 0, 255, "0.0", 255), {"\t\tvalue: 120.0."}));
    MidiNoteEvent note(0.25, 0.5f, 1, 60, 90, 0);
    EXPECT_EQ(outputLines([&] { note.dumpout(); }),
              joinedLines(baseDump("-1", 0x90, 0x91, "0.25", 1),
                          {"\t\tduration: 0.5.", "\t\tnumber: 60.", "\t\tvelocity: 90.", "\t\treleaseVelocity: 0."}));
}

TEST(UserEvents, HexAndTextForms) {
    UserEvent event;
    event.data = {240, 67, 5};
    // Each byte prints as two uppercase hex digits, blank-padded, then a space: 240, 67 and 5
    // become "F0 ", "43 " and " 5 ".
    EXPECT_EQ(event.toHex(), "F0 43  5 ");
    // getLength counts the bytes held. The length field stays 0 because data was assigned
    // directly.
    EXPECT_EQ(event.getLength(), 3);
    EXPECT_EQ(event.length, 0u);
    event.data = {'H', 'i', 0x00, 0xE9, 0x7F};
    // Printable ASCII is kept, 0x00 and 0x7F become dots, and 0xE9 comes out as its two-byte UTF-8
    // form.
    EXPECT_EQ(event.toText(), "Hi.\xC3\xA9.");
    event.data.clear();
    EXPECT_EQ(event.toHex(), "");
    EXPECT_EQ(event.toText(), "");
}

TEST(UserEvents, SetDataAppendsAndCountsWhatItHolds) {
    UserEvent event;
    // The first argument is not the count: 99 is passed, yet length becomes 3 because it follows
    // the bytes held.
    event.setData(99, {1, 2, 3});
    EXPECT_EQ(event.length, 3u);
    event.setData(0, {4, 5});
    // setData appends rather than replaces, so the second call leaves five bytes.
    EXPECT_EQ(event.data, Bytes({1, 2, 3, 4, 5}));
    EXPECT_EQ(event.length, 5u);
    // Its own bytes appended to itself.
    event.setData(0, event.data);
    // Appending its own data doubles it in order, so the call copes with source and target being
    // the same vector.
    EXPECT_EQ(event.data, Bytes({1, 2, 3, 4, 5, 1, 2, 3, 4, 5}));
    EXPECT_EQ(event.length, 10u);

    // getData hands back a copy, so changing it leaves the event's bytes alone.
    Bytes copy = event.getData();
    copy[0] = 9;
    EXPECT_EQ(event.data[0], 1);

    event.data = {1, 2, 3, 4};
    // The length field is a plain member. Writing it sets it apart from getLength, which still
    // counts four bytes.
    event.length = 3;
    EXPECT_EQ(event.length, 3u);
    EXPECT_EQ(event.getLength(), 4);
}

TEST(UserEvents, DumpAddsPayloadLines) {
    UserEvent fresh;
    // A fresh user event has mask and status 255 with channel 0. Its four payload lines show an
    // empty list and blank hex and text.
    EXPECT_EQ(outputLines([&] { fresh.dumpout(); }),
              joinedLines(baseDump("-1", 255, 255, "0.0", 0),
                          {"\t\tlength: 0.", "\t\tdata: [].", "\t\thexadecimal: .", "\t\tverbose: ."}));
}

TEST(SystemExclusiveEvents, NewNodeAndItsFourLineDump) {
    SystemExclusiveEvent sysex;
    // A new sysex carries start 0xF0, stop 0xF7 and type 0xF0. Its status is 0xF0, from its mask
    // and channel 0.
    EXPECT_EQ(Bytes({sysex.start, sysex.stop, sysex.type, sysex.getStausByte()}), Bytes({0xF0, 0xF7, 0xF0, 0xF0}));
    // Its dump is just the type, length, data and hex lines, with no base lines and no verbose
    // line.
    EXPECT_EQ(outputLines([&] { sysex.dumpout(); }),
              Lines({"\t\ttype: 240.", "\t\tlength: 0.", "\t\tdata: [].", "\t\thexadecimal: ."}));
    // Here the count matches the six bytes, and the hex line ends in a space before the closing
    // dot.
    sysex.setData(6, {240, 126, 127, 9, 1, 247});
    EXPECT_EQ(outputLines([&] { sysex.dumpout(); }),
              Lines({"\t\ttype: 240.", "\t\tlength: 6.", "\t\tdata: [240, 126, 127, 9, 1, 247].",
                     "\t\thexadecimal: F0 7E 7F  9  1 F7 ."}));
}

TEST(SystemExclusiveEvents, PlatformKindsDumpTheBaseLines) {
    AParameterEvent parameter;
    // AParameterEvent prints the base lines alone.
    EXPECT_EQ(outputLines([&] { parameter.dumpout(); }), baseDump("-1", 0, 0, "0.0", 0));
}

// Every class answers with its own kind, and the typed view finds a node through its
// class and its bases only: a kind that named the wrong class would hand out a node
// cast to a class it is not.
TEST(EventKinds, EachClassNamesItsKindAndIsFoundThroughItsBases) {
    struct Case {
        EventNodePtr node;
        EventKind kind;
        EventFamily family;
        bool isUser;
        bool isMeta;
    };
    const Case cases[] = {
        {std::make_shared<EventNode>(), EventKind::node, EventFamily::other, false, false},
        {std::make_shared<UnknownEvent>(), EventKind::unknown, EventFamily::other, false, false},
        {std::make_shared<TempoEvent>(), EventKind::tempo, EventFamily::tempo, false, false},
        {std::make_shared<MidiNoteEvent>(), EventKind::note, EventFamily::channel, false, false},
        {std::make_shared<MidiPitchBendEvent>(), EventKind::pitchBend, EventFamily::channel, false, false},
        {std::make_shared<SystemResetEvent>(), EventKind::reset, EventFamily::system, false, false},
        {std::make_shared<SystemContinueEvent>(), EventKind::continuePlaying, EventFamily::system, false, false},
        {std::make_shared<AAUPresetEvent>(), EventKind::auPreset, EventFamily::other, false, false},
        {std::make_shared<UserEvent>(), EventKind::user, EventFamily::user, true, false},
        {std::make_shared<SystemExclusiveEvent>(), EventKind::systemExclusive, EventFamily::user, true, false},
        {std::make_shared<MetaEvent>(), EventKind::meta, EventFamily::meta, true, true},
        {std::make_shared<MetaMarkerEvent>(), EventKind::metaMarker, EventFamily::meta, true, true},
        {std::make_shared<MetaTimeSignatureEvent>(), EventKind::metaTimeSignature, EventFamily::meta, true, true},
        {std::make_shared<MetaUnknownEvent>(), EventKind::metaUnknown, EventFamily::meta, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node->className());
        EXPECT_EQ(c.node->kind(), c.kind);
        EXPECT_EQ(familyOf(c.node->kind()), c.family);
        // Every node is an EventNode. UserEvent matches user, system exclusive and all meta kinds,
        // MetaEvent matches the meta kinds only, and each leaf class matches only itself.
        EXPECT_EQ(eventAs<EventNode>(c.node), c.node);
        EXPECT_EQ(eventAs<UserEvent>(c.node) != nullptr, c.isUser);
        EXPECT_EQ(eventAs<MetaEvent>(c.node) != nullptr, c.isMeta);
        EXPECT_EQ(eventAs<MidiNoteEvent>(c.node) != nullptr, c.kind == EventKind::note);
        EXPECT_EQ(eventAs<MetaMarkerEvent>(c.node) != nullptr, c.kind == EventKind::metaMarker);
    }
    // A null pointer casts to null.
    EXPECT_EQ(eventAs<MidiNoteEvent>(nullptr), nullptr);
}

TEST(EventKinds, AClassDerivedFromAKindIsThatKind) {
    // LoudNote declares no kind of its own, so it answers with the note kind it inherits, and
    // eventAs still finds it as a MidiNoteEvent with the note-on mask.
    struct LoudNote : MidiNoteEvent {};
    const EventNodePtr node = std::make_shared<LoudNote>();
    ASSERT_TRUE(eventAs<MidiNoteEvent>(node));
    EXPECT_EQ(eventAs<MidiNoteEvent>(node)->statusMask, STATUS_NOTEON);
}
