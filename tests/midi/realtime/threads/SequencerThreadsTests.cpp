// A looping sequence rendered for 100000 calls of random sizes while the control thread
// injects messages, loads songs, solos and moves channels: every injected message comes
// out once, and the render thread allocates nothing.

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "common/MIDIConstants.h"
#include "dispatch/Dispatch.h"
#include "foundation/Print.h"
#include "foundation/URL.h"
#include "midi/realtime/AUMIDISequencer.h"
#include "midi/sequence/MIDISequence.h"
#include "support/TempFolder.h"
#include "support/ThreadAllocationCounter.h"

namespace {

class StressSequencer : public AUMIDISequencer {
public:
    using AUMIDISequencer::setEventList;
};

constexpr uint8_t TAG_CONTROLLER = 20;

URL writeSong(const TempFolder& folder, const std::string& name, int notes, uint8_t channel) {
    auto song = MIDISequence::make<MIDISequence>();
    song->create(16);
    for (int i = 0; i < notes; ++i)
        song->createNoteEvent(0.25 * i, uint8_t((channel + i) % 4), uint8_t(40 + i % 40), 90, 0, 0.2f);
    const URL url = URL::fileURLWithPath((folder.path() / name).string());
    song->saveToFile(url);
    return url;
}

std::vector<AUMIDIEventExPtr> denseList() {
    std::vector<AUMIDIEventExPtr> events;
    for (int i = 0; i < 400; ++i) {
        const int64_t time = 120 * i;
        const uint8_t channel = uint8_t(i % 4);
        const uint8_t note = uint8_t(36 + i % 48);
        auto on = std::make_shared<AUMIDIEventEx>(AURenderEventMIDI,
                                                  std::vector<uint8_t>{uint8_t(0x90 | channel), note, 100}, 3, time);
        auto off = std::make_shared<AUMIDIEventEx>(
            AURenderEventMIDI, std::vector<uint8_t>{uint8_t(0x80 | channel), note, 0}, 3, time + 100);
        events.push_back(on);
        events.push_back(off);
    }
    return events;
}

}  // namespace

TEST(SequencerThreadsTest, RendersWhileAnotherThreadControls) {
    TempFolder folder;
    StdoutCapture capture;
    const URL songs[] = {writeSong(folder, "a.mid", 64, 0), writeSong(folder, "b.mid", 32, 2)};
    auto seq = AUMIDISequencer::create<StressSequencer>();
    seq->setEventList(denseList());
    seq->setLooping(true);
    seq->start(1);

    constexpr int CALLS = 100000;
    std::atomic<int64_t> hostTime{1};
    std::atomic<int64_t> delivered{0};
    int64_t notesPlayed = 0;
    std::atomic<bool> controlDone{false};
    long renderAllocations = -1;

    std::thread render([&] {
        std::mt19937 random(29);
        std::uniform_int_distribution<int> frames(1, 1024);
        int64_t time = 1;
        ThreadAllocationCounter counter;
        // At least CALLS calls, and on until the control thread has finished.
        for (int call = 0; call < CALLS || !controlDone.load(); ++call) {
            const int count = frames(random);
            for (const AURenderEvent* r = seq->process(time, count); r; r = r->head.next) {
                if (r->MIDI.data[0] == (STATUS_CONTROLLER | 15) && r->MIDI.data[1] == TAG_CONTROLLER) ++delivered;
                if ((r->MIDI.data[0] & 0xF0) == STATUS_NOTEON && r->MIDI.data[2] > 0) ++notesPlayed;
            }
            time += count;
            hostTime.store(time);
        }
        // Messages queued after the last call come out at the next one.
        for (const AURenderEvent* r = seq->process(time, 64); r; r = r->head.next)
            if (r->MIDI.data[0] == (STATUS_CONTROLLER | 15) && r->MIDI.data[1] == TAG_CONTROLLER) ++delivered;
        renderAllocations = counter.count();
    });

    std::mt19937 random(7);
    int64_t injected = 0;
    for (int step = 0; step < 4000; ++step) {
        // Keeps the queue well below its 1024 entries.
        while (injected - delivered.load() > 256) std::this_thread::yield();
        seq->sendEvent(15, STATUS_CONTROLLER, TAG_CONTROLLER, uint8_t(injected & 0x7F));
        ++injected;
        switch (step % 97) {
        case 10: seq->solo(uint8_t(random() % 4)); break;
        case 20: seq->unmuteAll(); break;
        case 30: seq->setChannel(uint8_t(random() % 16)); break;
        case 40: seq->mute(uint8_t(random() % 4)); break;
        case 50: seq->setTempoFactor(0.5 + double(random() % 20) / 10.0); break;
        case 60:
            if (step % (97 * 8) == 60) {
                seq->loadMIDIFile(songs[(step / 97) % 2], (step / 97) % 3 == 0);
                seq->start(hostTime.load());
            }
            break;
        case 70: seq->getSpecialEvents(); break;
        case 80:
            seq->pause();
            seq->_continue();
            break;
        default: break;
        }
    }
    controlDone = true;
    render.join();
    seq->deallocateRealtimeEventListHead();
    DispatchQueue::main().drain();
    capture.take();

    EXPECT_GT(notesPlayed, 1000);
    EXPECT_EQ(delivered.load(), injected);
    EXPECT_EQ(seq->takeDroppedMessages(), 0u);
    EXPECT_EQ(renderAllocations, 0);
}

