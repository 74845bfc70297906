#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "foundation/Print.h"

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
    ASSERT_TRUE(player->lastRenderTime());
    engine->stop();
}

TEST(AVAudioOutputDriver, TheEnvironmentChoosesTheDefaultDriver) {
    TempFolder folder;
    const std::string wav = (folder.path() / "out.wav").string();
    struct Case {
        std::string choice;  // empty: unset
        bool offline;
    } cases[] = {{"offline", true}, {"wav:" + wav, true}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        if (c.choice.empty()) unsetenv("QBP_AUDIO_OUTPUT");
        else setenv("QBP_AUDIO_OUTPUT", c.choice.c_str(), 1);
        StdoutCapture log;
        auto driver = AVAudioOutputDriver::makeDefault();
        ASSERT_TRUE(driver);
        if (c.offline) {
            EXPECT_EQ(driver->name(), "offline");
            EXPECT_EQ(*driver->format(), *AVAudioFormat::standardFormat(48000, 2));
        } else if (driver->name() == "offline") {
            // No device here: the paced offline driver, said in one line.
            EXPECT_EQ(log.text().rfind("AVAudioEngine: No sound device (", 0), 0u) << log.text();
        }
        if (c.choice.rfind("wav:", 0) == 0) {
            ASSERT_TRUE(driver->start([](AUAudioFrameCount, float* const*) {}, nullptr));
            driver->stop();
            EXPECT_TRUE(std::filesystem::exists(wav));
        }
    }
    setenv("QBP_AUDIO_OUTPUT", "offline", 1);
}
