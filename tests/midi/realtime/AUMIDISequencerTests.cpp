// The real-time sequencer: queued messages, the render step, loading and transport.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/MIDIConstants.h"
#include "foundation/URL.h"
#include "midi/RenderListTestSupport.h"
#include "midi/realtime/AUMIDISequencer.h"
#include "midi/sequence/MIDISequence.h"
#include "support/TempFolder.h"

namespace {

// The using-declaration makes setEventList public, so a test can install a list of events directly
// instead of loading a file.
class TestSequencer : public AUMIDISequencer {
public:
    using AUMIDISequencer::setEventList;
};

// Every test event is three bytes on cable 1. beats matters only where a test reads durations in
// beats.
AUMIDIEventExPtr event(int64_t time, uint8_t b0, uint8_t b1 = 60, uint8_t b2 = 100, double beats = 0.0) {
    auto e = std::make_shared<AUMIDIEventEx>(AURenderEventMIDI, std::vector<uint8_t>{b0, b1, b2}, 3, time);
    e->pEvent()->cable = 1;
    e->beats = beats;
    return e;
}

// Records each delegate notice as a string, in the order the main queue delivers them.
struct Calls : AUMIDISequencerDelegate {
    std::vector<std::string> calls;
    void onSequencerFinished() override { calls.push_back("finished"); }
    void onSequencerLooped(int64_t count) override { calls.push_back("looped " + std::to_string(count)); }
    void onSequencerLoaded() override { calls.push_back("loaded"); }
    // What the delegate was told, once the main queue has run: the render step's
    // notices are delivered there.
    std::vector<std::string> told() {
        DispatchQueue::main().drain();
        return calls;
    }
};

// The records of a list that are not the channel-wide messages of stop and start.
std::vector<Out> played(const AURenderEvent* head) {
    // Drops controller and program-change records by their status nibble, since start and stop
    // send these on every channel, leaving the song's own messages.
    std::vector<Out> out;
    for (const Out& e : read(head))
        if ((e.b0 & 0xF0) != STATUS_CONTROLLER && (e.b0 & 0xF0) != STATUS_PROGRAM) out.push_back(e);
    return out;
}

// A sequencer started at host time 1000 on `events`, its start messages rendered.
struct Playing {
    // The constructor renders nothing. Tests call process() themselves, from host time 1000 on.
    std::shared_ptr<TestSequencer> seq = AUMIDISequencer::create<TestSequencer>();
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    explicit Playing(std::vector<AUMIDIEventExPtr> events, bool looping = false) {
        seq->setDelegate(calls);
        seq->setLooping(looping);
        seq->setEventList(std::move(events));
        printed([&] { seq->start(1000); });
    }
    // Releases the render list left by the last process() call.
    ~Playing() { seq->deallocateRealtimeEventListHead(); }
};

// A MIDI file of one note per given beat on channel 0, each a beat long.
URL writeSong(const TempFolder& folder, const std::string& name, const std::vector<double>& beats, uint8_t note) {
    // Sixteen tracks, each note on channel 0 at velocity 100 and one beat long.
    auto song = MIDISequence::make<MIDISequence>();
    song->create(16);
    for (double beat : beats) song->createNoteEvent(beat, 0, note, 100, 0, 1.0f);
    const URL url = URL::fileURLWithPath((folder.path() / name).string());
    song->saveToFile(url);
    DispatchQueue::main().drain();
    return url;
}

}  // namespace

