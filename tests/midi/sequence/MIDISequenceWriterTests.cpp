// The event writer: channel-voice, system-exclusive, system and meta kinds, the track
// each lands in, the records the platform receives, the observer and the song length.

#include <functional>

#include "midi/SequenceTestSupport.h"

namespace {

using MIDISequenceWriter = SequenceTest;

// One row of the per-kind table. write makes a single create call, track is the platform track
// expected to receive it, and line is that track's one record in trackLines form.
struct WriteCase {
    const char* name;
    std::function<void(MIDISequence&)> write;
    int64_t track;
    const char* line;  // the one event the track then holds
};

// Channel-voice kinds land in the track numbered by their channel, while sysex, system and meta
// kinds land in track 0 whatever channel or length argument they get. Unused data bytes of channel
// records are written as 00, for example program change 5 gives C0 05 00.
TEST_F(MIDISequenceWriter, EachKindWritesItsRecordIntoTheTrackOfItsChannel) {
    // Rows worth noting: time code 0x80 is kept as 80, not cut to seven bits. Sequence number
    // 0x0102 is written low byte first as 02 01. Meta types appear in decimal, such as 81 for set
    // tempo. Text goes as its UTF-8 bytes, so "ä" becomes C3 A4, and empty text gives an empty
    // payload.
    const WriteCase cases[] = {
        {"note", [](MIDISequence& s) { s.createNoteEvent(4.0, 2, 60, 100, 0, 1.5f); }, 2, "4 note 2 60 100 0 1.5"},
        {"poly pressure", [](MIDISequence& s) { s.createPolyphonicPressureEvent(1.0, 3, 60, 20); }, 3,
         "1 chan A3 3C 14"},
        {"controller", [](MIDISequence& s) { s.createControllerEvent(1.0, 3, 7, 100); }, 3, "1 chan B3 07 64"},
        {"controller channel 0", [](MIDISequence& s) { s.createControllerEvent(1.0, 0, 7, 100); }, 0,
         "1 chan B0 07 64"},
        {"program change", [](MIDISequence& s) { s.createProgramChangeEvent(2.0, 0, 5); }, 0, "2 chan C0 05 00"},
        {"channel pressure", [](MIDISequence& s) { s.createAfterTouchEvent(2.0, 9, 64); }, 9, "2 chan D9 40 00"},
        {"pitch bend", [](MIDISequence& s) { s.createPitchWheelEvent(2.0, 1, 0x40, 0x00); }, 1, "2 chan E1 40 00"},
        {"pitch bend channel 15", [](MIDISequence& s) { s.createPitchWheelEvent(0.0, 15, 0x12, 0x34); }, 15,
         "0 chan EF 12 34"},
        {"sysex",
         [](MIDISequence& s) {
             // The 6 equals the payload size here; the bytes are written unchanged as a raw
             // record, F0 and F7 included.
             s.createSysExEvent(3.0, 6, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
         },
         0, "3 raw F0 7E 7F 09 01 F7"},
        {"time code", [](MIDISequence& s) { s.createSystemTimeCodeEvent(1.0, 0x35); }, 0, "1 chan F1 35 00"},
        {"time code above 127", [](MIDISequence& s) { s.createSystemTimeCodeEvent(1.0, 0x80); }, 0, "1 chan F1 80 00"},
        {"song position", [](MIDISequence& s) { s.createSystemSongPositionPointerEvent(1.0, 0x12, 0x34); }, 0,
         "1 chan F2 12 34"},
        {"song select", [](MIDISequence& s) { s.createSystemSongSelectEvent(1.0, 7); }, 0, "1 chan F3 07 00"},
        {"tune request", [](MIDISequence& s) { s.createSystemTuneRequestEvent(1.0); }, 0, "1 chan F6 00 00"},
        {"clock", [](MIDISequence& s) { s.createSystemTimingClockEvent(2.5); }, 0, "2.5 chan F8 00 00"},
        {"start", [](MIDISequence& s) { s.createSystemStartEvent(1.0); }, 0, "1 chan FA 00 00"},
        {"continue", [](MIDISequence& s) { s.createSystemContinueEvent(1.0); }, 0, "1 chan FB 00 00"},
        {"stop", [](MIDISequence& s) { s.createSystemStopEvent(1.0); }, 0, "1 chan FC 00 00"},
        {"active sensing", [](MIDISequence& s) { s.createSystemActiveSensingEvent(1.0); }, 0, "1 chan FE 00 00"},
        {"reset", [](MIDISequence& s) { s.createSystemResetEvent(1.0); }, 0, "1 chan FF 00 00"},
        {"sequence number", [](MIDISequence& s) { s.createMetaSequenceNumberEvent(0.0, 0x0102); }, 0, "0 meta 0 02 01"},
        {"channel prefix", [](MIDISequence& s) { s.createMetaChannelPrefixEvent(0.0, 9); }, 0, "0 meta 32 09"},
        {"port", [](MIDISequence& s) { s.createMetaMidiPortEvent(0.0, 2); }, 0, "0 meta 33 02"},
        {"end of track", [](MIDISequence& s) { s.createMetaEndOfTrackEvent(8.0); }, 0, "8 meta 47 "},
        {"set tempo", [](MIDISequence& s) { s.createMetaSetTempoEvent(0.0, 0x07, 0xA1, 0x20); }, 0,
         "0 meta 81 07 A1 20"},
        {"smpte offset", [](MIDISequence& s) { s.createMetaSMTPOffsetEvent(0.0, 1, 2, 3, 4, 5); }, 0,
         "0 meta 84 01 02 03 04 05"},
        {"time signature", [](MIDISequence& s) { s.createMetaTimeSignatureEvent(0.0, 6, 3, 24, 8); }, 0,
         "0 meta 88 06 03 18 08"},
        {"key signature", [](MIDISequence& s) { s.createMetaKeySignatureEvent(0.0, 0xFD, 1); }, 0, "0 meta 89 FD 01"},
        {"sequencer specific",
         [](MIDISequence& s) {
             // The 99 does not decide what is written: the record holds just the three payload
             // bytes.
             s.createMetaSequencerSpecificEvent(0.0, 99, {1, 2, 3});
         },
         0, "0 meta 127 01 02 03"},
        {"text", [](MIDISequence& s) { s.createMetaTextEvent(0.0, "ab"); }, 0, "0 meta 1 61 62"},
        {"copyright", [](MIDISequence& s) { s.createMetaCopyrightEvent(0.0, "ab"); }, 0, "0 meta 2 61 62"},
        {"track name", [](MIDISequence& s) { s.createMetaTrackNameEvent(0.0, "ab"); }, 0, "0 meta 3 61 62"},
        {"instrument", [](MIDISequence& s) { s.createMetaInstrumentNameEvent(0.0, "ab"); }, 0, "0 meta 4 61 62"},
        {"lyrics", [](MIDISequence& s) { s.createMetaLyricsEvent(0.0, "ab"); }, 0, "0 meta 5 61 62"},
        {"marker", [](MIDISequence& s) { s.createMetaMarkerEvent(0.0, "ab"); }, 0, "0 meta 6 61 62"},
        {"cue point", [](MIDISequence& s) { s.createMetaCuePointEvent(0.0, "ab"); }, 0, "0 meta 7 61 62"},
        {"program name", [](MIDISequence& s) { s.createMetaProgramNameEvent(0.0, "ab"); }, 0, "0 meta 8 61 62"},
        {"device name", [](MIDISequence& s) { s.createMetaDeviceNameEvent(0.0, "ab"); }, 0, "0 meta 9 61 62"},
        {"text outside ASCII", [](MIDISequence& s) { s.createMetaLyricsEvent(0.0, "ä"); }, 0, "0 meta 5 C3 A4"},
        {"empty text", [](MIDISequence& s) { s.createMetaTextEvent(0.0, ""); }, 0, "0 meta 1 "},
    };
    // Each row gets a fresh sixteen-track sequence, so every channel from 0 to 15 has a track, and
    // the write must log nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sequence = makeSequence(16);
        EXPECT_EQ(capturedText([&] { c.write(*sequence); }), "");
        EXPECT_EQ(trackLines(sequence, c.track), std::vector<std::string>{c.line});
        // Besides the platform record, exactly one node is filed in the tree track of the same
        // index.
        auto filed = sequence->getSequenceNode()->getTrack(uint16_t(c.track))->eventChildren();
        EXPECT_EQ(filed.size(), 1u);
        capturedText([&] { sequence.reset(); });
    }
}

// The observer is told only when the main queue is drained, and it receives the very node filed in
// tree track 2.
TEST_F(MIDISequenceWriter, ObserverHearsAfterTheMainQueueRunsWithTheFiledNode) {
    auto sequence = makeSequence(4);
    auto observer = std::make_shared<RecordingObserver>();
    sequence->delegate = observer;
    sequence->createNoteEvent(4.0, 2, 60, 100, 0, 1.5f);
    EXPECT_TRUE(observer->calls.empty());
    EXPECT_EQ(sequence->getLength(), 4.0);  // the note's start, not its end
    DispatchQueue::main().drain();
    ASSERT_EQ(observer->calls, std::vector<std::string>{"foundNoteEvent"});
    EXPECT_EQ(observer->nodes[0], sequence->getSequenceNode()->getTrack(2)->eventChildren()[0]);
}

// Clearing the delegate after the write but before the drain means the queued notification reaches
// nobody.
TEST_F(MIDISequenceWriter, ObserverRemovedBeforeTheQueueRunsIsNotCalled) {
    auto sequence = makeSequence();
    auto observer = std::make_shared<RecordingObserver>();
    sequence->delegate = observer;
    sequence->createControllerEvent(1.0, 0, 7, 100);
    sequence->delegate.reset();
    DispatchQueue::main().drain();
    EXPECT_TRUE(observer->calls.empty());
}

// Once the only strong reference is gone the delegate counts as absent, so the write queues no
// notification and drain runs nothing.
TEST_F(MIDISequenceWriter, ObserverIsHeldWeakly) {
    auto sequence = makeSequence();
    auto observer = std::make_shared<RecordingObserver>();
    std::weak_ptr<RecordingObserver> watch = observer;
    sequence->delegate = observer;
    observer.reset();
    EXPECT_TRUE(watch.expired());
    sequence->createControllerEvent(1.0, 0, 7, 100);
    EXPECT_EQ(DispatchQueue::main().drain(), 0u);
}

// Without a delegate the write still grows the length, and the length only grows: a later event at
// 1.0 leaves it at 6.0.
TEST_F(MIDISequenceWriter, WithoutObserverNothingIsQueuedAndTheLengthStillGrows) {
    auto sequence = makeSequence();
    sequence->createSystemStopEvent(6.0);
    EXPECT_EQ(DispatchQueue::main().drain(), 0u);
    EXPECT_EQ(sequence->getLength(), 6.0);
    sequence->createSystemStopEvent(1.0);
    EXPECT_EQ(sequence->getLength(), 6.0);
}

// Ten system kinds in one sequence all go to track 0. Each gets its own observer call in writing
// order, and the filed nodes carry strictly increasing uids in that same order.
TEST_F(MIDISequenceWriter, TenSystemEventsLandInTrackZeroInOrder) {
    auto sequence = makeSequence(4);
    auto observer = std::make_shared<RecordingObserver>();
    sequence->delegate = observer;
    sequence->createSystemTimeCodeEvent(0, 1);
    sequence->createSystemSongPositionPointerEvent(1, 0, 1);
    sequence->createSystemSongSelectEvent(2, 1);
    sequence->createSystemTuneRequestEvent(3);
    sequence->createSystemTimingClockEvent(4);
    sequence->createSystemStartEvent(5);
    sequence->createSystemContinueEvent(6);
    sequence->createSystemStopEvent(7);
    sequence->createSystemActiveSensingEvent(8);
    sequence->createSystemResetEvent(9);
    DispatchQueue::main().drain();
    EXPECT_EQ(observer->calls, (std::vector<std::string>{
                                   "foundSystemTimeCodeEvent", "foundSystemSongPositionPointerEvent",
                                   "foundSystemSongSelectEvent", "foundSystemTuneRequestEvent", "foundSystemClockEvent",
                                   "foundSystemStartEvent", "foundSystemContinueEvent", "foundSystemStopEvent",
                                   "foundSystemActiveSensingEvent", "foundSystemResetEvent"}));
    auto filed = sequence->getSequenceNode()->getTrack(0)->eventChildren();
    ASSERT_EQ(filed.size(), 10u);
    for (std::size_t i = 1; i < filed.size(); ++i) EXPECT_GT(filed[i]->uid, filed[i - 1]->uid);
    EXPECT_EQ(trackLines(sequence, 0).size(), 10u);
    // 9.0 is the position of the last event, the reset.
    EXPECT_EQ(sequence->getLength(), 9.0);
}

// For each kind the matching platform call fails with -50. The kind's own error line is logged,
// followed by the status lines, no observer call is made and the length stays 0. Yet the node is
// still filed in tree track 0 while the platform track stays empty.
TEST_F(MIDISequenceWriter, RefusedWritesLogTheKindsLineAndTellNobody) {
    struct Case {
        const char* name;
        MusicCall call;
        std::function<void(MIDISequence&)> write;
        std::string line;
    };
    const Case cases[] = {
        {"note", MusicCall::MusicTrackNewMIDINoteEvent, [](MIDISequence& s) { s.createNoteEvent(1, 0, 60, 1, 0, 1); },
         "MIDISequence::Fehler: -50. \nEs konnte keine neue Note für Kanal 0 erzeugt werden.\n"},
        {"controller", MusicCall::MusicTrackNewMIDIChannelEvent,
         [](MIDISequence& s) { s.createControllerEvent(1, 0, 1, 2); },
         "MIDISequence::Fehler: -50. \nEs konnte kein CONTROLLER Eventfür Kanal 0 erzeugt werden.\n"},
        {"song select", MusicCall::MusicTrackNewMIDIChannelEvent,
         [](MIDISequence& s) { s.createSystemSongSelectEvent(1, 7); },
         "MIDISequence::Fehler: -50. \nEs konnte kein SONG SELECT Event erzeugt werden.\n"},
        {"start", MusicCall::MusicTrackNewMIDIChannelEvent, [](MIDISequence& s) { s.createSystemStartEvent(1); },
         "1662 Fehler: -50. \nEs konnte kein START Event erzeugt werden.\n"},
        {"sysex", MusicCall::MusicTrackNewMIDIRawDataEvent,
         [](MIDISequence& s) {
             s.createSysExEvent(1, 2, {0xF0, 0xF7});
         },
         "MIDISequence::Fehler: -50. \nEs konnte kein SYSEX Event erzeugt werden.\n"},
        {"marker", MusicCall::MusicTrackNewMetaEvent, [](MIDISequence& s) { s.createMetaMarkerEvent(1, "x"); },
         "MIDISequence::Fehler: -50. \nEs konnte kein META TEXTMARKER Event erzeugt werden.\n"},
        {"sequence number", MusicCall::MusicTrackNewMetaEvent,
         [](MIDISequence& s) { s.createMetaSequenceNumberEvent(1, 1); },
         "MIDISequence::Fehler: -50. \nEs konnte kein META TRACKNUMBER Event erzeugt werden.\n"},
        {"generic meta", MusicCall::MusicTrackNewMetaEvent,
         [](MIDISequence& s) {
             // The generic meta writer logs its length and data line before the platform call, so
             // that line precedes the error.
             s.createMetaEvent(1, 4, {0xFD, 0x7F, 0, 1}, 0x7F);
         },
         "META: length: 4, data : [253, 127, 0, 1]\nMIDISequence::Fehler: -50. \nEs konnte kein META Event erzeugt "
         "werden.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sequence = makeSequence();
        auto observer = std::make_shared<RecordingObserver>();
        sequence->delegate = observer;
        // The failure is armed just before the write so that the call under test is the one that
        // fails.
        MusicTestFailNextCalls(c.call, -50);
        EXPECT_EQ(capturedText([&] { c.write(*sequence); }), c.line + statusLines(-50, "Etwas ist fehlgeschlagen."));
        EXPECT_TRUE(observer->calls.empty());
        EXPECT_EQ(sequence->getLength(), 0.0);
        EXPECT_EQ(sequence->getSequenceNode()->getTrack(0)->getEventCount(), 1);
        EXPECT_TRUE(trackLines(sequence, 0).empty());
    }
}

// Channel 5 in a two-track sequence: the index is clamped to 2 and the lookup at that index fails.
// The node is filed under the last tree track, index 1, and the length stays 0.
TEST_F(MIDISequenceWriter, ChannelWithoutTrackIsFiledUnderTheLastTrackNodeAndNotWritten) {
    auto sequence = makeSequence(2);
    std::string text = capturedText([&] { sequence->createNoteEvent(3.0, 5, 60, 100, 0, 1.0f); });
    EXPECT_EQ(text,
              "Warnung: Der Spur Index wurde auf das Maximum (2) gesetzt. \n"
              "MIDISequence::Fehler: -10859. \nFür den Index konnte keine Spur gefunden werden.\n" +
                  statusLines(-10859, "Falscher Spur Index.") + "MIDISequence::Fehler: Die Spur ist undefiniert.\n");
    EXPECT_EQ(sequence->getSequenceNode()->getTrack(1)->getEventCount(), 1);
    EXPECT_EQ(sequence->getLength(), 0.0);

    // The controller's no-track line has no "Fehler: ".
    text = capturedText([&] { sequence->createControllerEvent(3.0, 5, 7, 1); });
    EXPECT_NE(text.find("\nMIDISequence::Die Spur ist undefiniert.\n"), std::string::npos) << text;
}

// An empty sysex payload is refused with a warning, but its node is still filed: tree track 0
// counts one node, the platform track stays empty and the length stays 0. The single observer call
// later shows nobody was told.
TEST_F(MIDISequenceWriter, SysExWritesTheBytesItHasAndRefusesAnEmptyPayload) {
    auto sequence = makeSequence();
    auto observer = std::make_shared<RecordingObserver>();
    sequence->delegate = observer;
    EXPECT_EQ(capturedText([&] { sequence->createSysExEvent(2.0, 6, {}); }),
              "MIDISequence::Warnung: Es befinden sich keine Einträge im übergebenen Daten Objekt.\n");
    EXPECT_EQ(sequence->getSequenceNode()->getTrack(0)->getEventCount(), 1);
    EXPECT_TRUE(trackLines(sequence, 0).empty());
    EXPECT_EQ(sequence->getLength(), 0.0);

    // A declared length longer than the data writes the data's own size.
    EXPECT_EQ(capturedText([&] { sequence->createSysExEvent(2.0, 9, {0xF0, 0x01, 0xF7}); }), "");
    EXPECT_EQ(trackLines(sequence, 0), std::vector<std::string>{"2 raw F0 01 F7"});
    EXPECT_EQ(observer->calls, std::vector<std::string>{"foundSysExEvent"});
    EXPECT_EQ(sequence->getLength(), 2.0);
}

// Payloads longer than 1024 bytes are cut in the record only: the node keeps all 1500 bytes and
// its length of 1500, while the record holds the first 1024.
TEST_F(MIDISequenceWriter, PayloadsOverTheRecordLimitAreCutTo1024WithALogLine) {
    auto sequence = makeSequence();
    std::vector<uint8_t> data(1500);
    // Bytes run from 1 to 251 and repeat, so none is zero and the record's first 1024 bytes can be
    // compared exactly.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i % 251 + 1);
    EXPECT_EQ(capturedText([&] { sequence->createMetaSequencerSpecificEvent(1.0, 7, data); }),
              "MIDI payload of 1500 bytes cut to 1024 bytes.\n");
    auto node = std::dynamic_pointer_cast<MetaSequencerSpecificEvent>(
        sequence->getSequenceNode()->getTrack(0)->eventChildren().at(0));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->data.size(), 1500u);
    EXPECT_EQ(node->length, 1500u);
    const std::vector<uint8_t> head(data.begin(), data.begin() + 1024);
    EXPECT_EQ(trackLines(sequence, 0), std::vector<std::string>{"1 meta 127 " + hexText(head.data(), head.size())});

    // Texts of exactly 1024 bytes go whole, one byte more is cut.
    auto texts = makeSequence();
    texts->createMetaTextEvent(0.0, std::string(1024, 'a'));
    EXPECT_EQ(capturedText([&] { texts->createMetaTextEvent(1.0, std::string(1025, 'b')); }),
              "MIDI payload of 1025 bytes cut to 1024 bytes.\n");
    auto lines = trackLines(texts, 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), lines[1].size());
    EXPECT_EQ(
        std::dynamic_pointer_cast<UserEvent>(texts->getSequenceNode()->getTrack(0)->eventChildren().at(1))->length,
        1025u);
}

