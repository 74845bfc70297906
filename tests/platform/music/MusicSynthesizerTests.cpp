// The music player sounding through the General MIDI synthesizer, rendered offline into
// a WAV file and analysed by frequency.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <numbers>
#include <thread>
#include <vector>

#include "avfaudio/AVAudioOutputDriver.h"
#include "music/MusicPlayer.h"
#include "music/MusicSynthesizer.h"
#include "support/AudioOutputScope.h"
#include "support/MusicTracks.h"
#include "support/Signal.h"
#include "support/SoundFile.h"
#include "support/TempFolder.h"

namespace {

constexpr double kRate = 48000;

// Amplitude of the `frequency` component of `samples` (Goertzel).
double amplitudeAt(const std::vector<float>& samples, double frequency) {
    const double w = 2 * std::numbers::pi * frequency / kRate;
    double s1 = 0, s2 = 0;
    for (float x : samples) {
        const double s0 = x + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    return 2 * std::sqrt(std::max(power, 0.0)) / double(samples.size());
}

double hertzOf(uint8_t key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

// Eight organ notes on channel 0, one every half beat (a quarter second at the default
// 120 beats per minute) and held for most of it, each a few semitones from its neighbours.
constexpr uint8_t kMelody[] = {69, 73, 76, 81, 77, 72, 74, 79};
constexpr double kNoteSeconds = 0.25;

struct Melody {
    MusicSequence sequence = nullptr;
    Melody() {
        NewMusicSequence(&sequence);
        MusicTrack track = nullptr;
        MusicSequenceNewTrack(sequence, &track);
        addChannel(track, 0, 0xC0, 19, 0);
        for (std::size_t i = 0; i < std::size(kMelody); ++i)
            addNote(track, 0.5 * double(i), 0, kMelody[i], 100, 0.3f, 64);
    }
    ~Melody() { DisposeMusicSequence(sequence); }
};

double playerSeconds(MusicPlayer player, MusicSequence sequence) {
    MusicTimeStamp beats = 0;
    double seconds = -1;
    if (MusicPlayerGetTime(player, &beats) == noErr) MusicSequenceGetSecondsForBeats(sequence, beats, &seconds);
    return seconds;
}

}  // namespace

TEST(MusicSynthesizer, FindsAGeneralMidiSoundFont) { EXPECT_FALSE(MusicSynthesizerSoundFontPath().empty()); }

// At 120 beats per minute a beat is half a second. Track one plays A4 (440 Hz) on
// channel 0; track two bends channel 1 up a whole tone before D5 (587.33 Hz), which so
// sounds as E5 (659.26 Hz), then turns channel 2 down to nothing before its note.
TEST(MusicSynthesizer, PlayerSoundsEveryTracksEventsOnItsChannelAtTheirTimes) {
    TempFolder folder;
    const std::string wav = (folder.path() / "player.wav").string();
    auto driver = AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::manual, wav,
                                             AVAudioFormat::standardFormat(kRate, 2), 512);
    AudioOutputScope outputs;
    MusicSynthesizerSetDriverMaker([driver] { return driver; });

    MusicSequence sequence;
    ASSERT_EQ(NewMusicSequence(&sequence), noErr);
    MusicTrack first, second;
    ASSERT_EQ(MusicSequenceNewTrack(sequence, &first), noErr);
    ASSERT_EQ(MusicSequenceNewTrack(sequence, &second), noErr);
    addChannel(first, 0, 0xC0, 19, 0);  // church organ: sustains, stops at the release
    addNote(first, 0, 0, 69, 100, 0.8f, 64);
    addChannel(second, 0, 0xC1, 19, 0);
    addChannel(second, 3.5, 0xE1, 0x7F, 0x7F);  // full bend up: two semitones
    addNote(second, 4, 1, 74, 100, 0.8f, 64);
    addChannel(second, 5.5, 0xC2, 19, 0);
    addChannel(second, 5.5, 0xB2, 7, 0);  // channel volume off
    addNote(second, 6, 2, 69, 100, 0.8f, 64);

    MusicPlayer player;
    ASSERT_EQ(NewMusicPlayer(&player), noErr);
    ASSERT_EQ(MusicPlayerSetSequence(player, sequence), noErr);
    ASSERT_EQ(MusicPlayerStart(player), noErr);
    auto buffer = AVAudioPCMBuffer::make(driver->format(), 512);
    for (int block = 0; block < int(4 * kRate / 512); ++block) ASSERT_TRUE(driver->render(*buffer, 512));
    ASSERT_EQ(MusicPlayerStop(player), noErr);
    ASSERT_EQ(DisposeMusicPlayer(player), noErr);
    DisposeMusicSequence(sequence);

    const auto sound = readSoundFile(wav);
    ASSERT_TRUE(sound);
    const std::vector<float> left = sound->channel(0);
    ASSERT_GE(left.size(), std::size_t(4 * kRate));
    struct Window {
        const char* what;
        double from, to;  // seconds
        double sounding;  // Hz, 0 for near silence
        double other;     // Hz that must be weaker
    };
    const Window windows[] = {
        {"first track's note", 0.10, 0.35, 440.0, 659.26},
        {"rest after its release", 1.40, 1.95, 0, 0},
        {"second track's bent note", 2.10, 2.35, 659.26, 587.33},
        {"note on the silenced channel", 3.10, 3.35, 0, 0},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.what);
        const std::vector<float> part(left.begin() + std::ptrdiff_t(w.from * kRate),
                                      left.begin() + std::ptrdiff_t(w.to * kRate));
        if (w.sounding == 0) {
            EXPECT_LT(rms(part), 3e-4);
            continue;
        }
        const double at = amplitudeAt(part, w.sounding);
        EXPECT_GT(at, 0.003);
        EXPECT_GT(at, 4 * amplitudeAt(part, w.other));
    }
}

