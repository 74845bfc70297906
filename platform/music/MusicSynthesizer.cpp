/*
 * Gives the music player a General MIDI synthesizer: a FluidSynth instance loaded with a SoundFont
 * renders the player's MIDI events into an output driver's buffers. make finds the SoundFont and
 * builds the settings and synth, and the constructor takes ownership of both and enters the object
 * in a process-wide set so an exit hook can stop it. start turns each event's seconds into a
 * sample frame and starts the driver with render as its callback. render sends each event once its
 * frame is reached, writes audio in spans between events, and publishes the frame count that
 * secondsPlayed reads.
 */
#include "music/MusicSynthesizer.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>

#include "foundation/Print.h"

namespace {

// write asks FluidSynth for at most this many frames at a time, the size of the left and right
// scratch buffers.
constexpr AUAudioFrameCount kChunkFrames = 1024;

// Guards driverMaker, which is set by MusicSynthesizerSetDriverMaker and read by makePlayerOutput.
std::mutex driverMakerLock;

// Lives for the process, as the store below: a player may still make its output on
// another thread while the statics end.
std::function<std::shared_ptr<AVAudioOutputDriver>()>& driverMaker() {
    static auto* maker = new std::function<std::shared_ptr<AVAudioOutputDriver>()>;
    return *maker;
}

// Every synthesizer between its constructor and its destructor, by address; `all` is only touched
// under `lock`.
struct LiveSynthesizers {
    std::mutex lock;
    std::set<MusicSynthesizer*> all;
};

// Synthesizers still alive at exit are stopped first, so no driver thread renders into
// a library being unloaded.
struct StopLiveSynthesizersAtExit {
    LiveSynthesizers* live;
    // Holds the set's lock while stopping, so a destructor running on another thread waits before
    // it removes its synthesizer.
    ~StopLiveSynthesizersAtExit() {
        std::lock_guard guard(live->lock);
        for (auto* synth : live->all) synth->stop();
    }
};

LiveSynthesizers& live() {
    // Never destroyed: synthesizers may still be made and dropped on other threads as the
    // statics end.
    static auto* shared = new LiveSynthesizers;
    // Built on the first call to live(), so its destructor runs at exit; the set it points to is
    // never freed, so the pointer stays valid then.
    static const StopLiveSynthesizersAtExit stopAtExit{shared};
    return *shared;
}

// FluidSynth's information and warning lines are not ours to print.
void quietLog(int, const char*, void*) {}

// The output maker registered with the player. With no maker set, the driver stays null and make
// falls back to the default driver. On failure it prints one line and returns null.
std::unique_ptr<MusicPlayerOutput> makePlayerOutput() {
    std::shared_ptr<AVAudioOutputDriver> driver;
    {
        std::lock_guard guard(driverMakerLock);
        // The maker is called under the lock, so a concurrent MusicSynthesizerSetDriverMaker
        // cannot replace it mid-call.
        if (const auto& maker = driverMaker()) driver = maker();
    }
    NSErrorPtr error;
    auto synth = MusicSynthesizer::make(std::move(driver), &error);
    if (!synth) print("MusicPlayer: No synthesizer (" + (error ? error->localizedDescription() : std::string()) + ").");
    return synth;
}

// The comma operator lets the registration initialize a namespace-scope constant, so it runs
// during this unit's static initialization.
const bool registered = (MusicPlayerSetOutputMaker(&makePlayerOutput), true);

}  // namespace

std::string MusicSynthesizerSoundFontPath() {
    // A non-empty variable wins without any check that the file exists; a missing file then fails
    // later in fluid_synth_sfload.
    if (const char* chosen = std::getenv("QBP_SOUNDFONT"); chosen && *chosen) return chosen;
    // The small font first: it loads in a moment.
    for (const char* path : {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
                             "/usr/share/sounds/sf2/FluidR3_GM.sf2"}) {
        std::error_code ec;
        // The error_code overload reports an unreadable path as absent instead of throwing.
        if (std::filesystem::is_regular_file(path, ec)) return path;
    }
    return {};
}

void MusicSynthesizerSetDriverMaker(std::function<std::shared_ptr<AVAudioOutputDriver>()> maker) {
    std::lock_guard guard(driverMakerLock);
    driverMaker() = std::move(maker);
}

std::unique_ptr<MusicSynthesizer> MusicSynthesizer::make(std::shared_ptr<AVAudioOutputDriver> driver,
                                                         NSErrorPtr* outError) {
    // Every failure is reported as ENOENT in the POSIX domain, with the reason as its description.
    auto fail = [&](const std::string& reason) -> std::unique_ptr<MusicSynthesizer> {
        setError(outError, NSError::errorWithDomain(NSPOSIXErrorDomain, ENOENT, {{NSLocalizedDescriptionKey, reason}}));
        return nullptr;
    };
    const std::string soundFont = MusicSynthesizerSoundFontPath();
    if (soundFont.empty()) return fail("no General MIDI SoundFont found; set QBP_SOUNDFONT");
    if (!driver) driver = AVAudioOutputDriver::makeDefault();
    static std::once_flag quiet;
    // Only warning, information and debug lines are silenced, once per process; error and panic
    // levels keep FluidSynth's own logging.
    std::call_once(quiet, [] {
        for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, quietLog, nullptr);
    });
    fluid_settings_t* settings = new_fluid_settings();
    if (!settings) return fail("FluidSynth has no settings");
    // The synth runs at the driver's rate, so one rendered frame is one driver frame and event
    // frames line up with the output.
    fluid_settings_setnum(settings, "synth.sample-rate", driver->format()->sampleRate());
    // FluidSynth's own locking is off. The synth is driven on the render thread, and stop and the
    // destructor touch it only after stopping the driver.
    fluid_settings_setint(settings, "synth.threadsafe-api", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (!synth || fluid_synth_sfload(synth, soundFont.c_str(), 1) == FLUID_FAILED) {
        // The constructor has not run yet, so both objects are freed here.
        if (synth) delete_fluid_synth(synth);
        delete_fluid_settings(settings);
        return fail("FluidSynth cannot load " + soundFont);
    }
    return std::make_unique<MusicSynthesizer>(std::move(driver), settings, synth);
}