// A fresh sequencer renders nothing. Queued messages come out at the buffer's end, 2000 + 256 =
// 2256, each channel message on the channel given to sendEvent (3 turns 0x90 into 0x93).
TEST(AUMIDISequencerTest, QueuedMessagesComeOutAfterTheBuffer) {
    auto seq = AUMIDISequencer::create<AUMIDISequencer>();
    EXPECT_FALSE(seq->isPlaying());
    EXPECT_EQ(seq->getCable(), 1);
    EXPECT_EQ(seq->getChannelFilter().size(), 16u);
    EXPECT_EQ(seq->getProgress(), 0.0);
    EXPECT_EQ(seq->getCurrentEvent(), nullptr);
    EXPECT_TRUE(seq->isEmpty());
    EXPECT_EQ(seq->process(0, 512), nullptr);

    seq->sendEvent(3, 0x90, 60, 100);
    EXPECT_TRUE(seq->isSeeking());
    seq->sendEvent(std::vector<uint8_t>{0xF0, 1, 2, 0xF7});
    seq->allNotesOff();
    seq->resetControllers();
    const AURenderEvent* head = seq->process(2000, 256);
    const auto out = read(head);
    // One note, one system-exclusive record and 16 notes-off, one per channel from 0xB0 to 0xBF.
    // Then comes a reset-controllers and sustain pair per channel: 2 + 16 + 32 = 50.
    ASSERT_EQ(out.size(), 2u + 16u + 32u);
    EXPECT_EQ(out[0], (Out{2256, 0x93, 60, 100}));
    EXPECT_EQ(head->MIDI.eventType, AURenderEventMIDI);
    EXPECT_EQ(head->MIDI.length, 3);
    // The note takes the sequencer's cable 1, while the system-exclusive record below carries
    // cable 0.
    EXPECT_EQ(head->MIDI.cable, 1);
    const AURenderEvent* sysex = head->head.next;
    EXPECT_EQ(sysex->MIDI.eventType, AURenderEventMIDISysEx);
    EXPECT_EQ(sysex->MIDI.length, 3);  // the bytes the record carries
    EXPECT_EQ(sysex->MIDI.cable, 0);
    EXPECT_EQ(out[2], (Out{2256, 0xB0, CONTROLLER_NOTES_OFF, 0}));
    EXPECT_EQ(out[17], (Out{2256, 0xBF, CONTROLLER_NOTES_OFF, 0}));
    EXPECT_EQ(out[18], (Out{2256, 0xB0, CONTROLLER_RESET_CONTROLLERS, 0}));
    EXPECT_EQ(out[19], (Out{2256, 0xB0, CONTROLLER_SUSTAIN, 0}));
    // The render emptied the queue, so the next call has nothing to return.
    EXPECT_EQ(seq->process(3000, 256), nullptr);
    EXPECT_EQ(seq->takeDroppedMessages(), 0u);
    seq->deallocateRealtimeEventListHead();
    // A second release in a row must be accepted.
    seq->deallocateRealtimeEventListHead();
}

// At tempo factor 2, list times are halved: list time 1000 plays at 1000 + 500 = 1500, and 1024
// plays at 1512. One 512-sample buffer covers list samples 0 through 1024 inclusive, so 1025 waits
// and the index stops at 3.
TEST(AUMIDISequencerTest, RendersDueEventsScaledBySpeed) {
    Playing p({event(0, 0x90), event(1000, 0x90, 61), event(1024, 0x80, 60, 0), event(1025, 0x90, 62),
               event(9000, 0x80, 62, 0)});
    p.seq->setTempoFactor(2.0);
    EXPECT_EQ(played(p.seq->process(1000, 512)),
              (std::vector<Out>{{1000, 0x90, 60, 100}, {1500, 0x90, 61, 100}, {1512, 0x80, 60, 0}}));
    EXPECT_EQ(p.seq->getCurrentPositionInSamples(), 1024);
    EXPECT_EQ(p.seq->getCurrentEventIndex(), 3);
    // Speed 1 again: the event one sample after the last buffer's end comes next.
    p.seq->setTempoFactor(1.0);
    // At speed 1, the list event at 1025 lands one sample into the buffer at 1512, which gives
    // 1513.
    EXPECT_EQ(played(p.seq->process(1512, 1)), (std::vector<Out>{{1513, 0x90, 62, 100}}));

    // A seek releases the sounding notes at the buffer's start before anything else.
    p.seq->sendEvent(0, 0xB0, 7, 100);
    // Notes 61 and 62 were still sounding (60 was released at 1024), so each gets a velocity-0
    // note-on at 1513. The queued controller follows at the buffer's end, 1513 + 10 = 1523.
    EXPECT_EQ(read(p.seq->process(1513, 10)),
              (std::vector<Out>{{1513, 0x90, 61, 0}, {1513, 0x90, 62, 0}, {1523, 0xB0, 7, 100}}));
}

