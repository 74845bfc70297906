// The real-time recorder: relative times, ghost notes, no limit, start and stop.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <type_traits>
#include <vector>

#include "midi/RenderListTestSupport.h"
#include "midi/SequenceTestSupport.h"
#include "midi/realtime/AUMIDIRecorder.h"
#include "support/TempFolder.h"

namespace {

// Builds a three-byte AURenderEventMIDI event at the given sample time, handed by value to
// record().
AUMIDIEventEx note(int64_t time, uint8_t status, uint8_t key, uint8_t velocity) {
    return AUMIDIEventEx(AURenderEventMIDI, std::vector<uint8_t>{status, key, velocity}, 3, time);
}

// A recorder outside shared ownership would never file anything: only create() makes one.
static_assert(!std::is_default_constructible_v<AUMIDIRecorder>);
static_assert(!std::is_copy_constructible_v<AUMIDIRecorder>);

}  // namespace

// Before start() nothing is kept. After start(1000), each time is stored minus 1000, so 1500
// becomes 500, and 900, which is earlier than the start, becomes -100 rather than being dropped.
TEST(AUMIDIRecorderTest, RecordsRelativeToTheStartWithoutGhostNotes) {
    std::shared_ptr<AUMIDIRecorder> recorder;
    printed([&] { recorder = AUMIDIRecorder::create(); });
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(recorder->autoClear);
    recorder->record(note(10, 0x90, 60, 100));
    // The count is read only after the main queue has drained, so a record filed before start()
    // would show here.
    printed([] { DispatchQueue::main().drain(); });
    EXPECT_EQ(recorder->getCount(), 0);

    const std::string lines = printed([&] {
        recorder->start(1000);
        recorder->record(note(1500, 0x90, 60, 100));
        recorder->record(note(900, 0x80, 60, 0));
        recorder->record(note(1600, 0x90, 0, 100));  // ghost notes
        recorder->record(note(1600, 0x80, 0, 0));
        recorder->record(note(1700, 0x91, 1, 0));
        DispatchQueue::main().drain();
    });
    // Of the five records, only the two key-0 ghost notes are left out. The velocity-0 note-on on
    // channel 2 at 1700 is kept, and the position reads 1700 - 1000 = 700.
    EXPECT_EQ(recorder->getCount(), 3);
    EXPECT_EQ(recorder->getPosition(), 700);
    EXPECT_EQ(recorder->inputList[0]->pEvent()->eventSampleTime, 500);
    EXPECT_EQ(recorder->inputList[1]->pEvent()->eventSampleTime, -100);
    EXPECT_EQ(lines.substr(0, lines.find('\n')),
              "AUMIDIRecorder::record() : Recorded MIDI event: AUMIDIEvent(next: nil, eventSampleTime: 500, "
              "eventType: 8, reserved: 0, length: 3, cable: 0, data: (144, 60, 100))");

    printed([&] {
        // Adding 600 controller records to the three, draining every hundred, shows there is no
        // cap: 3 + 600 = 603.
        for (int i = 0; i < 600; ++i) {
            recorder->record(note(2000 + i, 0xB0, 7, uint8_t(i & 0x7F)));
            if (i % 100 == 0) DispatchQueue::main().drain();
        }
        DispatchQueue::main().drain();
    });
    EXPECT_EQ(recorder->getCount(), 603);
    // stop(), pause() and a new sample rate leave the held events in place. Only the next start()
    // empties the list, even though autoClear is false.
    recorder->stop();
    recorder->pause();
    recorder->setSamplerate(44100.0f);
    EXPECT_EQ(recorder->getCount(), 603);
    EXPECT_FALSE(recorder->isRecording());
    recorder->start(0);
    EXPECT_EQ(recorder->getCount(), 0);
}

TEST(AUMIDIRecorderTest, SaveWritesTheHeldEventsInTimeOrderWithNotesPaired) {
    TempFolder folder;
    const auto url = URL::fileURLWithPath(folder.path().string() + "/take.mid");
    std::shared_ptr<AUMIDIRecorder> recorder;
    printed([&] { recorder = AUMIDIRecorder::create(); });
    // With nothing held, save() prints its error and writes no file.
    EXPECT_EQ(printed([&] { recorder->save(url); }), "AUMIDIRecorder::save() : ERROR: The recorder list is empty.\n");
    EXPECT_FALSE(std::filesystem::exists(url.path()));
    const auto first = recorder->recorder;

    // One beat is 24000 samples; recorded out of time order, the last note never released.
    printed([&] {
        recorder->start(1000);
        recorder->record(note(1000 + 48000, 0x81, 64, 0));
        recorder->record(note(1000 + 24000, 0x91, 64, 90));
        recorder->record(note(1000 + 12000, 0xB1, 7, 99));
        recorder->record(note(1000 + 60000, 0x91, 67, 80));
        DispatchQueue::main().drain();
        recorder->stop();
    });
    // save() replaces the inner recorder object, leaves no open notes and sorts the held list by
    // time.
    capturedText([&] { recorder->save(url); });
    ASSERT_TRUE(std::filesystem::exists(url.path()));
    EXPECT_NE(recorder->recorder, first);
    EXPECT_EQ(recorder->recorder->openNotes(), 0u);
    std::vector<int64_t> times;
    for (const auto& e : recorder->inputList) times.push_back(e->pEvent()->eventSampleTime);
    EXPECT_EQ(times, (std::vector<int64_t>{12000, 24000, 48000, 60000}));

    std::vector<std::string> lines;
    capturedText([&] {
        auto loaded = MIDISequence::make();
        loaded->loadFromFile(url);
        for (int64_t i = 0; i < loaded->getNumberOfTracks(); ++i)
            for (const auto& line : eventLines(loaded->getTrack(i))) lines.push_back(line);
    });
    // 12000 samples is half of a 24000-sample beat, hence 0.5 for the controller, whose value 0x63
    // is 99. Note 64 runs from beat 1 to its release at beat 2, and the unreleased note 67 is
    // absent from the file.
    EXPECT_EQ(lines, (std::vector<std::string>{"0.5 chan B1 07 63", "1 note 1 64 90 0 1"}));

    // The held events stay: a second save writes them again.
    const auto again = URL::fileURLWithPath(folder.path().string() + "/again.mid");
    capturedText([&] { recorder->save(again); });
    // Equal sizes show that the second save wrote the same held events again.
    EXPECT_EQ(std::filesystem::file_size(again.path()), std::filesystem::file_size(url.path()));
}