// Typed meta writes do not grow the length: it stays 4.0 though the marker sits at 10 and the
// set-tempo meta at 12. The set-tempo meta is an ordinary track 0 record and adds nothing to the
// tempo track.
TEST_F(MIDISequenceWriter, TypedMetaWritesLeaveTheLengthAndGoToTrackZero) {
    auto sequence = makeSequence(16);
    // The length is set to 4.0 first, so any growth would show.
    sequence->ensureSongLength(4.0);
    sequence->createMetaMarkerEvent(10.0, "Ende");
    sequence->createMetaSetTempoEvent(12.0, 0x07, 0xA1, 0x20);
    EXPECT_EQ(sequence->getLength(), 4.0);
    EXPECT_EQ(trackLines(sequence, 0).size(), 2u);
    EXPECT_TRUE(tempoLines(sequence).empty());
    EXPECT_EQ(sequence->getSequenceNode()->getTrack(0)->getEventCount(), 2);

    // A node handed to a Message operation keeps its channel.
    auto marker = std::make_shared<MetaMarkerEvent>(2.0, "drei");
    marker->channel = 3;
    // Channel 3 routes this record to track 3, not to track 0 where createMetaMarkerEvent put its
    // marker.
    sequence->createMetaMarkerMessage(marker);
    EXPECT_EQ(trackLines(sequence, 3), std::vector<std::string>{"2 meta 6 64 72 65 69"});
}

