// The tempo map: song length, setting and adding tempi, removing them, and tempo records.

#include <cmath>
#include <cstring>

#include "midi/SequenceTestSupport.h"

namespace {

using MIDISequenceTempo = SequenceTest;

// Checks the tempo map. Song length only grows, and setTempo either replaces every tempo event or,
// with a position, adds one beside the rest. getTempoEvents turns tempo events into records,
// failures injected through MusicTestFailNextCalls are logged and skipped, and each tempo
// operation refuses without a platform sequence. metaRecord builds a raw meta-event buffer for
// MusicTestInsertEvent. It puts the type in byte 0 and the 32-bit payload length, in host byte
// order, at offset 4. The payload goes at offset 8, with room for at least four payload bytes
// zero-filled, so a one-byte payload gives a 12-byte buffer.
std::vector<uint8_t> metaRecord(uint8_t type, std::vector<uint8_t> payload) {
    std::vector<uint8_t> record(8 + std::max<std::size_t>(payload.size(), 4), 0);
    record[0] = type;
    uint32_t length = uint32_t(payload.size());
    std::memcpy(record.data() + 4, &length, 4);
    std::copy(payload.begin(), payload.end(), record.begin() + 8);
    return record;
}

// A shorter request and a NaN both leave the length at 8.0; only 12.0 raises it.
TEST_F(MIDISequenceTempo, SongLengthOnlyGrows) {
    auto sequence = makeSequence();
    sequence->ensureSongLength(8.0);
    sequence->ensureSongLength(4.0);
    EXPECT_EQ(sequence->getLength(), 8.0);
    sequence->ensureSongLength(std::nan(""));
    EXPECT_EQ(sequence->getLength(), 8.0);
    sequence->ensureSongLength(12.0);
    EXPECT_EQ(sequence->getLength(), 12.0);
}

// Both tempo events are logged and deleted, the meta event inserted by metaRecord is reported but
// kept, and a single tempo of 90 is written at beat 0.
TEST_F(MIDISequenceTempo, SetTempoReplacesEveryTempoEventAndKeepsOthers) {
    auto sequence = makeSequence();
    MusicTrack tempo = sequence->getTempoTrack();
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempo, 0.0, 100.0), noErr);
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempo, 0.5, 140.0), noErr);
    ASSERT_EQ(MusicTestInsertEvent(tempo, 1.0, kMusicEventType_Meta, metaRecord(0x06, {0x41})), noErr);
    EXPECT_EQ(capturedText([&] { sequence->setTempo(90.0); }),
              "MIDISequence::Warnung: Alle Tempo Events werden aus der Spur gelöscht.\n"
              "MIDISequence::Info: Lösche Extended Tempo Message: 100.0, Position = 0.0\n"
              "MIDISequence::Info: Lösche Extended Tempo Message: 140.0, Position = 0.5\n"
              "MIDISequence::Warnung: Anderes MIDI Event auf der Tempospur vom Type 5 gefunden.\n"
              "Das Tempo der Sequenz wurde auf 90.0 gesetzt.\n");
    EXPECT_EQ(tempoLines(sequence), (std::vector<std::string>{"0 tempo 90", "1 meta 6 41"}));
    EXPECT_EQ(sequence->getTempo(), 90.0);
}

// A positioned setTempo inserts beside the existing 120 at beat 16 without deleting it. getTempo
// keeps 120, and the song length is not extended.
TEST_F(MIDISequenceTempo, SetTempoAtAddsBesideExistingTempi) {
    auto sequence = makeSequence();
    capturedText([&] { sequence->setTempo(120.0, 16.0); });
    EXPECT_EQ(capturedText([&] { sequence->setTempo(100.0, 16.0); }),
              "MIDISequence::Info: Ein neues Tempo '100.0' wurde in die Tempo Spur eingefügt.\n");
    EXPECT_EQ(tempoLines(sequence), (std::vector<std::string>{"16 tempo 120", "16 tempo 100"}));
    EXPECT_EQ(sequence->getTempo(), 120.0);
    EXPECT_EQ(sequence->getLength(), 0.0);
}

