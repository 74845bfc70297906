#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>
#include <vector>

#include "support/AppTake.h"
#include "support/FailureOutcome.h"
#include "support/FileSizeLimit.h"
#include "support/OneCoreInTurn.h"
#include "support/Phaser.h"
#include "support/SoundFile.h"
#include "support/TempFolder.h"
#include "support/TextLines.h"

#include "app/engine/AUEnginePlayer.h"
#include "avfaudio/AVAudioOutputDriver.h"
#include "avfaudio/AVAudioSession.h"
#include "foundation/Print.h"

namespace {

struct Reports : AUEnginePlayerDelegate {
    std::vector<std::string> log;
    void onPlayerStateChanged(bool playing) override { log.push_back(playing ? "playing" : "stopped"); }
    void onFileSelect(const std::string& file) override { log.push_back("file " + file); }
    void onLoop(int64_t count) override { log.push_back("loop " + std::to_string(count)); }
    void onOutputFailed(const std::string& path, const std::string& reason, const std::string& outcome) override {
        log.push_back("failed " + path + ": " + reason + " (" + outcome + ")");
    }
};

std::string demo(int n) { return std::string(QBP_DEMO_AUDIO_DIR) + "/" + std::to_string(n) + ".m4a"; }

class EnginePlayer : public testing::Test {
protected:
    void SetUp() override {
        driver = AVAudioOfflineDriver::make();
        player = std::make_shared<AUEnginePlayer>();
        player->engine->setOutputDriver(driver);
        player->resourceFolder = QBP_DEMO_AUDIO_DIR;
        player->drawFileNumber = [this] { return pick; };
        reports = std::make_shared<Reports>();
        player->delegate = reports;
    }
    void TearDown() override {
        StdoutCapture quiet;
        player->finalize();
        DispatchQueue::main().drain();
    }
    // Puts an offline output in place that also writes what it renders to `wav`.
    void writeSoundFile(const std::filesystem::path& wav) {
        driver = AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::manual, wav.string());
        player->engine->setOutputDriver(driver);
    }
    // Renders until `frames` have passed; the left channel goes to `left` when given.
    void render(AUAudioFrameCount frames, std::vector<float>* left = nullptr) {
        AVAudioPCMBuffer buffer(driver->format(), 512);
        for (AUAudioFrameCount done = 0; done < frames; done += 512) {
            ASSERT_TRUE(driver->render(buffer, 512));
            if (left) left->insert(left->end(), buffer.floatChannelData()[0], buffer.floatChannelData()[0] + 512);
        }
    }

    std::shared_ptr<AVAudioOfflineDriver> driver;
    std::shared_ptr<AUEnginePlayer> player;
    std::shared_ptr<Reports> reports;
    int pick = 1;
};

}  // namespace

TEST_F(EnginePlayer, PlaysLoopsAndStops) {
    StdoutCapture capture;
    EXPECT_TRUE(player->toggle());
    DispatchQueue::main().drain();
    EXPECT_EQ(splitLines(capture.take()),
              (std::vector<std::string>{
                  "AUEnginePlayer: Audio file at '" + demo(1) + "' was selected for loading into the player.",
                  "AUEnginePlayer: The player was connected to the mainMixerNode.", demo(1),
                  "AUEnginePlayer: Audio session was set active.", "AUEnginePlayer: Audio engine starting."}));
    EXPECT_EQ(reports->log, (std::vector<std::string>{"file " + demo(1), "playing"}));

    // Two passes of the file: counts 0 and 1 to the delegate, 1 and 2 in the log.
    const auto frames = AUAudioFrameCount(player->file()->length());
    for (size_t reported : {3u, 4u}) {
        render(frames + 1024);
        // The loop's report comes from the state queue; a bound only keeps a hang from lasting.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (reports->log.size() < reported && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            DispatchQueue::main().drain();
        }
        // The state queue posts the report before it schedules the next pass: a read through
        // that queue returns once the item that posted it has scheduled the pass, before the
        // render goes on.
        player->file();
    }
    const std::string looped = "AUEnginePlayer: Current audio file '" + demo(1) + "' looped: ";
    EXPECT_EQ(splitLines(capture.take()), (std::vector<std::string>{looped + "1.", looped + "2."}));
    EXPECT_EQ(reports->log, (std::vector<std::string>{"file " + demo(1), "playing", "loop 0", "loop 1"}));

    EXPECT_FALSE(player->toggle());
    DispatchQueue::main().drain();
    EXPECT_EQ(splitLines(capture.take()), (std::vector<std::string>{"AUEnginePlayer: Audio session was set active.",
                                                                    "AUEnginePlayer: Audio engine stopping."}));
    EXPECT_EQ(reports->log.back(), "stopped");
    // Stopped: nothing is counted or scheduled again, and a second stop reports nothing,
    // once the engine's threads and the state queue have run what they were given.
    player->stop();
    player->settle();
    DispatchQueue::main().drain();
    EXPECT_EQ(capture.take(), "");
    EXPECT_EQ(reports->log.size(), 5u);
}