// The player's time is the sound it made: started with or without a preroll, its time at
// the stop is the length of the WAV file the paced output wrote. A prerolled player has
// its synthesizer made (the SoundFont loaded) and its file open, so its start makes and
// opens nothing: it only sets the output going.
TEST(MusicSynthesizer, PlayerTimeAtTheStopIsTheLengthOfWhatSounded) {
    struct Case {
        const char* name;
        bool preroll;
    };
    for (const Case c : {Case{"prerolled", true}, Case{"started without a preroll", false}}) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string wav = (folder.path() / "paced.wav").string();
        // Each synthesizer made for a player asks for its driver once, as it loads its SoundFont.
        std::atomic<int> made{0};
        AudioOutputScope outputs;
        MusicSynthesizerSetDriverMaker([wav, &made] {
            ++made;
            return AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::realTime, wav,
                                              AVAudioFormat::standardFormat(kRate, 2), 512);
        });
        Melody melody;
        MusicPlayer player;
        ASSERT_EQ(NewMusicPlayer(&player), noErr);
        ASSERT_EQ(MusicPlayerSetSequence(player, melody.sequence), noErr);
        if (c.preroll) {
            ASSERT_EQ(MusicPlayerPreroll(player), noErr);
        }
        EXPECT_EQ(made.load(), c.preroll ? 1 : 0);
        EXPECT_EQ(std::filesystem::exists(wav), c.preroll);
        ASSERT_EQ(MusicPlayerStart(player), noErr);
        EXPECT_EQ(made.load(), 1);
        EXPECT_TRUE(std::filesystem::exists(wav));
        // Until the output has sounded the first notes, however long a busy machine takes
        // (the minute only ends a wait for an output that never renders).
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (playerSeconds(player, melody.sequence) < 0.4 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(MusicPlayerStop(player), noErr);
        const double seconds = playerSeconds(player, melody.sequence);
        ASSERT_EQ(DisposeMusicPlayer(player), noErr);

        const auto sound = readSoundFile(wav);
        ASSERT_TRUE(sound);
        const double written = double(sound->info.frames) / kRate;
        EXPECT_GE(written, 0.4);
        EXPECT_NEAR(seconds, written, 0.020);
    }
}

