/*
 * Tests the music sequence calls end to end. Tracks are made and disposed, and events of every
 * kind are added and read back through iterators and the event-line helper. Track properties and
 * beat-range edits are checked against expected event lines, and armed failure hooks make a chosen
 * call return a set status for a set number of calls. The last tests print a sequence with CAShow,
 * convert beats and seconds across tempo changes, and run a player with no synthesizer against a
 * clock the test controls. The failure hooks, the player clock and the SoundFont environment
 * variable are shared by the whole process, so the tests that touch them reset them or use them up
 * before they end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

#include "foundation/Print.h"
#include "music/MusicPlayer.h"
#include "music/MusicSequence.h"
#include "music/MusicTestHooks.h"
#include "support/MusicTracks.h"

using Lines = std::vector<std::string>;

TEST(MusicSequenceTracks, CountsIndexesAndRefusesBadIndexesAndStaleHandles) {
    SequenceHolder s;
    MusicTrack a = s.newTrack(), b = s.newTrack();
    // Two tracks were made, and the count is 2, so the tempo track does not count.
    EXPECT_EQ(trackCount(s.sequence), 2u);  // the tempo track is not counted

    MusicTrack found = nullptr;
    UInt32 index = 99;
    // Indexes count from zero over the ordinary tracks in the order they were made, so b, made
    // second, is index 1, and index 2 is one past the end.
    EXPECT_EQ(MusicSequenceGetIndTrack(s.sequence, 1, &found), noErr);
    EXPECT_EQ(found, b);
    EXPECT_EQ(MusicSequenceGetIndTrack(s.sequence, 2, &found), kAudioToolboxErr_TrackIndexError);
    EXPECT_EQ(MusicSequenceGetTrackIndex(s.sequence, b, &index), noErr);
    EXPECT_EQ(index, 1u);
    // The tempo track has no index among the ordinary tracks.
    EXPECT_EQ(MusicSequenceGetTrackIndex(s.sequence, s.tempo(), &index), kAudioToolboxErr_TrackNotFound);

    // A track of another sequence is not found here.
    SequenceHolder other;
    MusicTrack foreign = other.newTrack();
    // Track lookup is per sequence, so a live handle from another sequence is refused both for its
    // index and for disposal.
    EXPECT_EQ(MusicSequenceGetTrackIndex(s.sequence, foreign, &index), kAudioToolboxErr_TrackNotFound);
    EXPECT_EQ(MusicSequenceDisposeTrack(s.sequence, foreign), kAudioToolboxErr_TrackNotFound);

    // A disposed track's handle names nothing any more, nor does a handle never made.
    MusicEventIterator it;
    // The iterator is made while its track still exists, so the check below shows that an iterator
    // outliving its track reports the track as gone.
    ASSERT_EQ(NewMusicEventIterator(a, &it), noErr);
    EXPECT_EQ(MusicSequenceDisposeTrack(s.sequence, a), noErr);
    EXPECT_EQ(trackCount(s.sequence), 1u);
    EXPECT_EQ(addNote(a, 0, 0, 60, 100, 1), kAudioToolboxErr_TrackNotFound);
    Boolean has;
    EXPECT_EQ(MusicEventIteratorHasCurrentEvent(it, &has), kAudioToolboxErr_TrackNotFound);
    DisposeMusicEventIterator(it);
    // An address that was never handed out as a track gets the same status as a disposed track.
    EXPECT_EQ(addNote(reinterpret_cast<MusicTrack>(uintptr_t(0xDEADBEEF)), 0, 0, 60, 100, 1),
              kAudioToolboxErr_TrackNotFound);
    MusicSequence owner;
    EXPECT_EQ(MusicTrackGetSequence(b, &owner), noErr);
    EXPECT_EQ(owner, s.sequence);

    MusicSequenceType type;
    EXPECT_EQ(MusicSequenceGetSequenceType(s.sequence, &type), noErr);
    // A new sequence starts out counted in beats.
    EXPECT_EQ(type, kMusicSequenceType_Beats);
    EXPECT_EQ(MusicSequenceSetSequenceType(s.sequence, kMusicSequenceType_Seconds), noErr);
    EXPECT_EQ(MusicSequenceGetSequenceType(s.sequence, &type), noErr);
    EXPECT_EQ(type, kMusicSequenceType_Seconds);
    // A type value other than the known beats and seconds types is refused.
    EXPECT_EQ(MusicSequenceSetSequenceType(s.sequence, 0x12345678), kAudio_ParamError);
}

TEST(MusicSequenceTracks, DisposedSequenceTakesItsTracksAlong) {
    MusicSequence sequence;
    ASSERT_EQ(NewMusicSequence(&sequence), noErr);
    MusicTrack track;
    ASSERT_EQ(MusicSequenceNewTrack(sequence, &track), noErr);
    // Disposing the sequence also disposes its tracks: the track handle is refused afterwards, and
    // so is the sequence handle, both for a new track and for a second dispose.
    ASSERT_EQ(DisposeMusicSequence(sequence), noErr);
    EXPECT_EQ(addNote(track, 0, 0, 60, 100, 1), kAudioToolboxErr_TrackNotFound);
    EXPECT_EQ(MusicSequenceNewTrack(sequence, &track), kAudioToolboxErr_NoSequence);
    EXPECT_EQ(DisposeMusicSequence(sequence), kAudioToolboxErr_NoSequence);
}

TEST(MusicTrackEvents, EveryKindIsStoredSortedWithEqualTimesAfterEarlierOnes) {
    SequenceHolder s;
    MusicTrack t = s.newTrack();
    // The events are added out of time order on purpose, so the expected lines show both the
    // sorting and the order kept among equal times.
    ASSERT_EQ(addNote(t, 1, 0, 60, 100, 0.5f), noErr);
    ASSERT_EQ(addChannel(t, 0, 0xB1, 7, 100), noErr);
    ASSERT_EQ(addMeta(t, 1, 0x01, {'h', 'i'}), noErr);
    ASSERT_EQ(addRaw(t, 0.5, {0xF0, 0x7E, 0xF7}), noErr);
    ASSERT_EQ(MusicTrackNewExtendedTempoEvent(t, 1, 90), noErr);
    MusicEventUserData user{1, {0x42}};
    ASSERT_EQ(MusicTrackNewUserEvent(t, 2, &user), noErr);
    ExtendedNoteOnEvent extended{};
    extended.duration = 3;
    ASSERT_EQ(MusicTrackNewExtendedNoteEvent(t, 2, &extended), noErr);
    ParameterEvent parameter{1, 0, 0, 0.5f};
    ASSERT_EQ(MusicTrackNewParameterEvent(t, 2, &parameter), noErr);
    AUPresetEvent preset{0, 0, nullptr};
    ASSERT_EQ(MusicTrackNewAUPresetEvent(t, 2, &preset), noErr);

    // Lines print the time and the kind, and events without their own format show only their type
    // number. Channel and meta bytes print in hex, so velocity 100 shows as 64 and 'h','i' as 68
    // 69. At beat 1 the note, the meta and the tempo keep the order they were added in, and the
    // same holds at beat 2.
    EXPECT_EQ(eventLines(t), (Lines{"0 chan B1 07 64", "0.5 raw F0 7E F7", "1 note 0 60 100 0 0.5", "1 meta 1 68 69",
                                    "1 tempo 90", "2 type 4", "2 type 1", "2 type 9", "2 type 10"}));
    // The length grows to the end of the last note.
    MusicTimeStamp length = 0;
    UInt32 size = sizeof length;
    ASSERT_EQ(MusicTrackGetProperty(t, kSequenceTrackProperty_TrackLength, &length, &size), noErr);
    EXPECT_DOUBLE_EQ(length, 5.0);
}

TEST(MusicTrackEvents, PayloadsUpTo1024BytesAreTakenAndLongerOnesRefused) {
    SequenceHolder s;
    MusicTrack t = s.newTrack();
    // The limit is inclusive: 1024 bytes are accepted and 1025 refused, for both meta and raw
    // payloads.
    EXPECT_EQ(addMeta(t, 0, 0x01, std::vector<uint8_t>(1024, 'a')), noErr);
    EXPECT_EQ(addMeta(t, 0, 0x01, std::vector<uint8_t>(1025, 'a')), kAudio_ParamError);
    EXPECT_EQ(addRaw(t, 0, std::vector<uint8_t>(1024, 1)), noErr);
    EXPECT_EQ(addRaw(t, 0, std::vector<uint8_t>(1025, 1)), kAudio_ParamError);
    // Only the two accepted payloads were stored; the refused ones left nothing behind.
    EXPECT_EQ(eventLines(t).size(), 2u);
    EXPECT_EQ(MusicTrackNewMIDINoteEvent(t, 0, nullptr), kAudio_ParamError);
    // A tempo of zero beats per minute is refused.
    EXPECT_EQ(MusicTrackNewExtendedTempoEvent(t, 0, 0), kAudio_ParamError);
}

TEST(MusicEventIterator, WalksStopsPastTheEndAndDeletesOntoTheNextEvent) {
    SequenceHolder s;
    MusicTrack t = s.newTrack();
    MusicEventIterator it;
    Boolean has = true;
    ASSERT_EQ(NewMusicEventIterator(t, &it), noErr);
    // On an empty track, the iterator starts past the end: there is no current event and stepping
    // forward fails.
    EXPECT_EQ(MusicEventIteratorHasCurrentEvent(it, &has), noErr);
    EXPECT_FALSE(has);
    EXPECT_EQ(MusicEventIteratorNextEvent(it), kAudioToolboxErr_EndOfTrack);
    DisposeMusicEventIterator(it);

    // Three notes at beats 0, 1 and 2 with keys 60 to 62; the new iterator starts on the first
    // one.
    for (uint8_t key : {60, 61, 62}) addNote(t, key - 60, 0, key, 100, 1);
    ASSERT_EQ(NewMusicEventIterator(t, &it), noErr);
    MusicTimeStamp time;
    MusicEventType type;
    const void* data;
    UInt32 size;

    // Stepping back from the first event fails instead of going before the start.
    EXPECT_EQ(MusicEventIteratorPreviousEvent(it), kAudioToolboxErr_StartOfTrack);
    EXPECT_EQ(MusicEventIteratorHasNextEvent(it, &has), noErr);
    EXPECT_TRUE(has);
    // Deleting the first event leaves the iterator on the second.
    EXPECT_EQ(MusicEventIteratorDeleteEvent(it), noErr);
    EXPECT_EQ(MusicEventIteratorGetEventInfo(it, &time, &type, &data, &size), noErr);
    EXPECT_EQ(describe(time, type, data, size), "1 note 0 61 100 0 1");
    // The data pointer points at the note's message, and its size is that of the message struct.
    EXPECT_EQ(size, sizeof(MIDINoteMessage));

    EXPECT_EQ(MusicEventIteratorNextEvent(it), noErr);  // onto the last event
    EXPECT_EQ(MusicEventIteratorHasCurrentEvent(it, &has), noErr);
    EXPECT_TRUE(has);
    EXPECT_EQ(MusicEventIteratorHasNextEvent(it, &has), noErr);
    EXPECT_FALSE(has);
    // Stepping forward from the last event succeeds and leaves the iterator past the end. Only the
    // next step forward after that fails.
    EXPECT_EQ(MusicEventIteratorNextEvent(it), noErr);  // from the last event past the end
    EXPECT_EQ(MusicEventIteratorHasCurrentEvent(it, &has), noErr);
    EXPECT_FALSE(has);
    EXPECT_EQ(MusicEventIteratorNextEvent(it), kAudioToolboxErr_EndOfTrack);
    EXPECT_EQ(MusicEventIteratorGetEventInfo(it, &time, &type, &data, &size), kAudioToolboxErr_EndOfTrack);
    EXPECT_EQ(MusicEventIteratorDeleteEvent(it), kAudioToolboxErr_EndOfTrack);
    // From past the end, one step back lands on the last event again.
    EXPECT_EQ(MusicEventIteratorPreviousEvent(it), noErr);

    // Deleting the last event leaves the iterator past the end.
    EXPECT_EQ(MusicEventIteratorDeleteEvent(it), noErr);
    EXPECT_EQ(MusicEventIteratorHasCurrentEvent(it, &has), noErr);
    EXPECT_FALSE(has);
    EXPECT_EQ(eventLines(t), (Lines{"1 note 0 61 100 0 1"}));

    // Only the note at beat 1 remains, so seeking to 0.5 lands on it. Setting its time to 3 moves
    // that note, as the lines show.
    EXPECT_EQ(MusicEventIteratorSeek(it, 0.5), noErr);
    EXPECT_EQ(MusicEventIteratorSetEventTime(it, 3), noErr);
    EXPECT_EQ(eventLines(t), (Lines{"3 note 0 61 100 0 1"}));
    EXPECT_EQ(DisposeMusicEventIterator(it), noErr);
    // A disposed iterator handle gets a parameter error, not the track-not-found status.
    EXPECT_EQ(MusicEventIteratorNextEvent(it), kAudio_ParamError);
}

TEST(MusicTrackProperties, ReadAndWriteEachProperty) {
    SequenceHolder s;
    MusicTrack t = s.newTrack();

    MusicTrackLoopInfo loop{2.5, 3};
    ASSERT_EQ(MusicTrackSetProperty(t, kSequenceTrackProperty_LoopInfo, &loop, sizeof loop), noErr);
    MusicTrackLoopInfo loopRead{};
    UInt32 size = sizeof loopRead;
    ASSERT_EQ(MusicTrackGetProperty(t, kSequenceTrackProperty_LoopInfo, &loopRead, &size), noErr);
    // The size written back is the whole loop-info struct, 16 bytes.
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(loopRead.loopDuration, 2.5);
    EXPECT_EQ(loopRead.numberOfLoops, 3);

    // Offset time and track length both round-trip a beat value of 7.25.
    for (UInt32 property : {kSequenceTrackProperty_OffsetTime, kSequenceTrackProperty_TrackLength}) {
        SCOPED_TRACE(property);
        MusicTimeStamp value = 7.25, read = 0;
        size = sizeof read;
        ASSERT_EQ(MusicTrackSetProperty(t, property, &value, sizeof value), noErr);
        ASSERT_EQ(MusicTrackGetProperty(t, property, &read, &size), noErr);
        EXPECT_EQ(read, 7.25);
    }
    for (UInt32 property : {kSequenceTrackProperty_MuteStatus, kSequenceTrackProperty_SoloStatus,
                            kSequenceTrackProperty_AutomatedParameters}) {
        SCOPED_TRACE(property);
        Boolean value = 1, read = 0;
        size = sizeof read;
        // Mute, solo and automated parameters all start off, and each takes and returns a single
        // byte.
        ASSERT_EQ(MusicTrackGetProperty(t, property, &read, &size), noErr);
        EXPECT_EQ(read, 0);
        ASSERT_EQ(MusicTrackSetProperty(t, property, &value, 1), noErr);
        ASSERT_EQ(MusicTrackGetProperty(t, property, &read, &size), noErr);
        EXPECT_EQ(read, 1);
        EXPECT_EQ(size, 1u);
    }

    // A set length stands until an event ends later.
    MusicTimeStamp length = 2;
    ASSERT_EQ(MusicTrackSetProperty(t, kSequenceTrackProperty_TrackLength, &length, sizeof length), noErr);
    addNote(t, 8, 0, 60, 100, 2);
    size = sizeof length;
    ASSERT_EQ(MusicTrackGetProperty(t, kSequenceTrackProperty_TrackLength, &length, &size), noErr);
    // The note at 8 with duration 2 ends at 10, past the set length of 2, so the length grows to
    // 10.
    EXPECT_EQ(length, 10.0);

    // The time resolution is read on the tempo track only.
    int16_t resolution = 0;
    size = sizeof resolution;
    ASSERT_EQ(MusicTrackGetProperty(s.tempo(), kSequenceTrackProperty_TimeResolution, &resolution, &size), noErr);
    EXPECT_EQ(resolution, 480);
    // Reading the resolution from an ordinary track is refused, and setting it is refused even on
    // the tempo track.
    EXPECT_EQ(MusicTrackGetProperty(t, kSequenceTrackProperty_TimeResolution, &resolution, &size), kAudio_ParamError);
    EXPECT_EQ(MusicTrackSetProperty(s.tempo(), kSequenceTrackProperty_TimeResolution, &resolution, 2),
              kAudio_ParamError);

    // Too small a buffer and unknown properties are refused.
    size = 4;
    // A 4-byte buffer is too small for the 8-byte time value.
    EXPECT_EQ(MusicTrackGetProperty(t, kSequenceTrackProperty_TrackLength, &length, &size), kAudio_ParamError);
    size = sizeof length;
    EXPECT_EQ(MusicTrackGetProperty(t, 42, &length, &size), kAudio_ParamError);
    length = -1;
    // A negative track length is refused.
    EXPECT_EQ(MusicTrackSetProperty(t, kSequenceTrackProperty_TrackLength, &length, sizeof length), kAudio_ParamError);
}

// Each case starts from notes at 0, 1, 2 and 3 (keys 60 to 63) in track A and at 0 and 1
// (keys 70, 71) in track B.
struct EditCase {
    const char* name;
    // Each case runs on freshly filled tracks and must return noErr; a and b hold the expected
    // lines of each track after the edit.
    OSStatus (*edit)(MusicTrack a, MusicTrack b);
    Lines a;
    Lines b;
};

TEST(MusicTrackEditing, WorksOnHalfOpenBeatRanges) {
    // Ranges include their start and exclude their end. Clear over 1..3 drops the notes at 1 and 2
    // and keeps 3. Cut also pulls 3 back by the span of 2 to 1. Moving 0..2 by 2.5 puts 0 at 2.5
    // and 1 at 3.5. Moving 3..4 by -1 lands 63 at 2, after the existing 62. Merge places b's 0..2
    // at a's beat 1, after a's own events at equal times. CopyInsert pushes a's events from 2 on
    // later by the copied span of 1.
    const EditCase cases[] = {
        {"clear",
         [](MusicTrack a, MusicTrack) { return MusicTrackClear(a, 1, 3); },
         {"0 note 0 60 100 0 1", "3 note 0 63 100 0 1"},
         {"0 note 0 70 100 0 1", "1 note 0 71 100 0 1"}},
        {"cut",
         [](MusicTrack a, MusicTrack) { return MusicTrackCut(a, 1, 3); },
         {"0 note 0 60 100 0 1", "1 note 0 63 100 0 1"},
         {"0 note 0 70 100 0 1", "1 note 0 71 100 0 1"}},
        {"move later",
         [](MusicTrack a, MusicTrack) { return MusicTrackMoveEvents(a, 0, 2, 2.5); },
         {"2 note 0 62 100 0 1", "2.5 note 0 60 100 0 1", "3 note 0 63 100 0 1", "3.5 note 0 61 100 0 1"},
         {"0 note 0 70 100 0 1", "1 note 0 71 100 0 1"}},
        {"move onto others",
         [](MusicTrack a, MusicTrack) { return MusicTrackMoveEvents(a, 3, 4, -1); },
         {"0 note 0 60 100 0 1", "1 note 0 61 100 0 1", "2 note 0 62 100 0 1", "2 note 0 63 100 0 1"},
         {"0 note 0 70 100 0 1", "1 note 0 71 100 0 1"}},
        {"merge",
         [](MusicTrack a, MusicTrack b) { return MusicTrackMerge(b, 0, 2, a, 1); },
         {"0 note 0 60 100 0 1", "1 note 0 61 100 0 1", "1 note 0 70 100 0 1", "2 note 0 62 100 0 1",
          "2 note 0 71 100 0 1", "3 note 0 63 100 0 1"},
         {"0 note 0 70 100 0 1", "1 note 0 71 100 0 1"}},
        {"copy insert",
         [](MusicTrack a, MusicTrack b) { return MusicTrackCopyInsert(b, 0, 1, a, 2); },
         {"0 note 0 60 100 0 1", "1 note 0 61 100 0 1", "2 note 0 70 100 0 1", "3 note 0 62 100 0 1",
          "4 note 0 63 100 0 1"},
         {"0 note 0 70 100 0 1", "1 note 0 71 100 0 1"}},
        {"empty range",
         [](MusicTrack a, MusicTrack) { return MusicTrackCut(a, 2, 2); },
         {"0 note 0 60 100 0 1", "1 note 0 61 100 0 1", "2 note 0 62 100 0 1", "3 note 0 63 100 0 1"},
         {"0 note 0 70 100 0 1", "1 note 0 71 100 0 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own sequence, so one edit cannot affect the next case's tracks.
        SequenceHolder s;
        MusicTrack a = s.newTrack(), b = s.newTrack();
        for (int i = 0; i < 4; ++i) addNote(a, i, 0, 60 + i, 100, 1);
        for (int i = 0; i < 2; ++i) addNote(b, i, 0, 70 + i, 100, 1);
        EXPECT_EQ(c.edit(a, b), noErr);
        EXPECT_EQ(eventLines(a), c.a);
        EXPECT_EQ(eventLines(b), c.b);
    }
}

TEST(MusicTrackEditing, RefusesBackwardRangesMovesBeforeZeroAndUnknownTracks) {
    SequenceHolder s;
    MusicTrack a = s.newTrack();
    addNote(a, 1, 0, 60, 100, 1);
    // Ranges whose end comes before their start are refused.
    EXPECT_EQ(MusicTrackClear(a, 2, 1), kAudio_ParamError);
    EXPECT_EQ(MusicTrackCut(a, 2, 1), kAudio_ParamError);
    // The note at 1 moved by -2 would land at -1, so the move is refused.
    EXPECT_EQ(MusicTrackMoveEvents(a, 0, 2, -2), kAudio_ParamError);
    EXPECT_EQ(MusicTrackMerge(a, 0, 2, nullptr, 0), kAudioToolboxErr_TrackNotFound);
    // None of the refused edits changed the track.
    EXPECT_EQ(eventLines(a), (Lines{"1 note 0 60 100 0 1"}));

    // Cut shortens the track by the cut span.
    MusicTimeStamp length = 0;
    UInt32 size = sizeof length;
    EXPECT_EQ(MusicTrackCut(a, 0, 0.5), noErr);
    ASSERT_EQ(MusicTrackGetProperty(a, kSequenceTrackProperty_TrackLength, &length, &size), noErr);
    // The note at 1 with duration 1 ends at 2, and cutting 0..0.5 moves it to 0.5, so the track
    // ends at 1.5.
    EXPECT_EQ(length, 1.5);
}

// Every hooks test starts and ends with nothing armed.
class MusicFailureHooks : public ::testing::Test {
protected:
    // Clearing on both sides keeps a count left armed by a failed assertion from failing calls in
    // the next test.
    void SetUp() override { MusicTestClearFailures(); }
    void TearDown() override { MusicTestClearFailures(); }
};

TEST_F(MusicFailureHooks, ArmedCallFailsItsNextCallsWithoutEffectThenWorksAgain) {
    struct Case {
        const char* name;
        MusicCall call;
        std::function<OSStatus(SequenceHolder&, MusicTrack)> act;
        // Each case reads back only the state its own call would change, so an unchanged reading
        // shows that the failed calls had no effect.
        std::function<Lines(SequenceHolder&, MusicTrack)> state;  // what the call would change
    };
    auto count = [](SequenceHolder& s, MusicTrack) { return Lines{std::to_string(trackCount(s.sequence))}; };
    auto events = [](SequenceHolder&, MusicTrack t) { return eventLines(t); };
    const Case cases[] = {
        {"new track", MusicCall::MusicSequenceNewTrack,
         [](SequenceHolder& s, MusicTrack) {
             MusicTrack added;
             return MusicSequenceNewTrack(s.sequence, &added);
         },
         count},
        {"dispose track", MusicCall::MusicSequenceDisposeTrack,
         [](SequenceHolder& s, MusicTrack t) { return MusicSequenceDisposeTrack(s.sequence, t); }, count},
        {"new note", MusicCall::MusicTrackNewMIDINoteEvent,
         [](SequenceHolder&, MusicTrack t) { return addNote(t, 2, 0, 62, 90, 1); }, events},
        {"clear", MusicCall::MusicTrackClear, [](SequenceHolder&, MusicTrack t) { return MusicTrackClear(t, 0, 8); },
         events},
        {"tempo", MusicCall::MusicTrackNewExtendedTempoEvent,
         [](SequenceHolder& s, MusicTrack) { return MusicTrackNewExtendedTempoEvent(s.tempo(), 0, 90); },
         [](SequenceHolder& s, MusicTrack) { return tempoLines(s.sequence); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SequenceHolder s;
        MusicTrack t = s.newTrack();
        ASSERT_EQ(addNote(t, 0, 0, 60, 100, 1), noErr);
        // The state is read after the one starting note is in place, and it is the baseline for
        // both the failed calls and the working call.
        const Lines before = c.state(s, t);

        // Armed for two calls with status -7, so exactly the next two calls of this kind fail.
        MusicTestFailNextCalls(c.call, -7, 2);
        EXPECT_EQ(c.act(s, t), -7);
        EXPECT_EQ(c.act(s, t), -7);
        EXPECT_EQ(c.state(s, t), before);
        // Other calls are not touched while one is armed.
        EXPECT_EQ(trackCount(s.sequence), 1u);
        EXPECT_EQ(eventLines(t).size(), 1u);

        EXPECT_EQ(c.act(s, t), noErr);
        // The third call works and changes the state: another track appears or the track goes
        // away, a second note appears, the note at 0 inside 0..8 is cleared, or a tempo line is
        // added.
        EXPECT_NE(c.state(s, t), before);
    }
}

TEST_F(MusicFailureHooks, ZeroStatusZeroCountOrClearingDisarms) {
    SequenceHolder s;
    MusicTrack t = s.newTrack();
    MusicTestFailNextCalls(MusicCall::MusicTrackNewMIDINoteEvent, -7, 3);
    // Arming with noErr disarms the -7 armed just before.
    MusicTestFailNextCalls(MusicCall::MusicTrackNewMIDINoteEvent, noErr, 3);
    EXPECT_EQ(addNote(t, 0, 0, 60, 100, 1), noErr);
    // A count of zero also disarms.
    MusicTestFailNextCalls(MusicCall::MusicTrackNewMIDINoteEvent, -7, 0);
    EXPECT_EQ(addNote(t, 0, 0, 60, 100, 1), noErr);

    // Re-arming replaces the status and count; clearing disarms every call at once.
    MusicTestFailNextCalls(MusicCall::MusicTrackNewMIDINoteEvent, -7, 5);
    // Re-arming the same call replaces both values, so only one -8 failure follows, not five -7
    // ones.
    MusicTestFailNextCalls(MusicCall::MusicTrackNewMIDINoteEvent, -8, 1);
    // Armed independently of the note call; the clear below disarms it before it is ever used.
    MusicTestFailNextCalls(MusicCall::MusicSequenceGetTrackCount, -9, 5);
    EXPECT_EQ(addNote(t, 0, 0, 60, 100, 1), -8);
    EXPECT_EQ(addNote(t, 0, 0, 60, 100, 1), noErr);
    MusicTestFailNextCalls(MusicCall::MusicTrackNewMIDINoteEvent, -7, 5);
    MusicTestClearFailures();
    EXPECT_EQ(addNote(t, 0, 0, 60, 100, 1), noErr);
    UInt32 tracks = 0;
    EXPECT_EQ(MusicSequenceGetTrackCount(s.sequence, &tracks), noErr);
    EXPECT_EQ(tracks, 1u);

    // A call armed after the others ran out fails again.
    MusicTestFailNextCalls(MusicCall::MusicSequenceGetTrackCount, -9);
    EXPECT_EQ(MusicSequenceGetTrackCount(s.sequence, &tracks), -9);
    EXPECT_EQ(MusicSequenceGetTrackCount(s.sequence, &tracks), noErr);
}

TEST_F(MusicFailureHooks, ArmedCountIsSharedByCallersOnSeveralThreads) {
    constexpr int kArmed = 50, kThreads = 4, kCallsEach = 40;
    SequenceHolder s;
    // 4 threads make 40 calls each, 160 in all. Exactly 50 must fail, which shows that each armed
    // failure goes to one call even when the calls race.
    MusicTestFailNextCalls(MusicCall::MusicSequenceGetTrackCount, -7, kArmed);
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            for (int n = 0; n < kCallsEach; ++n) {
                UInt32 tracks;
                if (MusicSequenceGetTrackCount(s.sequence, &tracks) == -7) ++failed;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failed.load(), kArmed);
}

TEST(MusicTestHooks, FailArmedCallsAndInsertEventsOfAnyType) {
    SequenceHolder s;
    MusicTrack t = s.newTrack();
    MusicTestFailNextCalls(MusicCall::MusicTrackNewMIDINoteEvent, -12345, 2);
    EXPECT_EQ(addNote(t, 0, 0, 60, 100, 1), -12345);
    EXPECT_EQ(addNote(t, 0, 0, 60, 100, 1), -12345);
    EXPECT_EQ(addNote(t, 0, 0, 60, 100, 1), noErr);
    // Armed and then cleared before any call runs, so the track count below succeeds.
    MusicTestFailNextCalls(MusicCall::MusicSequenceGetTrackCount, kAudioToolboxErr_NoSequence);
    MusicTestClearFailures();
    EXPECT_EQ(trackCount(s.sequence), 1u);

    // The hook inserts an event of any type number with raw bytes. The NULL event is inserted with
    // no bytes.
    ASSERT_EQ(MusicTestInsertEvent(t, 0.5, 11, {1, 2, 3}), noErr);
    ASSERT_EQ(MusicTestInsertEvent(t, 0.25, kMusicEventType_NULL, {}), noErr);
    MusicEventIterator it;
    NewMusicEventIterator(t, &it);
    // The track holds the note at 0, the NULL event at 0.25 and type 11 at 0.5. The iterator
    // starts on the note, and one step reaches the NULL event.
    MusicEventIteratorNextEvent(it);
    MusicTimeStamp time;
    MusicEventType type;
    const void* data;
    UInt32 size;
    ASSERT_EQ(MusicEventIteratorGetEventInfo(it, &time, &type, &data, &size), noErr);
    EXPECT_EQ(type, kMusicEventType_NULL);
    // An event inserted with no bytes reports a null data pointer.
    EXPECT_EQ(data, nullptr);
    MusicEventIteratorNextEvent(it);
    ASSERT_EQ(MusicEventIteratorGetEventInfo(it, &time, &type, &data, &size), noErr);
    EXPECT_EQ(type, 11u);
    EXPECT_EQ(hexText(static_cast<const uint8_t*>(data), size), "01 02 03");
    DisposeMusicEventIterator(it);
}

TEST(MusicSequenceDump, ShowsTracksPropertiesAndEvents) {
    SequenceHolder s;
    MusicTrack t = s.newTrack();
    MusicTrackNewExtendedTempoEvent(s.tempo(), 0, 100);
    addNote(t, 1, 2, 64, 90, 0.5f);
    addMeta(t, 0, 0x03, {'A'});
    // Standard output is captured so the printed dump can be searched.
    StdoutCapture capture;
    CAShow(s.sequence);
    std::string text = capture.take();
    EXPECT_NE(text.find("tempo track: 1 events"), std::string::npos) << text;
    EXPECT_NE(text.find("0: tempo 100 bpm"), std::string::npos) << text;
    // The meta at 0 and the note at 1 make two events, and the note at 1 with duration 0.5 makes
    // the length 1.5.
    EXPECT_NE(text.find("track 0: 2 events, length 1.5"), std::string::npos) << text;
    EXPECT_NE(text.find("1: note channel 2 key 64 velocity 90 release 0 duration 0.5"), std::string::npos) << text;
    // Meta bytes are shown in hex, so 'A' prints as 41.
    EXPECT_NE(text.find("0: meta type 3 [41]"), std::string::npos) << text;
    CAShow(nullptr);
    // Each take returns only what was printed since the previous take, so this is just the line
    // for a null sequence.
    EXPECT_EQ(capture.take(), "MusicSequence: none\n");
}

TEST(MusicSequenceTempoMap, ConvertsBeatsAndSecondsAcrossTempoChanges) {
    SequenceHolder s;
    double seconds = 0;
    MusicTimeStamp beats = 0;
    ASSERT_EQ(MusicSequenceGetSecondsForBeats(s.sequence, 4, &seconds), noErr);
    // With no tempo events the rate is 120 beats per minute, so 4 beats take 2 seconds.
    EXPECT_DOUBLE_EQ(seconds, 2.0);  // 120 bpm until a tempo event says otherwise
    MusicTrackNewExtendedTempoEvent(s.tempo(), 0, 60);
    MusicTrackNewExtendedTempoEvent(s.tempo(), 2, 120);
    ASSERT_EQ(MusicSequenceGetSecondsForBeats(s.sequence, 4, &seconds), noErr);
    // Beats 0 to 2 at 60 bpm take 2 seconds and beats 2 to 4 at 120 bpm take 1 more, so the total
    // is 3.
    EXPECT_DOUBLE_EQ(seconds, 3.0);
    ASSERT_EQ(MusicSequenceGetBeatsForSeconds(s.sequence, 3.0, &beats), noErr);
    EXPECT_DOUBLE_EQ(beats, 4.0);
    ASSERT_EQ(MusicSequenceGetBeatsForSeconds(s.sequence, 1.0, &beats), noErr);
    // One second falls inside the 60 bpm section, so it is one beat.
    EXPECT_DOUBLE_EQ(beats, 1.0);
}

// A player that cannot sound (here: its SoundFont is missing) keeps time on the clock.
TEST(MusicPlayer, SilentPlayerKeepsTimeOnTheInjectedClockAndTheTempoMap) {
    // Pointing the SoundFont path at a missing file leaves the player without a synthesizer, and
    // the message checked at the end says so.
    setenv("QBP_SOUNDFONT", "/nonexistent/missing.sf2", 1);
    StdoutCapture quiet;
    double now = 100;
    // The clock returns `now` by reference, so each change to `now` below is what the player sees
    // as time passing.
    MusicPlayerSetClock([&] { return now; });
    SequenceHolder s;
    // At 60 bpm, seconds on the clock equal beats, so 1.5 seconds read back as 1.5 beats.
    MusicTrackNewExtendedTempoEvent(s.tempo(), 0, 60);
    MusicPlayer player;
    ASSERT_EQ(NewMusicPlayer(&player), noErr);
    // Both preroll and start need a sequence first.
    EXPECT_EQ(MusicPlayerPreroll(player), kAudioToolboxErr_NoSequence);
    EXPECT_EQ(MusicPlayerStart(player), kAudioToolboxErr_NoSequence);
    ASSERT_EQ(MusicPlayerSetSequence(player, s.sequence), noErr);
    EXPECT_EQ(MusicPlayerPreroll(player), noErr);
    ASSERT_EQ(MusicPlayerStart(player), noErr);
    Boolean playing = false;
    MusicPlayerIsPlaying(player, &playing);
    EXPECT_TRUE(playing);
    // The sequence cannot be changed while the player is playing.
    EXPECT_EQ(MusicPlayerSetSequence(player, nullptr), kAudioToolboxErr_InvalidPlayerState);

    now += 1.5;
    MusicTimeStamp time = 0;
    ASSERT_EQ(MusicPlayerGetTime(player, &time), noErr);
    EXPECT_DOUBLE_EQ(time, 1.5);
    ASSERT_EQ(MusicPlayerStop(player), noErr);
    now += 10;
    ASSERT_EQ(MusicPlayerGetTime(player, &time), noErr);
    // Ten seconds passed while stopped, and the time stayed at 1.5.
    EXPECT_DOUBLE_EQ(time, 1.5);

    ASSERT_EQ(MusicPlayerSetTime(player, 4), noErr);
    ASSERT_EQ(MusicPlayerStart(player), noErr);
    now += 2;
    ASSERT_EQ(MusicPlayerGetTime(player, &time), noErr);
    // The player starts at beat 4, and 2 seconds at 60 bpm add 2 beats, giving 6.
    EXPECT_DOUBLE_EQ(time, 6.0);
    MusicPlayerStop(player);

    // Armed for one call, so only this start fails with the set status.
    MusicTestFailNextCalls(MusicCall::MusicPlayerStart, kAudioToolboxErr_CannotDoInCurrentContext);
    EXPECT_EQ(MusicPlayerStart(player), kAudioToolboxErr_CannotDoInCurrentContext);
    EXPECT_EQ(DisposeMusicPlayer(player), noErr);
    // A disposed player handle gets a parameter error.
    EXPECT_EQ(MusicPlayerStart(player), kAudio_ParamError);
    // The clock lambda holds a reference to `now`, so it is cleared before `now` goes out of
    // scope.
    MusicPlayerSetClock(nullptr);
    EXPECT_NE(quiet.take().find("MusicPlayer: No synthesizer"), std::string::npos);
    unsetenv("QBP_SOUNDFONT");
}