// An output whose thread renders a first block as soon as it starts, before its start has
// returned, as a device's may: it keeps the loudest sample of each start's first block.
class FirstBlockOutput : public AVAudioOutputDriver {
public:
    AVAudioFormatPtr format() const override { return AVAudioFormat::standardFormat(48000, 2); }
    bool start(RenderFunction render, NSErrorPtr*) override {
        std::vector<float> left(512), right(512);
        float* const out[] = {left.data(), right.data()};
        std::thread([&] { render(512, out); }).join();
        float loudest = 0;
        for (const auto* channel : {&left, &right})
            for (float sample : *channel) loudest = std::max(loudest, std::abs(sample));
        firstBlocks.push_back(loudest);
        return true;
    }
    void stop() override {}
    std::string name() const override { return "first block"; }
    std::vector<float> firstBlocks;
};

// Play, and Play again after Stop, sound from the first block the output renders: a take
// that Stop paused goes on without a stretch of silence where it continues.
TEST_F(EnginePlayer, EveryPlayIsHeardFromTheFirstBlockRendered) {
    StdoutCapture quiet;
    const auto output = std::make_shared<FirstBlockOutput>();
    player->engine->setOutputDriver(output);
    for (int press = 0; press < 3; ++press) {
        ASSERT_TRUE(player->toggle());
        EXPECT_FALSE(player->toggle());
    }
    DispatchQueue::main().drain();
    ASSERT_EQ(output->firstBlocks.size(), 3u);
    for (float loudest : output->firstBlocks) EXPECT_GT(loudest, std::ldexp(1.0f, -24));  // above -144 dBFS
}

// The app's player whose state queue schedules every pass of the loop half a second late,
// as a busy machine may.
class LateLoopPlayer : public AUEnginePlayer {
protected:
    void scheduleEffectLoop() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        AUEnginePlayer::scheduleEffectLoop();
    }
};

// The demo loop played in real time into a sound file, each pass scheduled half a second
// late: the player consumes a file's data early enough that no seam opens a stretch of
// digital silence longer than 5 ms, and the passes are counted as before, one a pass.
TEST(EnginePlayerLoop, NoSeamOpensAGapWhenTheNextPassIsScheduledLate) {
    StdoutCapture quiet;
    TempFolder folder;
    const auto wav = folder.path() / "take.wav";
    auto player = std::make_shared<LateLoopPlayer>();
    player->engine->setOutputDriver(AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::realTime, wav.string()));
    player->resourceFolder = QBP_DEMO_AUDIO_DIR;
    player->drawFileNumber = [] { return 38; };  // the shortest loop: the most seams a second
    auto reports = std::make_shared<Reports>();
    player->delegate = reports;
    ASSERT_TRUE(player->toggle());
    const auto loop = AVAudioFramePosition(player->file()->length());
    ASSERT_LT(loop, AppTake::kRate * 21 / 10);
    // Five seams: until the sixth pass is counted (a bound only keeps a hang from lasting).
    constexpr int64_t kPasses = 6;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (player->loopCount() < kPasses && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        DispatchQueue::main().drain();
    }
    player->settle();
    ASSERT_TRUE(player->finishOutput());
    DispatchQueue::main().drain();
    const int64_t counted = player->loopCount();
    ASSERT_GE(counted, kPasses);

    const auto take = readSoundFile(wav.string());
    ASSERT_TRUE(take);
    EXPECT_LE(longestSilenceWithin(*take), 240u);  // 5 ms at 48 kHz
    // One count a pass whose data the player consumed: every pass that played out, and at
    // most the one that was playing.
    const double passes = double(take->info.frames) / double(loop);
    EXPECT_GE(double(counted), std::floor(passes) - 1);
    EXPECT_LE(double(counted), std::ceil(passes));
    std::vector<std::string> told = {"file " + demo(38), "playing"};
    for (int64_t count = 0; count < counted; ++count) told.push_back("loop " + std::to_string(count));
    told.push_back("stopped");
    EXPECT_EQ(reports->log, told);
}