TEST(AUMIDISequencerTest, SkipsFiltersAndSpecialEvents) {
    // A record whose first byte is 0xFD is reported through getSpecialEvents instead of being
    // played.
    auto meta = std::make_shared<AUMIDIEventEx>(AURenderEventMIDI,
                                                std::vector<uint8_t>{0xFD, 0x01, 0x04, 'T', 'e', 'x', 't'}, 7, 20);
    Playing p({event(10, 0x40), event(11, 0xF0, 1, 2), event(12, 0x92), event(13, 0x91), event(14, 0xB1, 7, 1), meta,
               event(30, 0xB1, 8, 2)});
    // mute(2) drops 0x92, and the status filter drops 0x91 by its high nibble. 0x40 is not a
    // status byte and 0xF0 is system-exclusive, so both are skipped as well, and only the two
    // controllers play.
    p.seq->mute(2);
    p.seq->setStatusFilter({0x90});
    p.seq->process(1000, 0);  // the messages of start and mute
    // List times are placed after the start host time: 1000 + 14 = 1014 and 1000 + 30 = 1030.
    EXPECT_EQ(read(p.seq->process(1000, 100)), (std::vector<Out>{{1014, 0xB1, 7, 1}, {1030, 0xB1, 8, 2}}));
    EXPECT_EQ(p.calls->told(), std::vector<std::string>{"finished"});
    const auto special = p.seq->getSpecialEvents();
    ASSERT_EQ(special.size(), 1u);
    // The special event is reported at host time 1020, while the list's own copy keeps list time
    // 20.
    EXPECT_EQ(special[0]->pEvent()->eventSampleTime, 1020);
    EXPECT_EQ(special[0]->array(), (std::vector<uint8_t>{0xFD, 0x01, 0x04, 'T', 'e', 'x', 't'}));
    EXPECT_EQ(p.seq->getEventList()[5]->pEvent()->eventSampleTime, 20);
    // The stop of the end of the list: 80 messages at the next call.
    EXPECT_EQ(read(p.seq->process(1100, 100)).size(), 80u);
    // Once the stop messages have gone out, further calls render nothing.
    EXPECT_EQ(p.seq->process(1200, 100), nullptr);
}

TEST(AUMIDISequencerTest, AListEndingInAnUnplayedRecordEndsOnce) {
    auto meta = std::make_shared<AUMIDIEventEx>(AURenderEventMIDI, std::vector<uint8_t>{0xFD, 0x2F, 0x00}, 3, 50);
    // The list ends at the 0xFD record at 50. Each 100-sample call passes it once, so three calls
    // give three loops and three special events, with no extra end notice.
    Playing p({event(10, 0x90), meta}, true);
    p.seq->process(1000, 0);
    for (int call = 0; call < 3; ++call) p.seq->process(1000 + 100 * call, 100);
    EXPECT_EQ(p.calls->told(), (std::vector<std::string>{"looped 1", "looped 2", "looped 3"}));
    EXPECT_EQ(p.seq->getSpecialEvents().size(), 3u);
}

TEST(AUMIDISequencerTest, LoopsWithCallbacksAndReleases) {
    // The list spans 200 samples, so each 256-sample call wraps once.
    Playing p({event(0, 0x90), event(100, 0x80, 60, 0), event(200, 0x90, 61)}, true);
    std::vector<std::vector<Out>> lists;
    for (int call = 0; call < 6; ++call) lists.push_back(played(p.seq->process(1000 + 256 * call, 256)));
    EXPECT_EQ(p.calls->told(),
              (std::vector<std::string>{"looped 1", "looped 2", "looped 3", "looped 4", "looped 5", "looped 6"}));
    EXPECT_EQ(lists[0], (std::vector<Out>{{1000, 0x90, 60, 100}, {1100, 0x80, 60, 0}, {1200, 0x90, 61, 100}}));
    // The next call releases note 61 at its start, then plays the list from list time 0.
    EXPECT_EQ(lists[1], (std::vector<Out>{
                            {1256, 0x90, 61, 0}, {1256, 0x90, 60, 100}, {1356, 0x80, 60, 0}, {1456, 0x90, 61, 100}}));
    // One loop per call, six in all.
    EXPECT_EQ(p.seq->getLoopCount(), 6);
}

TEST(AUMIDISequencerTest, RenderCallLeavesTheDelegateToTheMainQueue) {
    Playing p({event(0, 0x90), event(100, 0x80, 60, 0)}, true);
    // process() only queues the notice. The delegate is called when the main queue runs.
    p.seq->process(1000, 256);
    EXPECT_TRUE(p.calls->calls.empty());
    EXPECT_EQ(p.calls->told(), std::vector<std::string>{"looped 1"});
}

