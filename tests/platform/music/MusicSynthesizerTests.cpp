// The music player sounding through the General MIDI synthesizer, rendered offline into
// a WAV file and analysed by frequency.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "avfaudio/AVAudioOutputDriver.h"
#include "music/MusicPlayer.h"
#include "music/MusicSynthesizer.h"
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

double rms(const std::vector<float>& samples) {
    double sum = 0;
    for (float x : samples) sum += double(x) * x;
    return std::sqrt(sum / double(samples.size()));
}

// The left channel of a WAV file.
std::vector<float> readLeft(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return {};
    std::vector<float> frames(std::size_t(info.frames) * std::size_t(info.channels));
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    std::vector<float> left;
    for (std::size_t i = 0; i < frames.size(); i += std::size_t(info.channels)) left.push_back(frames[i]);
    return left;
}

void addChannelMessage(MusicTrack track, MusicTimeStamp beats, uint8_t status, uint8_t data1, uint8_t data2) {
    MIDIChannelMessage message{status, data1, data2, 0};
    ASSERT_EQ(MusicTrackNewMIDIChannelEvent(track, beats, &message), noErr);
}

void addNote(MusicTrack track, MusicTimeStamp beats, uint8_t channel, uint8_t key, float duration) {
    MIDINoteMessage note{channel, key, 100, 0, duration};
    ASSERT_EQ(MusicTrackNewMIDINoteEvent(track, beats, &note), noErr);
}

}  // namespace

TEST(MusicSynthesizer, FindsAGeneralMidiSoundFont) {
    EXPECT_FALSE(MusicSynthesizerSoundFontPath().empty());
}

// At 120 beats per minute a beat is half a second. Track one plays A4 (440 Hz) on
// channel 0; track two bends channel 1 up a whole tone before D5 (587.33 Hz), which so
// sounds as E5 (659.26 Hz), then turns channel 2 down to nothing before its note.
TEST(MusicSynthesizer, PlayerSoundsEveryTracksEventsOnItsChannelAtTheirTimes) {
    TempFolder folder;
    const std::string wav = (folder.path() / "player.wav").string();
    auto driver = AVAudioOfflineDriver::make(AVAudioOfflineDriver::Pacing::manual, wav,
                                             AVAudioFormat::standardFormat(kRate, 2), 512);
    MusicSynthesizerSetDriverMaker([driver] { return driver; });

    MusicSequence sequence;
    ASSERT_EQ(NewMusicSequence(&sequence), noErr);
    MusicTrack first, second;
    ASSERT_EQ(MusicSequenceNewTrack(sequence, &first), noErr);
    ASSERT_EQ(MusicSequenceNewTrack(sequence, &second), noErr);
    addChannelMessage(first, 0, 0xC0, 19, 0);  // church organ: sustains, stops at the release
    addNote(first, 0, 0, 69, 0.8f);
    addChannelMessage(second, 0, 0xC1, 19, 0);
    addChannelMessage(second, 3.5, 0xE1, 0x7F, 0x7F);  // full bend up: two semitones
    addNote(second, 4, 1, 74, 0.8f);
    addChannelMessage(second, 5.5, 0xC2, 19, 0);
    addChannelMessage(second, 5.5, 0xB2, 7, 0);  // channel volume off
    addNote(second, 6, 2, 69, 0.8f);

    MusicPlayer player;
    ASSERT_EQ(NewMusicPlayer(&player), noErr);
    ASSERT_EQ(MusicPlayerSetSequence(player, sequence), noErr);
    ASSERT_EQ(MusicPlayerStart(player), noErr);
    auto buffer = AVAudioPCMBuffer::make(driver->format(), 512);
    for (int block = 0; block < int(4 * kRate / 512); ++block) ASSERT_TRUE(driver->render(*buffer, 512));
    ASSERT_EQ(MusicPlayerStop(player), noErr);
    ASSERT_EQ(DisposeMusicPlayer(player), noErr);
    DisposeMusicSequence(sequence);
    MusicSynthesizerSetDriverMaker({});

    const std::vector<float> left = readLeft(wav);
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