TEST_F(EnginePlayer, FailuresKeepThePlayerStoppedAndTheAppRunning) {
    StdoutCapture capture;
    // A missing demo file: nothing is loaded and no file is named.
    pick = 81;
    AVAudioSession::sharedInstance().failNextActivation(NSError::osStatus(561017449));
    EXPECT_FALSE(player->toggle());
    DispatchQueue::main().drain();
    const auto lines = splitLines(capture.take());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "AUEnginePlayer::ERROR: The audio file '81' was not found inside the resource folder for the app.");
    EXPECT_TRUE(lines[1].starts_with("AUEnginePlayer::ERROR: Could not set audio session active true. system error: "));
    EXPECT_EQ(reports->log, (std::vector<std::string>{"stopped"}));
    EXPECT_FALSE(player->fileURL());

    // An engine that does not start.
    pick = 2;
    driver->failNextStart(NSError::osStatus(-10851));
    EXPECT_FALSE(player->toggle());
    DispatchQueue::main().drain();
    EXPECT_TRUE(capture.take().find("AUEnginePlayer::ERROR: Could not start audio engine. error: ") !=
                std::string::npos);
    EXPECT_EQ(reports->log.back(), "stopped");

    // A file that does not open keeps the previous one and names only that.
    player->load(URL::fileURLWithPath("/nonexistent/x.m4a"));
    EXPECT_TRUE(capture.take().find("AUEnginePlayer::ERROR: Could not create AVAudioFile instance for URL "
                                    "'file:///nonexistent/x.m4a'. error: ") != std::string::npos);
    ASSERT_TRUE(player->fileURL());
    EXPECT_EQ(player->fileURL()->path(), demo(2));
}

// Play, Stop, Play, Stop with the offline output writing a file: the file holds both
// takes, the first one first, as they were rendered.
TEST_F(EnginePlayer, TheSoundFileKeepsEveryTakeInTheOrderPlayed) {
    TempFolder folder;
    const auto wav = folder.path() / "takes.wav";
    writeSoundFile(wav);
    StdoutCapture quiet;
    std::vector<std::vector<float>> takes;
    for (const auto& [loop, blocks] : {std::pair{1, 40}, {2, 30}}) {
        pick = loop;
        ASSERT_TRUE(player->toggle());
        render(AUAudioFrameCount(blocks * 512), &takes.emplace_back());
        ASSERT_FALSE(player->toggle());
    }
    DispatchQueue::main().drain();
    EXPECT_TRUE(player->finishOutput());
    // Two loops that tell the takes apart.
    ASSERT_NE(takes[1], std::vector<float>(takes[0].begin(), takes[0].begin() + std::ptrdiff_t(takes[1].size())));

    const auto sound = readSoundFile(wav.string());
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->info.frames, sf_count_t(takes[0].size() + takes[1].size()));
    std::vector<float> played = takes[0];
    played.insert(played.end(), takes[1].begin(), takes[1].end());
    EXPECT_TRUE(sound->channel(0) == played);
}

