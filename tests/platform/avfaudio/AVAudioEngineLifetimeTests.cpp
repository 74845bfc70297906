// Engines made, run and dropped many times in one process, from the test thread and from
// their own notification thread.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <set>
#include <string>

#include "EngineTestSupport.h"

namespace {

enum class LastReference {
    testThreadWhileRunning,  // dropped while rendering
    testThreadAfterStop,
    fileCompletion,  // a played file's completion handler drops it
    stopCompletion,  // the completion a stop hands to the notification thread drops it
    queuedWork,      // work queued on the notification thread drops it
};

// One engine with a player playing `file` into the main mixer, rendered by hand.
struct PlayingEngine : OfflineEngine {
    explicit PlayingEngine(const AVAudioFilePtr& file) : player(AVAudioPlayerNode::make()) {
        engine->attachNode(player);
        EXPECT_TRUE(engine->connect(player, engine->mainMixerNode(), file->processingFormat()));
    }
    AVAudioPlayerNodePtr player;
};

// Runs one engine's life and drops it the given way; true once the engine is gone.
bool liveAndDrop(const AVAudioFilePtr& file, LastReference how) {
    std::weak_ptr<AVAudioEngine> watched;
    std::promise<void> dropped;
    auto gone = dropped.get_future();
    {
        PlayingEngine setup(file);
        watched = setup.engine;
        // The handler's holder takes the engine over; dropping it there ends the engine on
        // its notification thread.
        auto holder = std::make_shared<AVAudioEnginePtr>();
        auto dropHere = [holder, &dropped] {
            holder->reset();
            dropped.set_value();
        };
        const bool byHandler = how == LastReference::fileCompletion || how == LastReference::stopCompletion;
        setup.player->scheduleFile(file, nullptr, byHandler ? AVAudioNodeCompletionHandler(dropHere) : nullptr);
        NSErrorPtr error;
        EXPECT_TRUE(setup.engine->start(&error));
        setup.player->play();
        if (how == LastReference::fileCompletion) {
            // The file is shorter than the player reads ahead: its data is consumed in the
            // first render cycle, and the engine may go as soon as that cycle has ended.
            *holder = std::move(setup.engine);
            setup.render(512);
        } else {
            setup.render(1024);
        }
        switch (how) {
        case LastReference::testThreadWhileRunning:
            setup.engine.reset();
            dropped.set_value();
            break;
        case LastReference::testThreadAfterStop:
            setup.player->stop();
            setup.engine->stop();
            setup.engine.reset();
            dropped.set_value();
            break;
        case LastReference::fileCompletion: break;
        case LastReference::stopCompletion:
            *holder = std::move(setup.engine);
            setup.player->stop();
            break;
        case LastReference::queuedWork: {
            AVAudioEngine* engine = setup.engine.get();
            *holder = std::move(setup.engine);
            EXPECT_TRUE(engine->performOnNotificationThread(dropHere));
            break;
        }
        }
        // The player outlives its engine here; the driver is only rendered by hand.
    }
    if (gone.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return false;
    // A handler that dropped the engine has returned once the engine is gone.
    for (int i = 0; i < 10000 && !watched.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return watched.expired();
}

TEST(EngineLifetime, EnginesEndCleanlyHoweverTheLastReferenceGoes) {
    TempFolder folder;
    auto file = toneFile(folder, "short.wav", 48000, 2, 0.1);
    // Longer than the player reads ahead: the stop finds its completion still to run.
    auto longer = toneFile(folder, "long.wav", 48000, 2, AVAudioPlayerNode::kReadAheadSeconds + 0.5);
    ASSERT_TRUE(file && longer);
    const LastReference ways[] = {LastReference::testThreadWhileRunning, LastReference::testThreadAfterStop,
                                  LastReference::fileCompletion, LastReference::stopCompletion,
                                  LastReference::queuedWork};
    for (int cycle = 0; cycle < 500; ++cycle) {
        const LastReference how = ways[cycle % std::size(ways)];
        ASSERT_TRUE(liveAndDrop(how == LastReference::stopCompletion ? longer : file, how))
            << "cycle " << cycle << ", way " << int(how);
    }
}

// The ids of the process's threads now.
std::set<std::string> threadIds() {
    std::set<std::string> ids;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec))
        ids.insert(task.path().filename().string());
    return ids;
}

// An engine that is only made and given nodes (as a unit's start-up diagnostics do) runs
// no thread of its own; work queued on one that never ran still runs, on a thread that
// starts for it and ends with the engine.
TEST(EngineLifetime, AnEngineStartsItsNotificationThreadOnlyWhenItNeedsIt) {
    const auto before = threadIds();
    auto isNew = [&before](const std::string& id) { return !before.count(id); };
    {
        auto engine = AVAudioEngine::make();
        auto player = AVAudioPlayerNode::make();
        engine->attachNode(player);
        engine->detachNode(player);
        const auto made = threadIds();
        EXPECT_EQ(std::count_if(made.begin(), made.end(), isNew), 0);
    }

    auto engine = AVAudioEngine::make();
    std::promise<std::string> ran;
    ASSERT_TRUE(engine->performOnNotificationThread([&ran] { ran.set_value(std::to_string(gettid())); }));
    auto where = ran.get_future();
    ASSERT_EQ(where.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const std::string notifier = where.get();
    EXPECT_NE(notifier, std::to_string(gettid()));
    EXPECT_TRUE(isNew(notifier));
    engine.reset();
    // A joined thread can stay listed for a moment after its join returned.
    const std::filesystem::path task = "/proc/self/task/" + notifier;
    for (int i = 0; i < 5000 && std::filesystem::exists(task); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(std::filesystem::exists(task));
}

TEST(EngineLifetime, TheProcessExitsCleanlyWithAnEngineStillRunning) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempFolder folder;
    auto file = toneFile(folder, "loop.wav", 48000, 2, 0.05);
    ASSERT_TRUE(file);
    EXPECT_EXIT(
        {
            auto engine = AVAudioEngine::make();
            engine->setOutputDriver(AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::realTime));
            auto player = AVAudioPlayerNode::make();
            engine->attachNode(player);
            engine->connect(player, engine->mainMixerNode(), file->processingFormat());
            // Each pass schedules the next, so completions keep arriving up to the exit.
            std::function<void()> again = [&] { player->scheduleFile(file, nullptr, again); };
            again();
            engine->start(nullptr);
            player->play();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