// The generic meta writer skips the first three data bytes. With only three there is nothing left,
// so nothing is filed, logged or written. With six, the record carries the last three, 07 A1 20.
TEST_F(MIDISequenceWriter, GenericMetaWriterSkipsTheHeadAndGrowsTheLength) {
    auto sequence = makeSequence();
    auto observer = std::make_shared<RecordingObserver>();
    sequence->delegate = observer;
    EXPECT_EQ(capturedText([&] { sequence->createMetaEvent(1.0, 3, {0xFD, 0x51, 0}, 0x51); }), "");
    EXPECT_EQ(sequence->getSequenceNode()->getTrack(0)->getEventCount(), 0);

    EXPECT_EQ(capturedText([&] {
                  sequence->createMetaEvent(2.0, 6, {0xFD, 0x51, 0x03, 0x07, 0xA1, 0x20}, 0x51);
              }),
              "META: length: 6, data : [253, 81, 3, 7, 161, 32]\n");
    EXPECT_EQ(trackLines(sequence, 0), std::vector<std::string>{"2 meta 81 07 A1 20"});
    // The node keeps all six bytes, the skipped head included.
    auto node = std::dynamic_pointer_cast<MetaEvent>(sequence->getSequenceNode()->getTrack(0)->eventChildren().at(0));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->data.size(), 6u);
    EXPECT_EQ(node->length, 6u);
    EXPECT_EQ(observer->calls, std::vector<std::string>{"foundMetaEvent"});
    EXPECT_EQ(sequence->getLength(), 2.0);

    // Empty data with a declared length of 5 logs the META line and a warning. Its node is still
    // filed, making two, but no record is written and the length stays 2.0.
    EXPECT_EQ(capturedText([&] { sequence->createMetaEvent(5.0, 5, {}, 1); }),
              "META: length: 5, data : []\n"
              "MIDISequence::Warnung: Es befinden sich keine Einträge im übergebenen Daten Objekt.\n");
    EXPECT_EQ(sequence->getSequenceNode()->getTrack(0)->getEventCount(), 2);
    EXPECT_EQ(trackLines(sequence, 0).size(), 1u);
    EXPECT_EQ(sequence->getLength(), 2.0);
}

// User and extra events write no record and file no node; they only raise the length. So 2.0,
// below the 4.0 already set, leaves it at 4.0, while 8.0 and then 9.0 raise it.
TEST_F(MIDISequenceWriter, UserAndExtraEventsOnlyGrowTheLength) {
    auto sequence = makeSequence();
    sequence->ensureSongLength(4.0);
    sequence->createUserEvent(2.0);
    EXPECT_EQ(sequence->getLength(), 4.0);
    sequence->createUserEvent(8.0);
    sequence->createExtraEvent(9.0);
    EXPECT_EQ(sequence->getLength(), 9.0);
    EXPECT_TRUE(trackLines(sequence, 0).empty());
    EXPECT_EQ(sequence->getSequenceNode()->getTrack(0)->getEventCount(), 0);
}

}  // namespace