// A sound file that fails while a take plays reaches the delegate at once, on the main
// queue, with the file and the reason; the take plays on.
TEST_F(EnginePlayer, ASoundFileThatFailsIsReportedWhileTheTakePlays) {
    TempFolder folder;
    const auto wav = folder.path() / "take.wav";
    writeSoundFile(wav);
    StdoutCapture quiet;
    FileSizeLimit full(64 << 10);
    ASSERT_TRUE(player->toggle());
    render(40 * 512);
    const std::string failed = "failed " + wav.string() + ": File too large (";
    const auto reported = [&] { return reports->log.back().rfind(failed, 0) == 0; };
    for (int i = 0; i < 6000 && !reported(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        DispatchQueue::main().drain();
    }
    ASSERT_TRUE(reported()) << reports->log.back();
    EXPECT_EQ(reports->log.size(), 3u);
    EXPECT_EQ(reports->log[0], "file " + demo(1));
    EXPECT_EQ(reports->log[1], "playing");
    const std::string& line = reports->log.back();
    const std::string outcome = line.substr(failed.size(), line.size() - failed.size() - 1);  // within "(...)"
    EXPECT_TRUE(tellsWhatBecameOf(outcome, "the file is removed")) << outcome;
    EXPECT_TRUE(goneAsSaid(outcome, wav));
    EXPECT_TRUE(player->isPlaying());
    // At the end of the run the failure stands, whatever the output is.
    player->settle();
    EXPECT_FALSE(player->finishOutput());
}

TEST_F(EnginePlayer, MidiOutputLines) {
    StdoutCapture capture;
    const uint8_t bytes[3] = {144, 60, 100};
    EXPECT_EQ(player->midiOutBlock(512, 0, 3, bytes), noErr);
    EXPECT_EQ(capture.text(), "");  // printed on the main queue only
    EXPECT_EQ(player->midiOutBlock(7, 1, 2, bytes), noErr);
    DispatchQueue::main().drain();
    EXPECT_EQ(splitLines(capture.take()),
              (std::vector<std::string>{"AUEnginePlayer: MIDI event from audio unit at: 512, data: 144, 60, 100",
                                        "AUEnginePlayer::WARNING: The MIDI data length is not as expected.",
                                        "AUEnginePlayer: MIDI event from audio unit at: 7, data: 144, 60, 0"}));
}

TEST_F(EnginePlayer, ConnectingNoUnitResetsTheLoopOnce) {
    StdoutCapture capture;
    bool completed = false;
    player->connect(nullptr, [&] { completed = true; });
    EXPECT_TRUE(completed);
    EXPECT_EQ(splitLines(capture.take()),
              (std::vector<std::string>{
                  "AUEnginePlayer::WARNING: Function connect() with argument 'nil' causes disconnection.",
                  "AUEnginePlayer: ERROR: There is a problem with the audio file processing format.",
                  "AUEnginePlayer: The audio unit was set to 'nil'."}));
}

TEST_F(EnginePlayer, ThePlugInChangesWhatIsPlayed) {
    StdoutCapture quiet;
    auto unit = instantiatePhaser();
    ASSERT_TRUE(unit);
    player->connect(unit);
    pick = 3;
    ASSERT_TRUE(player->toggle());

    // Two seconds of output against the file itself, which the player alone would give.
    const AUAudioFrameCount frames = 96000;
    AVAudioPCMBuffer buffer(driver->format(), 512);
    const auto& dry = player->file()->samples()->channels[0];
    ASSERT_GE(dry.size(), size_t(frames));
    double dryEnergy = 0, difference = 0;
    for (AUAudioFrameCount done = 0; done < frames; done += 512) {
        ASSERT_TRUE(driver->render(buffer, 512));
        for (AUAudioFrameCount i = 0; i < 512; ++i) {
            const double d = dry[done + i], w = buffer.floatChannelData()[0][i];
            dryEnergy += d * d;
            difference += (w - d) * (w - d);
        }
    }
    ASSERT_GT(dryEnergy, 0);
    EXPECT_GT(difference / dryEnergy, 0.05);
    player->finalize();
    DispatchQueue::main().drain();
}

// The plug-in replaced while the player plays, as a unit that comes late is wired in: the
// player pauses, the old unit is detached, the new one is wired in between the player and
// the main mixer in the file's format and the player plays again, all before the completion
// runs, with the log lines in that order. The render thread takes turns with the caller on
// one core (the connect runs on the caller's thread, the state queue being idle), so it
// renders while the graph changes only where the change waits: the take's seam holds at
// most one block of digital silence.
TEST_F(EnginePlayer, AUnitReplacedWhileThePlayerPlaysIsWiredInBeforeItsCompletion) {
    const AVAudioUnitPtr first = instantiatePhaser(), second = instantiatePhaser();
    ASSERT_TRUE(first && second);
    TempFolder folder;
    const auto wav = folder.path() / "take.wav";
    OneCoreInTurn inTurn;  // outlives the engine's threads, which start while it lives
    if (!inTurn.refused.empty()) GTEST_SKIP() << "the system refuses " << inTurn.refused;
    player->engine->setOutputDriver(AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::realTime, wav.string()));
    StdoutCapture capture;
    player->connect(first);
    pick = 3;  // four seconds: no pass ends within the take and what the player reads ahead
    ASSERT_TRUE(player->toggle());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    capture.take();

    struct Seen {
        bool playing = false;
        bool firstAttached = true;
        std::vector<AVAudioEngine::Connection> connections;
        std::string said;
    } seen;
    player->connect(second, [&] {
        seen.playing = player->player()->isPlaying();
        seen.firstAttached = player->engine->isAttached(first);
        seen.connections = player->engine->connections();
        seen.said = capture.text();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    player->settle();
    ASSERT_TRUE(player->finishOutput());
    DispatchQueue::main().drain();

    // Paused, not stopped: the player kept its place in the file, so no pass of the loop ended.
    EXPECT_EQ(reports->log, (std::vector<std::string>{"file " + demo(3), "playing", "stopped"}));
    EXPECT_TRUE(seen.playing);
    EXPECT_FALSE(seen.firstAttached);
    const auto format = player->file()->processingFormat();
    const auto wiredIn = [&](const AVAudioNodePtr& source, const AVAudioNodePtr& destination) {
        return std::any_of(seen.connections.begin(), seen.connections.end(), [&](const auto& c) {
            return c.source == source && c.destination == destination && c.format && *c.format == *format;
        });
    };
    EXPECT_TRUE(wiredIn(player->player(), second));
    EXPECT_TRUE(wiredIn(second, player->engine->mainMixerNode()));
    // The player's own lines, among those of the units.
    std::vector<std::string> playersLines;
    for (const auto& line : splitLines(seen.said))
        if (line.starts_with("AUEnginePlayer")) playersLines.push_back(line);
    EXPECT_EQ(playersLines,
              (std::vector<std::string>{"AUEnginePlayer: A new audio unit will be connected.",
                                        "AUEnginePlayer: Audio unit was disconnecting and detaching.",
                                        "AUEnginePlayer: The audio unit reports MIDI output names. Assigning a "
                                        "handling block.",
                                        "AUEnginePlayer: Audio unit was attached.",
                                        "AUEnginePlayer: Audio Unit was connected to the player.",
                                        "AUEnginePlayer: Audio Unit was connected to the main mixer."}));
    const auto take = readSoundFile(wav.string());
    ASSERT_TRUE(take);
    EXPECT_GT(take->info.frames, AppTake::kRate * 8 / 10);
    EXPECT_LE(longestSilenceWithin(*take), 512u);
    // The player plays on to the end: the silence counted above lies between sounds.
    const auto lastQuarter = take->samples.end() - 2 * AppTake::kRate / 4;
    EXPECT_TRUE(std::any_of(lastQuarter, take->samples.end(), [](float s) { return std::fabs(s) >= 0x1p-24f; }));
}

TEST_F(EnginePlayer, AStateReportQueuedForADelegateThatIsGoneIsDropped) {
    struct Listener : AUEnginePlayerDelegate {
        std::shared_ptr<std::vector<std::string>> heard = std::make_shared<std::vector<std::string>>();
        void onPlayerStateChanged(bool playing) override { heard->push_back(playing ? "playing" : "stopped"); }
        void onFileSelect(const std::string&) override { heard->push_back("file"); }
        void onLoop(int64_t) override { heard->push_back("loop"); }
    };
    StdoutCapture quiet;
    auto listener = std::make_shared<Listener>();
    const auto heard = listener->heard;
    player->delegate = listener;
    // The file is reported at once; the state change waits on the main queue.
    EXPECT_TRUE(player->toggle());
    EXPECT_EQ(*heard, std::vector<std::string>{"file"});

    std::weak_ptr<Listener> gone = listener;
    listener.reset();
    ASSERT_TRUE(gone.expired()) << "the player does not keep its delegate";
    DispatchQueue::main().drain();
    EXPECT_EQ(*heard, std::vector<std::string>{"file"});
    EXPECT_TRUE(player->isPlaying());
}

// A completion that holds the player on the engine's notification thread lets it go
// before `settle` returns; the player then ends on the caller's thread.
TEST_F(EnginePlayer, SettleWaitsForTheEnginesThreadsToLetGoOfThePlayer) {
    StdoutCapture quiet;
    ASSERT_TRUE(player->toggle());
    std::promise<void> holding;
    std::promise<void> release;
    ASSERT_TRUE(
        player->engine->performOnNotificationThread([held = player, &holding, released = release.get_future().share()] {
            holding.set_value();
            released.wait();
        }));
    holding.get_future().wait();
    // Only a failure depends on the pause: without the wait, the player is still held
    // when `settle` returns.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release.set_value();
    });
    player->settle();
    // The reports the player queued for the main thread hold it too.
    DispatchQueue::main().drain();
    EXPECT_EQ(player.use_count(), 1);
    EXPECT_FALSE(player->isPlaying());
    releaser.join();
}