TEST(AUMIDISequencerTest, DoesNotKeepItsDelegateAlive) {
    Playing p({event(0, 0x90), event(100, 0x80, 60, 0)}, true);
    const std::weak_ptr<Calls> watched = p.calls;
    // Once the test's only strong reference is dropped, the delegate is gone, so the sequencer
    // does not own it. The next render still wraps and counts the loop.
    p.calls.reset();
    EXPECT_TRUE(watched.expired());
    p.seq->process(1000, 256);
    DispatchQueue::main().drain();
    EXPECT_EQ(p.seq->getLoopCount(), 1);
}

TEST(AUMIDISequencerTest, PastEventsAreSentAtOnceAndPastNotesDropped) {
    // The list's last event at 5000 sets its duration, which the fraction 0.2 below turns into
    // position 1000.
    Playing p({event(0, 0xB0, 7, 1), event(100, 0x90), event(600, 0xB0, 7, 2), event(5000, 0x80, 60, 0)});
    p.seq->process(1000, 0);
    printed([&] {
        p.seq->seekToPosition(0.2);  // list position 1000
        p.seq->seekToEvent(0);       // the index goes back, the position stays
    });
    std::vector<Out> out;
    // In the buffer at 2000, list position 1000 is already past the controllers at 0 and 600 and
    // the note-on at 100. The controllers go out at AUEventSampleTimeImmediate and the note-on is
    // dropped.
    const std::string lines = printed([&] { out = read(p.seq->process(2000, 512)); });
    EXPECT_EQ(out,
              (std::vector<Out>{{AUEventSampleTimeImmediate, 0xB0, 7, 1}, {AUEventSampleTimeImmediate, 0xB0, 7, 2}}));
    // Each warning's current time is the start 1000 plus the list time, followed by its offset
    // from the buffer's end 2000 + 512. So 1000 - 2512 = -1512, 1100 gives -1412, and 1600 gives
    // -912.
    const std::string first =
        "sequencer position: 1000\n"
        "AUMIDISequencer::WARNING: A MIDI events is out of the timeframe (in the past) and will be "
        "scheduled now.\n"
        "expected frame time: 2000\n"
        "allowed frame min: 2000\n"
        "current: 1000 (-1512)\n"
        "tempo factor: 1.0 (120.0) bpm\n";
    EXPECT_EQ(lines.substr(0, first.size()), first);
    EXPECT_NE(lines.find("current: 1100 (-1412)\n"), std::string::npos);  // the dropped note is reported too
    EXPECT_NE(lines.find("current: 1600 (-912)\n"), std::string::npos);

    const std::string dump = printed([&] { p.seq->dumpout(); });
    // The dump's header line, then the first scheduled event as its three bytes in decimal (0xB0
    // is 176).
    EXPECT_EQ(dump.substr(0, dump.find('\n', dump.find('\n') + 1) + 1),
              "AUMIDISequencer: The following MIDI data is loaded and scheduled for playing: \n - 0 : (176, 7, 1)\n");
}

