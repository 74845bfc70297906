// The extension manager whose load of the plug-in is held: the plug-in's component as one of
// this process, whose factory waits at a gate. Registered components come before those of
// bundles, so the manager's search finds this one.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "app/engine/AUExtensionManager.h"
#include "audiotoolbox/AUAudioUnit.h"
#include "avfaudio/AVAudioOutputChoice.h"
#include "foundation/Print.h"
#include "support/AppTake.h"
#include "support/AudioOutputScope.h"
#include "support/SoundFile.h"
#include "support/TempFolder.h"

namespace {

class HeldLoad {
public:
    HeldLoad() {
        const AudioComponentDescription phaser{fourCharCode("aumf"), fourCharCode("qBrp"), fourCharCode("VKRN"), 0, 0};
        AUAudioUnit::registerSubclass(
            [this](const AudioComponentDescription& d, AudioComponentInstantiationOptions o, NSErrorPtr* e) {
                std::unique_lock lock(mutex_);
                held_ = true;
                changed_.notify_all();
                changed_.wait(lock, [this] { return open_; });
                auto unit = AUAudioUnit::make<AUAudioUnit>(d, o, e);
                made_ = unit;
                madeOne_ = true;
                return unit;
            },
            phaser, "VKRN: Quolt Brin Phaser Extension", 1);
    }
    // A load still held goes on, so that none outlives the test.
    ~HeldLoad() { open(); }
    HeldLoad(const HeldLoad&) = delete;
    HeldLoad& operator=(const HeldLoad&) = delete;

    // Whether a load reached the gate within `bound`.
    bool awaitHeld(std::chrono::seconds bound) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [this] { return held_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Whether the load has made its unit and nothing holds it any more.
    bool madeAndLetGo() {
        std::lock_guard lock(mutex_);
        return madeOne_ && made_.expired();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false, open_ = false, madeOne_ = false;
    std::weak_ptr<AUAudioUnit> made_;
};

// Whether this process holds `path` open.
bool openHere(const std::filesystem::path& path) {
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unread;
        if (std::filesystem::read_symlink(fd.path(), unread) == path) return true;
    }
    return false;
}

// Until `done()` holds, looking every 10 ms; a generous bound only keeps a broken manager
// from hanging the test.
template <class Done>
bool awaitState(Done done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!done() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

}  // namespace

// A manager that ends while its load is held (a slow plug-in as the app's run ends) lets its
// engine go, and with it the sound file, at once: the load holds it weakly. The unit the
// load delivers later finds no manager, and is let go.
TEST(HeldLoad, AManagerThatEndsWhileItsLoadIsHeldLetsItsEngineAndSoundFileGo) {
    TempFolder folder;
    const std::filesystem::path wav = folder.path() / "take.wav";
    AudioOutputScope output;
    AVAudioOutputChoose(AVAudioOutputChoice::wavFile(wav.string()));
    HeldLoad load;
    StdoutCapture quiet;
    auto manager = AUExtensionManager::make(nullptr);
    manager->auEngine->resourceFolder = QBP_DEMO_AUDIO_DIR;
    ASSERT_TRUE(load.awaitHeld(std::chrono::minutes(2)));

    // Play before the plug-in comes, until a tenth of a second is on disk; then the end of a
    // run, as the app's own: the player settled and its sound file finished.
    ASSERT_TRUE(manager->togglePlayback());
    ASSERT_TRUE(awaitState([&] {
        std::error_code error;
        const auto bytes = std::filesystem::file_size(wav, error);
        return !error && bytes > AppTake::kHeaderBytes + AppTake::kRate / 10 * AppTake::kFrameBytes;
    }));
    manager->auEngine->settle();
    ASSERT_TRUE(manager->auEngine->finishOutput({}));
    DispatchQueue::main().drain();
    const std::weak_ptr<AUEnginePlayer> engine = manager->auEngine;
    ASSERT_TRUE(openHere(wav));

    manager.reset();
    EXPECT_TRUE(engine.expired());
    EXPECT_FALSE(openHere(wav));
    EXPECT_TRUE(readSoundFile(wav.string()));

    load.open();
    EXPECT_TRUE(awaitState([&] { return load.madeAndLetGo(); }));
}