// Five tempi at beats 3 to 7.5. The sample times use 22050 samples per beat throughout, so beat
// 7.5 gives 165375 whatever the tempi on the track. In the third byte, 90 stays 90, 254.9 becomes
// 254 and 0.5 becomes 0, while 300 gives the same byte as 120.
TEST_F(MIDISequenceTempo, TempoRecordsCarryTheirBytesTimesAndIds) {
    struct Case {
        double tempo;
        double beat;
        int64_t sampleTime;  // at 44,100 Hz
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {120.0, 3.0, 66150, {0xFD, 0x51, 0x78, 0xFF, 0x51, 0x03, 0x03, 0x93, 0x87}},
        {90.0, 4.0, 88200, {0xFD, 0x51, 90, 0xFF, 0x51, 0x03, 0x02, 0xAE, 0xA5}},
        {300.0, 5.0, 110250, {0xFD, 0x51, 0x78, 0xFF, 0x51, 0x03, 0x08, 0xF0, 0xD1}},
        {254.9, 6.0, 132300, {0xFD, 0x51, 254, 0xFF, 0x51, 0x03, 0x07, 0x98, 0xBB}},
        {0.5, 7.5, 165375, {0xFD, 0x51, 0, 0xFF, 0x51, 0x03, 0x00, 0x03, 0xD0}},
    };
    auto sequence = makeSequence();
    MusicTrack tempo = sequence->getTempoTrack();
    for (const auto& c : cases) ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempo, c.beat, c.tempo), noErr);
    // This is set to 90 so the check after the walk shows that getTempoEvents takes its tempo from
    // the first tempo event, 120.
    sequence->currentTempo = 90.0;
    std::vector<AUMIDIEventExPtr> records;
    std::string text = capturedText([&] { records = sequence->getTempoEvents(tempo, 44100.0); });
    EXPECT_EQ(text.substr(0, text.find('\n')), "MIDISequence::Info: Extended Tempo Event: 120.0, Position = 3.0");
    EXPECT_EQ(sequence->getTempo(), 120.0);
    ASSERT_EQ(records.size(), std::size(cases));
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(cases[i].tempo);
        const auto& record = *records[i];
        EXPECT_EQ(record.array(), cases[i].bytes);
        EXPECT_EQ(record.event().eventSampleTime, cases[i].sampleTime);
        EXPECT_EQ(record.event().eventType, AURenderEventMIDISysEx);
        EXPECT_EQ(record.event().length, 9);
        EXPECT_EQ(record.event().cable, 0);
        EXPECT_EQ(record.duration, cases[i].tempo);
        // Tempo record ids start at 1000000, apart from the 0-based ids of the track records, and
        // beats stay 0.0.
        EXPECT_EQ(record.id, 1000000 + int64_t(i));
        EXPECT_EQ(record.beats, 0.0);
    }
}

// An empty tempo track yields no records, prints the empty-track warning and puts the current
// tempo back to 120 from the 90 set here.
TEST_F(MIDISequenceTempo, EmptyTempoTrackGivesNoRecordsAndResetsTheTempo) {
    auto sequence = makeSequence();
    sequence->currentTempo = 90.0;
    std::vector<AUMIDIEventExPtr> records;
    EXPECT_EQ(capturedText([&] { records = sequence->getTempoEvents(sequence->getTempoTrack(), 48000.0); }),
              "MIDISequence::Warnung: Die Spur enthält keine Daten.\n");
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(sequence->getTempo(), 120.0);
}

TEST_F(MIDISequenceTempo, FailuresDuringTheWalkAreLoggedAndSkipped) {
    auto sequence = makeSequence();
    MusicTrack tempo = sequence->getTempoTrack();
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempo, 0.0, 100.0), noErr);
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(tempo, 1.0, 110.0), noErr);

    // An event whose information cannot be read is neither deleted nor exported.
    MusicTestFailNextCalls(MusicCall::MusicEventIteratorGetEventInfo, -50);
    std::vector<AUMIDIEventExPtr> records;
    std::string text = capturedText([&] { records = sequence->getTempoEvents(tempo, 48000.0); });
    EXPECT_EQ(text.substr(0, text.find("\nMIDISequence::Info")),
              "MIDISequence::Warnung: -50. \nZum Event konnten keine Timestamp Informationen abgerufen werden.");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->duration, 110.0);

    // The first delete fails, so the event at beat 0 survives while the one at beat 1 is still
    // removed.
    MusicTestFailNextCalls(MusicCall::MusicEventIteratorDeleteEvent, -50);
    text = capturedText([&] { sequence->removeTempoEvents(tempo); });
    EXPECT_NE(text.find("MIDISequence::Warnung: -50. \nEin Tempo Event konnte nicht gelöscht werden.\n" +
                        statusLines(-50, "Etwas ist fehlgeschlagen.")),
              std::string::npos)
        << text;
    EXPECT_EQ(tempoLines(sequence), std::vector<std::string>{"0 tempo 100"});

    // When no iterator can be made, removeTempoEvents stops after the warning and the error.
    MusicTestFailNextCalls(MusicCall::NewMusicEventIterator, -50);
    EXPECT_EQ(capturedText([&] { sequence->removeTempoEvents(tempo); }),
              "MIDISequence::Warnung: Alle Tempo Events werden aus der Spur gelöscht.\n"
              "MIDISequence::Fehler: -50. \nEs konnte kein Iterator erzeugt werden.\n");
}

// The tempo track handle is fetched before the platform sequence is cleared. Every operation then
// prints the undefined-sequence error, and the tempo stays 120.
TEST_F(MIDISequenceTempo, WithoutAPlatformSequenceTheTempoOperationsRefuse) {
    auto sequence = makeSequence();
    MusicTrack tempo = sequence->getTempoTrack();
    capturedText([&] { sequence->setMusicSequence(nullptr); });
    const std::string undefined = "MIDISequence::Fehler: Die Sequenz ist undefiniert.\n";
    EXPECT_EQ(capturedText([&] { EXPECT_EQ(sequence->getTempoTrack(), nullptr); }), undefined);
    EXPECT_EQ(capturedText([&] { EXPECT_TRUE(sequence->getTempoEvents(tempo, 48000.0).empty()); }), undefined);
    EXPECT_EQ(capturedText([&] { sequence->removeTempoEvents(tempo); }), undefined);
    EXPECT_EQ(capturedText([&] { sequence->setTempo(100.0, 1.0); }), undefined);
    EXPECT_EQ(capturedText([&] { sequence->setTempo(100.0); }),
              "MIDISequence::Fehler: Die Sequenz ist undefiniert. Tempo kann nicht gesetzt werden.\n");
    EXPECT_EQ(sequence->getTempo(), 120.0);
}

}  // namespace