TEST(AUMIDISequencerTest, DeferredLoadSwapsInAtAWrapOnly) {
    TempFolder folder;
    const URL first = writeSong(folder, "first.mid", {0.0}, 60);
    const URL second = writeSong(folder, "second.mid", {0.0}, 72);
    auto seq = AUMIDISequencer::create<TestSequencer>();
    auto calls = std::make_shared<Calls>();
    seq->setDelegate(calls);
    seq->setLooping(true);
    std::vector<std::vector<Out>> lists;
    const std::string lines = printed([&] {
        // With true, the first file loads at once. The second, loaded with false, waits and is
        // swapped in only when the list wraps, and each load tells the delegate "loaded".
        seq->loadMIDIFile(first, true);
        seq->loadMIDIFile(second, false);
        seq->start(1000);
        for (int call = 0; call < 4; ++call) lists.push_back(played(seq->process(1000 + 12000 * call, 12000)));
    });
    EXPECT_NE(lines.find("AUMIDISequencer: The following MIDI file will be loaded and parsed: " + second.path()),
              std::string::npos);
    EXPECT_EQ(calls->told(), (std::vector<std::string>{"loaded", "looped 1", "loaded", "looped 2"}));
    ASSERT_EQ(lists.size(), 4u);
    // The note-off one beat (24000 samples) after 1000 falls on the end of the second buffer,
    // which covers 13000 to 25000.
    EXPECT_EQ(lists[0], (std::vector<Out>{{1000, 0x90, 60, 100}}));
    EXPECT_EQ(lists[1], (std::vector<Out>{{37000 - 12000, 0x80, 60, 0}}));
    // After the wrap, the second song's note 72 plays from the next buffer's start, 25000.
    EXPECT_EQ(lists[2], (std::vector<Out>{{25000, 0x90, 72, 100}}));
    EXPECT_FALSE(seq->isEmpty());
    // Every load parses into a sixteen-channel song of its own.
    auto song = std::dynamic_pointer_cast<MIDISequence16>(seq->getSequence());
    ASSERT_TRUE(song);
    EXPECT_EQ(song->maxTracks, 16);
    // The arranger takes no track from an empty path: nothing printed, nothing changed.
    const auto drums = seq->getArranger()->drumTrack->events.size();
    EXPECT_EQ(printed([&] { seq->loadArranger(); }), "");
    EXPECT_EQ(seq->getArranger()->drumTrack->events.size(), drums);

    // A missing file clears a waiting load.
    calls->calls.clear();
    const std::string missing = folder.path().string() + "/missing.mid";
    const std::string error = printed([&] {
        seq->loadMIDIFile(first, false);
        seq->loadMIDIFile(URL::fileURLWithPath(missing), false);
        seq->start(1000);
        for (int call = 0; call < 3; ++call) seq->process(1000 + 12000 * call, 12000);
    });
    EXPECT_NE(error.find("AUMIDISequencer::ERROR: The given MIDI file (" + missing + " does not exist.\n"),
              std::string::npos);
    // The waiting load of the first file never swaps in, so the delegate hears only the loop and
    // no "loaded".
    EXPECT_EQ(calls->told(), (std::vector<std::string>{"looped 1"}));
    EXPECT_TRUE(seq->isEmpty());
    // The playing list is still the second song, whose last event carries key 72.
    EXPECT_EQ(seq->getEventList().back()->pEvent()->data[1], 72);
    seq->deallocateRealtimeEventListHead();
}

