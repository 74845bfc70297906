// The file player rendering ten seconds of a song on a render thread while one thread
// reads its position and another floods the same unit with scheduled MIDI: the song keeps
// time, every message of it goes out, and the render thread waits for no lock.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "avfaudio/AVAudioUnit.h"
#include "foundation/Print.h"
#include "midi/sequence/MIDISequence16.h"
#include "midi/sequence/MIDISequencer.h"
#include "support/HandDriver.h"
#include "support/LockCounter.h"
#include "support/MIDIRecordingUnit.h"
#include "support/TempFolder.h"

namespace {

constexpr double kRate = 48000;
constexpr AUAudioFrameCount kBuffer = 480;
constexpr int kCalls = 1000;  // ten seconds
constexpr int kSongNotes = 20;  // one a beat: 120 bpm, ten seconds

// Hands the player's messages a block that only counts them, so that the locks counted
// are the player's and the engine's; the flood goes through the unit's own block.
class SongCountingUnit : public MIDIRecordingUnit {
public:
    AUScheduleMIDIEventBlock scheduleMIDIEventBlock() override {
        return [this](AUEventSampleTime, uint8_t, NSInteger, const uint8_t*) { songMessages.fetch_add(1); };
    }
    std::atomic<long> songMessages{0};
};

}  // namespace

TEST(FilePlayerThreads, TheSongKeepsTimeWhilePositionReadsAndAMIDIFloodRun) {
    StdoutCapture quiet;
    TempFolder folder;
    const auto song = URL::fileURLWithPath((folder.path() / "song.mid").string());
    {
        auto writer = MIDISequence16::make();
        for (int beat = 0; beat < kSongNotes; ++beat) writer->createNoteEvent(beat, 0, 60, 100, 0, 0.5f);
        writer->saveToFile(song);
    }

    auto driver = std::make_shared<HandDriver>(kRate);
    auto engine = AVAudioEngine::make();
    engine->setOutputDriver(driver);
    auto unit = MIDIRecordingUnit::make<SongCountingUnit>();
    auto node = std::make_shared<AVAudioUnit>(unit);
    engine->attachNode(node);
    ASSERT_TRUE(engine->connect(node, engine->mainMixerNode(), AVAudioFormat::standardFormat(kRate, 2)));
    ASSERT_TRUE(engine->start(nullptr));
    auto player = std::make_shared<MIDISequencer>();
    player->connect(engine);
    player->connect(node);
    player->loadMIDIFile(song);
    ASSERT_TRUE(player->start());
    const auto sequencer = player->getSequencer();
    const auto flood = unit->AUAudioUnit::scheduleMIDIEventBlock();
    ASSERT_TRUE(flood);

    std::atomic<bool> rendering{true};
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
    std::thread reader([&] {
        double last = 0.0;
        while (rendering.load()) {
            const double now = sequencer->currentPositionInSeconds();
            EXPECT_GE(now, last);
            last = now;
        }
    });
    long flooded = 0;
    while (rendering.load()) {
        const uint8_t controller[] = {0xBF, 7, uint8_t(flooded & 0x7F)};
        flood(AUEventSampleTimeImmediate, 0, 3, controller);
        ++flooded;
    }
    render.join();
    reader.join();
    engine->stop();

    EXPECT_NEAR(sequencer->currentPositionInSeconds(), 10.0, kBuffer / kRate);
    EXPECT_EQ(unit->songMessages.load(), 2 * kSongNotes);
    EXPECT_GT(flooded, 0);
    if (lock_counter::kLocksCounted) {
        EXPECT_EQ(renderLocks, 0);
    }
    EXPECT_EQ(unit->calls.size(), std::size_t(kCalls));
    engine->detachNode(node);
}
