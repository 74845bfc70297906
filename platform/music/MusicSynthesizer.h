#pragma once
// The music player's General MIDI synthesizer: FluidSynth on a GM SoundFont, sounding
// through an output driver (by default the engine's: PortAudio's device, or offline as
// the process's output choice says). Part of the media library, which registers it as every music
// player's output when it is loaded.
//
// Events are sent on the driver's render thread at their sample frame, counted from the
// start; the render thread neither allocates nor locks, and publishes how many frames it
// rendered, which is the player's time. prepare, start and stop come from one thread at
// a time (the player's lock).

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "avfaudio/AVAudioOutput.h"
#include "foundation/NSError.h"
#include "music/MusicPlayer.h"

struct _fluid_hashtable_t;
struct _fluid_synth_t;

class MusicSynthesizer final : public MusicPlayerOutput {
public:
    // Null, with the reason, when no SoundFont is found or FluidSynth refuses it.
    static std::unique_ptr<MusicSynthesizer> make(std::shared_ptr<AVAudioOutputDriver> driver, NSErrorPtr* outError);
    ~MusicSynthesizer() override;

    bool prepare() override;
    bool start(std::vector<MusicPlayerEvent> events) override;
    void stop() override;
    double secondsPlayed() const override;  // [any]

    MusicSynthesizer(std::shared_ptr<AVAudioOutputDriver> driver, _fluid_hashtable_t* settings, _fluid_synth_t* synth);

private:
    struct Timed {
        uint64_t frame;
        MusicPlayerEvent event;
    };
    void render(AUAudioFrameCount frames, float* const* out);  // [render]
    void send(const MusicPlayerEvent& event);                  // [render]
    void write(float* const* out, AUAudioFrameCount offset, AUAudioFrameCount frames);

    std::shared_ptr<AVAudioOutputDriver> driver_;
    _fluid_hashtable_t* settings_;
    _fluid_synth_t* synth_;
    std::vector<Timed> events_;
    std::size_t next_ = 0;
    uint64_t position_ = 0;            // [render] frames since the start
    std::atomic<uint64_t> played_{0};  // the same, published after each render call
    const double sampleRate_;
    bool started_ = false;
    std::vector<float> left_, right_;
};

// The SoundFont players use: QBP_SOUNDFONT, else the first of Debian's GM SoundFonts
// found; empty when there is none.
std::string MusicSynthesizerSoundFontPath();

// Makes the driver of each synthesizer made for a player; empty restores the default
// output (`AVAudioOutputDriver::makeDefault`).
void MusicSynthesizerSetDriverMaker(std::function<std::shared_ptr<AVAudioOutputDriver>()> maker);
