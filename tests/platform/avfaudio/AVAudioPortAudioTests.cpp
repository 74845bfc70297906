#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "EngineTestSupport.h"

// Plays on the machine's default output device; machines without one skip.
TEST(AVAudioPortAudioDriver, PlaysHalfASecondOnTheDefaultDevice) {
    NSErrorPtr error;
    auto driver = AVAudioPortAudioDriver::openDefault(&error);
    if (!driver) GTEST_SKIP() << "No sound device: " << (error ? error->localizedDescription() : std::string());
    EXPECT_TRUE(driver->format()->isStandard());
    TempFolder folder;
    auto engine = AVAudioEngine::make();
    engine->setOutputDriver(driver);
    auto file = toneFile(folder, "tone.wav", 44100, 2, 0.5, 440);
    auto player = AVAudioPlayerNode::make();
    engine->attachNode(player);
    ASSERT_TRUE(engine->connect(player, engine->mainMixerNode(), file->processingFormat()));
    CompletionCounter completions;
    player->scheduleFile(file, nullptr, completions.handler());
    ASSERT_TRUE(engine->start(&error)) << error->localizedDescription();
    player->play();
    EXPECT_EQ(completions.waitFor(1), 1);
    // The completion may run before the device's render cycle that consumed the file has
    // noted the player's time: that time is waited for itself (a generous bound only keeps
    // a hang from lasting).
    const auto noted = [&] { return player->lastRenderTime() != nullptr; };
    for (int i = 0; i < 1000 && !noted(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(noted());
    engine->stop();
}
