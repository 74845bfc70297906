/*
 * Checks how the text of QBP_AUDIO_OUTPUT becomes an AVAudioOutputChoice, and how the choice set
 * process-wide through AVAudioOutputChoose decides which driver makeDefault builds. Offline and
 * WAV choices give the offline driver in 48 kHz stereo. The default device may fall back to that
 * driver with a logged line. An opened device is handed out once, and then the choice resets.
 */
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "avfaudio/AVAudioOutputChoice.h"
#include "avfaudio/AVAudioOutputDriver.h"
#include "foundation/Print.h"

// The text a script puts in QBP_AUDIO_OUTPUT, as the choice it names.
TEST(AVAudioOutputChoice, TheEnvironmentsTextNamesAChoice) {
    using Kind = AVAudioOutputChoice::Kind;
    struct Case {
        std::string text;
        Kind kind;
        std::string wavPath;
    } cases[] = {{"offline", Kind::offline, ""},
                 {"wav:/tmp/out.wav", Kind::wavFile, "/tmp/out.wav"},
                 {"", Kind::defaultDevice, ""},
                 {"speakers", Kind::defaultDevice, ""},
                 {"OFFLINE", Kind::defaultDevice, ""}};
    // Only the exact lowercase word offline and the wav: prefix are recognized. Empty, unknown or
    // uppercase text falls back to the default device, and the path is whatever follows wav:.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const AVAudioOutputChoice choice = AVAudioOutputChoice::fromText(c.text);
        EXPECT_EQ(choice.kind, c.kind);
        EXPECT_EQ(choice.wavPath, c.wavPath);
    }
}

TEST(AVAudioOutputDriver, TheOutputChoiceChoosesTheDefaultDriver) {
    using Kind = AVAudioOutputChoice::Kind;
    TempFolder folder;
    const std::string wav = (folder.path() / "out.wav").string();
    struct Case {
        const char* name;
        AVAudioOutputChoice choice;
        bool offline;
    } cases[] = {{"offline", AVAudioOutputChoice::offline(), true},
                 {"wav file", AVAudioOutputChoice::wavFile(wav), true},
                 {"default device", {}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AVAudioOutputChoose(c.choice);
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
        // Starting and stopping the driver is enough to create the WAV file at the chosen path.
        if (c.choice.kind == Kind::wavFile) {
            ASSERT_TRUE(driver->start([](AUAudioFrameCount, float* const*) {}, nullptr));
            driver->stop();
            EXPECT_TRUE(std::filesystem::exists(wav));
        }
    }
    // A device the program opened goes to the next driver made, and only to it.
    auto opened = AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::manual);
    AVAudioOutputChoose(AVAudioOutputChoice::openedDevice(opened));
    // Once handed out, the choice reads back as the default device with no device attached.
    EXPECT_EQ(AVAudioOutputDriver::makeDefault(), opened);
    EXPECT_EQ(AVAudioOutputChosen().kind, Kind::defaultDevice);
    EXPECT_EQ(AVAudioOutputChosen().device, nullptr);
    // The shared choice is left at offline rather than at the opened device.
    AVAudioOutputChoose(AVAudioOutputChoice::offline());
}