// The owner drops the delegate while the render thread wraps the song again and again:
// the render thread neither calls nor destroys it, so the last reference goes with the
// owner, and the delegate is told on the main queue only, until it is gone.
TEST(SequencerThreadsTest, DelegateDroppedWhileRendering) {
    struct Watch {
        std::thread::id main = std::this_thread::get_id();
        std::thread::id destroyedOn;
        int loopsTold = 0;
        int toldOffMain = 0;
    };
    struct LoopDelegate : AUMIDISequencerDelegate {
        explicit LoopDelegate(Watch& watch) : watch(watch) {}
        ~LoopDelegate() override { watch.destroyedOn = std::this_thread::get_id(); }
        void onSequencerLooped(int64_t) override {
            if (std::this_thread::get_id() != watch.main) ++watch.toldOffMain;
            ++watch.loopsTold;
        }
        Watch& watch;
    };

    StdoutCapture capture;
    Watch watch;
    auto seq = AUMIDISequencer::create<StressSequencer>();
    auto note = [](int64_t time, uint8_t status, uint8_t velocity) {
        return std::make_shared<AUMIDIEventEx>(AURenderEventMIDI, std::vector<uint8_t>{status, 60, velocity}, 3, time);
    };
    seq->setEventList({note(0, STATUS_NOTEON, 100), note(10, STATUS_NOTEOFF, 0)});
    seq->setLooping(true);
    seq->start(1);
    auto owner = std::make_shared<LoopDelegate>(watch);
    seq->setDelegate(owner);

    std::atomic<bool> dropped{false};
    long renderAllocations = -1;
    std::thread render([&] {
        ThreadAllocationCounter counter;
        int64_t time = 1;
        // Every call wraps the list; rendering goes on well past the drop.
        for (int after = 0; after < 2000; time += 64) {
            seq->process(time, 64);
            if (dropped.load()) ++after;
        }
        renderAllocations = counter.count();
    });
    // One item at a time: a drain would not end while the render thread keeps raising.
    while (watch.loopsTold < 10)
        if (!DispatchQueue::main().runOne()) std::this_thread::yield();
    owner.reset();
    dropped = true;
    render.join();
    DispatchQueue::main().drain();
    seq->deallocateRealtimeEventListHead();
    capture.take();

    EXPECT_EQ(watch.destroyedOn, watch.main);
    EXPECT_EQ(watch.toldOffMain, 0);
    EXPECT_GT(seq->getLoopCount(), watch.loopsTold);
    EXPECT_EQ(renderAllocations, 0);
}
