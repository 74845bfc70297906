// The file player rendering ten seconds of a song into the plug-in on a render thread
// while one thread reads its position and two others flood the same unit with scheduled
// MIDI: the song keeps time, every message of it goes out of the unit, and the render
// thread waits for no lock.

#include "support/LockCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "avfaudio/AVAudioUnit.h"
#include "extension/unit/UnitTestSupport.h"
#include "midi/sequence/MIDISequence16.h"
#include "midi/sequence/MIDISequencer.h"
#include "support/HandDriver.h"
#include "support/TempFolder.h"

namespace {

constexpr double kRate = 48000;
constexpr AUAudioFrameCount kBuffer = 480;
constexpr int kCalls = 1000;    // ten seconds
constexpr int kSongNotes = 40;  // one each half beat: 120 bpm, ten seconds
constexpr int kFloodThreads = 2;

class FilePlayerThreads : public UnitTest {};

}  // namespace

TEST_F(FilePlayerThreads, TheSongKeepsTimeWhilePositionReadsAndAMIDIFloodRun) {
    StdoutCapture quiet;
    TempFolder folder;
    const auto song = URL::fileURLWithPath((folder.path() / "song.mid").string());
    {
        auto writer = MIDISequence16::make();
        for (int note = 0; note < kSongNotes; ++note) writer->createNoteEvent(note * 0.5, 0, 60, 100, 0, 0.25f);
        writer->saveToFile(song);
    }

    // The song plays on channel 1, the flood on channel 16; the unit sends both out.
    std::atomic<long> songOut{0}, floodOut{0};
    unit->setMIDIOutputEventBlock([&](AUEventSampleTime, uint8_t, NSInteger length, const uint8_t* bytes) {
        if (length == 3 && (bytes[0] == 0x90 || bytes[0] == 0x80) && bytes[1] == 60) songOut.fetch_add(1);
        if (length == 3 && bytes[0] == 0xBF) floodOut.fetch_add(1);
        return OSStatus(noErr);
    });
    auto driver = std::make_shared<HandDriver>(kRate);
    auto engine = AVAudioEngine::make();
    engine->setOutputDriver(driver);
    auto node = std::make_shared<AVAudioUnit>(unit);
    engine->attachNode(node);
    ASSERT_TRUE(engine->connect(node, engine->mainMixerNode(), AVAudioFormat::standardFormat(kRate, 2)));
    ASSERT_TRUE(engine->start(nullptr));
    auto player = std::make_shared<MIDISequencer>();
    player->connect(engine);
    player->connect(node);
    player->loadMIDIFile(song);
    const auto sequencer = player->getSequencer();
    const auto schedule = unit->scheduleMIDIEventBlock();
    ASSERT_TRUE(schedule);

    // Every other thread is under way before the song starts.
    std::atomic<bool> rendering{true};
    std::atomic<long> flooded{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> floods;
    for (int t = 0; t < kFloodThreads; ++t)
        floods.emplace_back([&] {
            for (long n = 0; rendering.load(); ++n) {
                const uint8_t controller[] = {0xBF, 7, uint8_t(n & 0x7F)};
                schedule(AUEventSampleTimeImmediate, 0, 3, controller);
                flooded.fetch_add(1);
            }
        });
    std::thread reader([&] {
        double last = 0.0;
        while (rendering.load()) {
            const double now = sequencer->currentPositionInSeconds();
            EXPECT_GE(now, last);
            last = now;
            reads.fetch_add(1);
        }
    });
    while (flooded.load() < long(2 * kScheduledMIDIEventsWaiting) || reads.load() == 0) std::this_thread::yield();

    ASSERT_TRUE(player->start());
    long renderLocks = -1;
    std::thread render([&] {
        std::vector<float> left(kBuffer), right(kBuffer);
        float* out[] = {left.data(), right.data()};
        lock_counter::locks = 0;
        lock_counter::countHere = true;
        for (int call = 0; call < kCalls; ++call) driver->render(kBuffer, out);
        lock_counter::countHere = false;
        renderLocks = lock_counter::locks.load();
        rendering = false;
    });
    render.join();
    reader.join();
    for (auto& flood : floods) flood.join();
    engine->stop();

    EXPECT_NEAR(sequencer->currentPositionInSeconds(), 10.0, kBuffer / kRate);
    EXPECT_EQ(songOut.load(), 2 * kSongNotes);
    EXPECT_GT(floodOut.load(), 0);
    if (lock_counter::kLocksCounted) {
        EXPECT_EQ(renderLocks, 0);
    }
    engine->detachNode(node);
    DispatchQueue::main().drain();
}