// Stopped in the middle of the fifth note and started again at the same time, the player
// goes on where it was: every note sounds at its place in what was rendered.
TEST(MusicSynthesizer, StopThenStartAtTheSameTimePlaysOnWithoutAGap) {
    auto driver = AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::manual, {},
                                             AVAudioFormat::standardFormat(kRate, 2), 512);
    AudioOutputScope outputs;
    MusicSynthesizerSetDriverMaker([driver] { return driver; });
    Melody melody;
    MusicPlayer player;
    ASSERT_EQ(NewMusicPlayer(&player), noErr);
    ASSERT_EQ(MusicPlayerSetSequence(player, melody.sequence), noErr);

    std::vector<float> left;
    auto buffer = AVAudioPCMBuffer::make(driver->format(), 512);
    auto renderSeconds = [&](double seconds) {
        for (auto frames = AVAudioFrameCount(std::lround(seconds * kRate)); frames > 0;) {
            const AVAudioFrameCount n = std::min<AVAudioFrameCount>(frames, 512);
            ASSERT_TRUE(driver->render(*buffer, n));
            left.insert(left.end(), buffer->floatChannelData()[0], buffer->floatChannelData()[0] + n);
            frames -= n;
        }
    };
    ASSERT_EQ(MusicPlayerStart(player), noErr);
    renderSeconds(1.125);
    ASSERT_EQ(MusicPlayerStop(player), noErr);
    EXPECT_NEAR(playerSeconds(player, melody.sequence), 1.125, 1e-9);
    ASSERT_EQ(MusicPlayerStart(player), noErr);
    renderSeconds(2.0 - 1.125);
    ASSERT_EQ(MusicPlayerStop(player), noErr);
    EXPECT_NEAR(playerSeconds(player, melody.sequence), 2.0, 1e-9);
    ASSERT_EQ(DisposeMusicPlayer(player), noErr);

    ASSERT_EQ(left.size(), std::size_t(2 * kRate));
    for (std::size_t i = 0; i < std::size(kMelody); ++i) {
        SCOPED_TRACE("note " + std::to_string(i));
        const double from = kNoteSeconds * double(i) + 0.05, to = from + 0.07;
        const std::vector<float> part(left.begin() + std::ptrdiff_t(from * kRate),
                                      left.begin() + std::ptrdiff_t(to * kRate));
        const double at = amplitudeAt(part, hertzOf(kMelody[i]));
        EXPECT_GT(at, 0.003);
        if (i > 0) {
            EXPECT_GT(at, 4 * amplitudeAt(part, hertzOf(kMelody[i - 1])));
        }
        if (i + 1 < std::size(kMelody)) {
            EXPECT_GT(at, 4 * amplitudeAt(part, hertzOf(kMelody[i + 1])));
        }
    }
}

// A start without a preroll makes its output (which loads a SoundFont) outside the
// players' lock: while it does, the other players answer, and the starting player is not
// yet playing.
TEST(MusicSynthesizer, MakingAnOutputHoldsUpNoOtherPlayer) {
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    AudioOutputScope outputs;
    MusicSynthesizerSetDriverMaker([&entered, released] {
        entered.set_value();
        released.wait();
        return std::shared_ptr<AVAudioOutputDriver>(AVAudioOfflineDriver::make());
    });
    Melody melody;
    MusicPlayer starting, other;
    ASSERT_EQ(NewMusicPlayer(&starting), noErr);
    ASSERT_EQ(NewMusicPlayer(&other), noErr);
    ASSERT_EQ(MusicPlayerSetSequence(starting, melody.sequence), noErr);
    ASSERT_EQ(MusicPlayerSetSequence(other, melody.sequence), noErr);

    std::thread starter([&] { EXPECT_EQ(MusicPlayerStart(starting), noErr); });
    entered.get_future().wait();
    auto answers = std::async(std::launch::async, [&] {
        MusicTimeStamp time = -1;
        Boolean playing = true;
        return MusicPlayerSetTime(other, 2) == noErr && MusicPlayerGetTime(other, &time) == noErr && time == 2 &&
               MusicPlayerIsPlaying(starting, &playing) == noErr && !playing;
    });
    // Held up by the loading, the answers would wait until the release below.
    const bool answered = answers.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    release.set_value();
    starter.join();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(answers.get());
    Boolean playing = false;
    ASSERT_EQ(MusicPlayerIsPlaying(starting, &playing), noErr);
    EXPECT_TRUE(playing);
    EXPECT_EQ(DisposeMusicPlayer(starting), noErr);
    EXPECT_EQ(DisposeMusicPlayer(other), noErr);
}
