// The real-time recorder: relative times, ghost notes, no limit, start and stop.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "midi/AUMIDIRecorder.h"
#include "midi/RenderListTestSupport.h"

namespace {

// Builds a three-byte MIDI render event at an absolute sample time. The vector holds exactly the
// three bytes that the length of 3 declares.
AUMIDIEventEx note(int64_t time, uint8_t status, uint8_t key, uint8_t velocity) {
    return AUMIDIEventEx(AURenderEventMIDI, std::vector<uint8_t>{status, key, velocity}, 3, time);
}

} // namespace

TEST(AUMIDIRecorderTest, RecordsRelativeToTheStartWithoutGhostNotes) {
    auto recorder = AUMIDIMonitor::create<AUMIDIRecorder>();
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(recorder->autoClear);
    // Before start() the recorder is idle and drops what it is given.
    recorder->record(note(10, 0x90, 60, 100));
    EXPECT_EQ(recorder->getCount(), 0);

    const std::string lines = printed([&] {
        // start(1000) sets the origin. A note at 1500 is stored at 500, and one at 900 at -100.
        // Events earlier than the start are kept with a negative time, not dropped.
        recorder->start(1000);
        recorder->record(note(1500, 0x90, 60, 100));
        recorder->record(note(900, 0x80, 60, 0));
        recorder->record(note(1600, 0x90, 0, 100));  // ghost notes
        recorder->record(note(1600, 0x80, 0, 0));
        recorder->record(note(1700, 0x91, 1, 0));
    });
    EXPECT_EQ(recorder->getCount(), 3);
    // Of the five events, the two key-0 ones are not stored. The position matches the last kept
    // event, 1700 - 1000.
    EXPECT_EQ(recorder->getPosition(), 700);
    EXPECT_EQ(recorder->inputList[0]->pEvent()->eventSampleTime, 500);
    EXPECT_EQ(recorder->inputList[1]->pEvent()->eventSampleTime, -100);
    EXPECT_EQ(lines.substr(0, lines.find('\n')),
              "AUMIDIRecorder::record() : Recorded MIDI event: AUMIDIEvent(next: nil, eventSampleTime: 500, "
              "eventType: 8, reserved: 0, length: 3, cable: 0, data: (144, 60, 100))");

    printed([&] {
        // Six hundred more events, all kept (603 in total), show the list has no cap.
        for (int i = 0; i < 600; ++i) recorder->record(note(2000 + i, 0xB0, 7, uint8_t(i & 0x7F)));
    });
    EXPECT_EQ(recorder->getCount(), 603);
    // stop, pause and a sample rate change leave the list untouched. Only the next start empties
    // it, even though autoClear is false.
    recorder->stop();
    recorder->pause();
    recorder->setSamplerate(44100.0f);
    EXPECT_EQ(recorder->getCount(), 603);
    EXPECT_FALSE(recorder->isRecording());
    recorder->start(0);
    EXPECT_EQ(recorder->getCount(), 0);
}