MusicSynthesizer::MusicSynthesizer(std::shared_ptr<AVAudioOutputDriver> driver, fluid_settings_t* settings,
                                   fluid_synth_t* synth)
    : driver_(std::move(driver)),
      settings_(settings),
      synth_(synth),
      sampleRate_(driver_->format()->sampleRate()),
      left_(kChunkFrames),
      right_(kChunkFrames) {
    auto& l = live();
    std::lock_guard guard(l.lock);
    l.all.insert(this);
}

MusicSynthesizer::~MusicSynthesizer() {
    {
        auto& l = live();
        std::lock_guard guard(l.lock);
        // Leaving the set first means the exit hook can no longer reach this object while it is
        // torn down.
        l.all.erase(this);
    }
    stop();
    // stop() returns early when not started, so the driver is stopped here regardless.
    driver_->stop();  // also closes what a preroll opened without a start
    delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
}

bool MusicSynthesizer::prepare() {
    NSErrorPtr error;
    if (driver_->prepare(&error)) return true;
    print("MusicPlayer: The output cannot be opened (" + (error ? error->localizedDescription() : "") + ").");
    return false;
}

bool MusicSynthesizer::start(std::vector<MusicPlayerEvent> events) {
    // The render thread must be stopped before events_ is rebuilt under it.
    stop();
    events_.clear();
    events_.reserve(events.size());
    for (const auto& event : events)
        events_.push_back(Timed{uint64_t(std::llround(std::max(0.0, event.seconds) * sampleRate_)), event});
    next_ = 0;
    position_ = 0;
    played_.store(0, std::memory_order_relaxed);
    NSErrorPtr error;
    // The callback captures this; the destructor stops the driver before the object goes away.
    started_ = driver_->start([this](AUAudioFrameCount frames, float* const* out) { render(frames, out); }, &error);
    if (!started_)
        print("MusicPlayer: The output did not start (" + (error ? error->localizedDescription() : "") + ").");
    return started_;
}

void MusicSynthesizer::stop() {
    if (!started_) return;
    driver_->stop();
    started_ = false;
    fluid_synth_all_sounds_off(synth_, -1);
    fluid_synth_system_reset(synth_);
}

void MusicSynthesizer::render(AUAudioFrameCount frames, float* const* out) {
    AUAudioFrameCount done = 0;
    // Each pass first sends every event due by position_ + done, so the next event's frame lies
    // beyond it and until always exceeds done. For example, with 512 frames, position_ 1000 and
    // the next event at 1200, frames 0–200 are written, the event is sent, and the rest follow.
    while (done < frames) {
        while (next_ < events_.size() && events_[next_].frame <= position_ + done) send(events_[next_++].event);
        AUAudioFrameCount until = frames;
        if (next_ < events_.size())
            until = AUAudioFrameCount(std::min<uint64_t>(frames, events_[next_].frame - position_));
        write(out, done, until - done);
        done = until;
    }
    position_ += frames;
    // The release store pairs with the acquire load in secondsPlayed.
    played_.store(position_, std::memory_order_release);
}

double MusicSynthesizer::secondsPlayed() const { return double(played_.load(std::memory_order_acquire)) / sampleRate_; }

void MusicSynthesizer::send(const MusicPlayerEvent& event) {
    // The low nibble is the channel and the high nibble the message kind. A note-on with velocity
    // 0 is a note-off. Pitch bend joins two 7-bit values, for example data1 0x00 and data2 0x40
    // give 8192. System messages are ignored.
    const int channel = event.status & 0x0F;
    switch (event.status & 0xF0) {
    case 0x80: fluid_synth_noteoff(synth_, channel, event.data1); break;
    case 0x90:
        if (event.data2) fluid_synth_noteon(synth_, channel, event.data1, event.data2);
        else fluid_synth_noteoff(synth_, channel, event.data1);
        break;
    case 0xA0: fluid_synth_key_pressure(synth_, channel, event.data1, event.data2); break;
    case 0xB0: fluid_synth_cc(synth_, channel, event.data1, event.data2); break;
    case 0xC0: fluid_synth_program_change(synth_, channel, event.data1); break;
    case 0xD0: fluid_synth_channel_pressure(synth_, channel, event.data1); break;
    case 0xE0: fluid_synth_pitch_bend(synth_, channel, event.data1 | (event.data2 << 7)); break;
    default: break;
    }
}

void MusicSynthesizer::write(float* const* out, AUAudioFrameCount offset, AUAudioFrameCount frames) {
    const auto channels = driver_->format()->channelCount();
    while (frames > 0) {
        const AUAudioFrameCount n = std::min(frames, kChunkFrames);
        // FluidSynth writes into the two scratch buffers with a stride of one. A mono output gets
        // their average, and any channels past two are filled with silence.
        fluid_synth_write_float(synth_, int(n), left_.data(), 0, 1, right_.data(), 0, 1);
        for (AUAudioFrameCount i = 0; i < n; ++i) {
            if (channels == 1) {
                out[0][offset + i] = 0.5f * (left_[i] + right_[i]);
                continue;
            }
            out[0][offset + i] = left_[i];
            out[1][offset + i] = right_[i];
            for (AVAudioChannelCount c = 2; c < channels; ++c) out[c][offset + i] = 0.0f;
        }
        offset += n;
        frames -= n;
    }
}
