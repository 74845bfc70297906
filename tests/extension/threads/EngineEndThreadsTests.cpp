// An engine ended while its notification thread still owes work and completions: what was
// queued before the end runs once before the thread ends, on that thread; what is queued
// after never runs.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "avfaudio/AVAudioEngine.h"
#include "avfaudio/AVAudioFile.h"
#include "avfaudio/AVAudioPlayerNode.h"
#include "platform/avfaudio/AudioFixtures.h"
#include "support/HandDriver.h"
#include "support/TempFolder.h"

namespace {

constexpr int kEngines = 200;
constexpr double kRate = 48000;

// A tenth of a second of tone that every player schedules.
class ToneFile {
public:
    ToneFile() {
        const auto path = folder_.path() / "tone.wav";
        if (writeTone(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, int(kRate), 2, 0.1))
            file = AVAudioFile::forReading(URL::fileURLWithPath(path.string()), nullptr);
    }
    AVAudioFilePtr file;

private:
    TempFolder folder_;
};

// An engine with one player into its main mixer, rendered by hand on the test thread.
struct PlayerEngine {
    explicit PlayerEngine(const AVAudioFilePtr& file) {
        engine->setOutputDriver(driver);
        engine->attachNode(player);
        EXPECT_TRUE(engine->connect(player, engine->mainMixerNode(), file->processingFormat()));
    }
    void render(AUAudioFrameCount frames) {
        std::vector<float> left(frames), right(frames);
        float* const out[] = {left.data(), right.data()};
        driver->render(frames, out);
    }
    std::shared_ptr<HandDriver> driver = std::make_shared<HandDriver>(kRate);
    AVAudioEnginePtr engine = AVAudioEngine::make();
    AVAudioPlayerNodePtr player = AVAudioPlayerNode::make();
};

// How many times each of `count` handlers ran, and on which threads.
class Calls {
public:
    explicit Calls(int count) : calls_(std::size_t(count)) {}
    std::function<void()> handler(int index) {
        return [this, index] {
            calls_[std::size_t(index)].fetch_add(1);
            if (std::this_thread::get_id() == testThread_) onTestThread_.fetch_add(1);
        };
    }
    int of(int index) const { return calls_[std::size_t(index)].load(); }
    // Handlers that ran exactly once.
    int once() const {
        int n = 0;
        for (const auto& c : calls_) n += c.load() == 1;
        return n;
    }
    int onTestThread() const { return onTestThread_.load(); }

private:
    std::vector<std::atomic<int>> calls_;
    std::atomic<int> onTestThread_{0};
    const std::thread::id testThread_ = std::this_thread::get_id();
};

// The engine is dropped right after its player's file completion is owed, so its thread
// has it queued or is just waking for it; the engine's end waits for the handler.
TEST(EngineEnd, APlayersCompletionRunsOnceBeforeItsEngineDroppedAtOnceIsGone) {
    ToneFile tone;
    ASSERT_TRUE(tone.file);
    const AUAudioFrameCount length = AUAudioFrameCount(tone.file->length());
    struct Case {
        const char* name;
        AUAudioFrameCount rendered;
        bool stop;
    };
    const Case cases[] = {
        {"stopped mid-file", length / 4, true},
        {"played to its end", length, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Calls calls(kEngines);
        for (int i = 0; i < kEngines; ++i) {
            PlayerEngine setup(tone.file);
            setup.player->scheduleFile(tone.file, nullptr, calls.handler(i));
            ASSERT_TRUE(setup.engine->start(nullptr));
            setup.player->play();
            setup.render(c.rendered);
            if (c.stop) setup.player->stop();
            setup.engine.reset();
            EXPECT_EQ(calls.of(i), 1) << "engine " << i;
        }
        EXPECT_EQ(calls.once(), kEngines);
        EXPECT_EQ(calls.onTestThread(), 0);
    }
}

TEST(EngineEnd, WorkGivenToAFreshEngineDroppedAtOnceRunsOnceBeforeItIsGone) {
    Calls calls(kEngines);
    for (int i = 0; i < kEngines; ++i) {
        auto engine = AVAudioEngine::make();
        EXPECT_TRUE(engine->performOnNotificationThread(calls.handler(i)));
        engine.reset();
        EXPECT_EQ(calls.of(i), 1) << "engine " << i;
    }
    EXPECT_EQ(calls.once(), kEngines);
    EXPECT_EQ(calls.onTestThread(), 0);
}

// The last reference goes in the middle of a round of work on the notification thread:
// the work queued before it, in that round or by it, still runs, after the engine is gone.
TEST(EngineEnd, WorkQueuedBeforeAHandlerDropsTheEngineRunsOnceAfterIt) {
    ToneFile tone;
    ASSERT_TRUE(tone.file);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        PlayerEngine setup(tone.file);
        const std::weak_ptr<AVAudioEngine> watched = setup.engine;
        Calls calls(3);
        std::atomic<bool> engineSeen{false};
        std::promise<void> underWay, go;
        // Held by the work that sets it, which the thread may still be ending as the round ends.
        auto last = std::make_shared<std::promise<void>>();
        auto done = last->get_future();

        // Holds the thread until the whole round is queued.
        ASSERT_TRUE(setup.engine->performOnNotificationThread([&] {
            underWay.set_value();
            go.get_future().wait();
        }));
        underWay.get_future().wait();
        setup.player->scheduleFile(tone.file, nullptr, calls.handler(0));
        setup.player->stop();
        // Queues more work while the engine lives; the next item then drops it.
        EXPECT_TRUE(setup.engine->performOnNotificationThread([&, weak = watched] {
            if (auto engine = weak.lock()) {
                EXPECT_TRUE(engine->performOnNotificationThread([&, last] {
                    calls.handler(1)();
                    engineSeen = setup.player->engine() != nullptr || !watched.expired();
                    last->set_value();
                }));
            }
        }));
        auto holder = std::make_shared<AVAudioEnginePtr>(std::move(setup.engine));
        EXPECT_TRUE((*holder)->performOnNotificationThread([holder, &calls] {
            holder->reset();
            calls.handler(2)();
        }));
        holder.reset();
        go.set_value();

        ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(calls.once(), 3);
        EXPECT_FALSE(engineSeen);
        EXPECT_TRUE(watched.expired());
    }
}

// Dropped on the test thread while its notification thread offers work without pause: all
// that was taken runs once, in the thread's last round, where the engine is already gone
// for the work; what is offered from the end's mark on is refused and dropped at once.
// Only a plain pointer reaches an engine whose end has begun: the offering work holds one,
// which stays valid while the destructor waits for the thread.
TEST(EngineEnd, WorkOfferedOnceTheEndIsMarkedIsRefusedAndNeverRuns) {
    ToneFile tone;
    ASSERT_TRUE(tone.file);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        PlayerEngine setup(tone.file);
        Calls completion(1);
        setup.player->scheduleFile(tone.file, nullptr, completion.handler(0));
        std::atomic<int> taken{0}, ran{0};
        std::atomic<bool> refusedKept{true}, engineSeen{true};
        std::promise<void> underWay;

        ASSERT_TRUE(setup.engine->performOnNotificationThread([&, engine = setup.engine.get()] {
            for (;;) {
                auto token = std::make_shared<int>();
                const std::weak_ptr<int> watched = token;
                if (!engine->performOnNotificationThread([&, token = std::move(token)] { ran.fetch_add(1); })) {
                    refusedKept = !watched.expired();
                    return;
                }
                if (taken.fetch_add(1) == 0) underWay.set_value();
                std::this_thread::yield();
            }
        }));
        underWay.get_future().wait();
        // Taken before the end; they run after the engine's last reference is gone.
        EXPECT_TRUE(setup.engine->performOnNotificationThread([&] { engineSeen = setup.player->engine() != nullptr; }));
        EXPECT_TRUE(setup.engine->performOnNotificationThread([&] { setup.player->stop(); }));
        setup.engine.reset();

        EXPECT_EQ(ran.load(), taken.load());
        EXPECT_FALSE(refusedKept);
        EXPECT_FALSE(engineSeen);
        // The stop found no engine and ran the completion at once, on the notification thread.
        EXPECT_EQ(completion.once(), 1);
        EXPECT_EQ(completion.onTestThread(), 0);
    }
}

}  // namespace