TEST(AUMIDISequencerTest, TransportPositionsAndChannels) {
    // Durations come from the last event: 96000 samples and 4 beats.
    Playing p({event(0, 0x93, 60, 1, 0.0), event(48000, 0xB0, 7, 1, 2.0), event(96000, 0xF8, 0, 0, 4.0)});
    EXPECT_EQ(p.seq->getDurationInSamples(), 96000);
    EXPECT_EQ(p.seq->getDurationInBeats(), 4.0);
    const std::string seekLines = printed([&] {
        // The seek fraction is clamped to 0..1. So 0.5 gives sample 48000 and index 1, -1 gives 0,
        // and 3 gives 96000 with progress 1.
        p.seq->seekToPosition(0.5);
        EXPECT_EQ(p.seq->getCurrentPositionInSamples(), 48000);
        EXPECT_EQ(p.seq->getCurrentEventIndex(), 1);
        p.seq->seekToPosition(-1.0);
        EXPECT_EQ(p.seq->getCurrentPositionInSamples(), 0);
        p.seq->seekToPosition(3.0);
        EXPECT_EQ(p.seq->getCurrentPositionInSamples(), 96000);
        EXPECT_EQ(p.seq->getProgress(), 1.0);
    });
    EXPECT_EQ(seekLines, "AUMIDISequencer::seek(0.5)\nAUMIDISequencer::seek(-1.0)\nAUMIDISequencer::seek(3.0)\n");
    // The out-of-range indexes 3 and -1 leave the index at 2, the last of the three events.
    p.seq->seekToEvent(3);
    p.seq->seekToEvent(-1);
    EXPECT_EQ(p.seq->getCurrentEventIndex(), 2);

    // Tempo factor and rate are both clamped to 0.1..10, so 0.05 is stored as 0.1 and 25 as 10.
    const struct { double in, stored; } speeds[] = {{0.05, 0.1}, {25.0, 10.0}, {0.1, 0.1}, {10.0, 10.0}, {1.5, 1.5}};
    for (const auto& s : speeds) {
        p.seq->setTempoFactor(s.in);
        p.seq->setRate(s.in);
        EXPECT_EQ(p.seq->getTempoFactor(), s.stored);
        EXPECT_EQ(p.seq->getRate(), s.stored);
    }
    // reset() returns the tempo factor to 1 but keeps the rate at 1.5.
    printed([&] { p.seq->reset(); });
    EXPECT_EQ(p.seq->getRate(), 1.5);
    EXPECT_EQ(p.seq->getTempoFactor(), 1.0);

    // Pause and continue: the paused interval moves the start time.
    p.seq->setEventList({event(0, 0x90), event(100000, 0x80, 60, 0)});
    const std::string lines = printed([&] {
        p.seq->start(1000);
        // Eight calls of 500 samples play 4000 samples. The eight calls during the pause do not
        // advance the position, which reads 4000 samples at 48000 Hz.
        for (int64_t t = 1000; t < 5000; t += 500) p.seq->process(t, 500);
        p.seq->pause();
        for (int64_t t = 5000; t < 9000; t += 500) p.seq->process(t, 500);
        p.seq->_continue();
        p.seq->process(9000, 500);
    });
    EXPECT_NE(lines.find("AUMIDISequencer::start() at 1000\n"), std::string::npos);
    EXPECT_NE(lines.find("AUMIDISequencer::pause()\nAUMIDISequencer::continue()\n"), std::string::npos);
    EXPECT_DOUBLE_EQ(p.seq->getCurrentTimeInSeconds(), 4000.0 / 48000.0);
    EXPECT_TRUE(p.seq->isPlaying());

    // Channels: mute queues notes off; solo keeps only its channel.
    p.seq->process(9500, 0);
    // Muting 3 twice and muting the out-of-range 200 queue only two messages in all.
    p.seq->mute(3);
    p.seq->mute(3);
    p.seq->mute(200);
    EXPECT_EQ(read(p.seq->process(9500, 0)).size(), 2u);
    p.seq->muteAll();
    p.seq->unmute(9);
    EXPECT_EQ(p.seq->getChannelFilter(), std::vector<uint8_t>{9});
    p.seq->solo(4);
    EXPECT_EQ(p.seq->getChannelFilter(), std::vector<uint8_t>{4});
    EXPECT_EQ(read(p.seq->process(9500, 0)).size(), 16u + 15u);

    // setChannel moves channel messages only.
    p.seq->setEventList({event(0, 0x93), event(1, 0xB0, 7, 1), event(2, 0xF8, 0, 0)});
    // 16 is past the last channel, 15, and is rejected with a printed error.
    const std::string invalid = printed([&] { p.seq->setChannel(16); });
    EXPECT_EQ(invalid, "AUMIDISequencer::ERROR: The channel is invalid.\n");
    p.seq->setChannel(5);
    const auto list = p.seq->getEventList();
    // Only the channel bits of channel messages change: 0x93 becomes 0x95 and 0xB0 becomes 0xB5,
    // while the 0xF8 system message keeps its byte.
    EXPECT_EQ(list[0]->pEvent()->data[0], 0x95);
    EXPECT_EQ(list[1]->pEvent()->data[0], 0xB5);
    EXPECT_EQ(list[2]->pEvent()->data[0], 0xF8);
}

TEST(AUMIDISequencerTest, ArrayFormPlacesEventsAtTheirHostTime) {
    auto meta = std::make_shared<AUMIDIEventEx>(AURenderEventMIDI, std::vector<uint8_t>{0xFD, 0x01, 0x00}, 3, 10);
    Playing p({event(0, 0x90), meta, event(5000, 0x80, 60, 0)});
    // processInternal returns records by value rather than a linked list. The note comes at host
    // 1000 and the 0xFD record at 1000 + 10, while the note-off at 5000 lies past the 512-sample
    // buffer.
    auto out = p.seq->processInternal(1000, 512);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].eventSampleTime, 1000);
    EXPECT_EQ(out[1].data[0], 0xFD);
    EXPECT_EQ(out[1].eventSampleTime, 1010);
    p.seq->seekToEvent(0);
    p.seq->mute(13);
    EXPECT_EQ(p.seq->processInternal(1000, 512).size(), 1u);
}
